/*
 * Turns statements and their verification results into a PDF with one certificate section per
 * statement, each starting on a new page. For each statement, six checks are computed first and
 * reduced to a single verdict; append_page then lays out the banner, the file's identity, the
 * check table and the disclaimer from that result. Statuses and verdicts travel as short
 * language-neutral words ("pass", "review", "info", "na") and are turned into translated text and
 * colours only during layout. The pages collect in one story, which is written out once at the
 * end.
 */
#include "services/reports/certificate/integrity_certificate.h"

#include <fmt/format.h>

#include "core/money_format.h"
#include "services/branding/branding.h"
#include "services/forensics/statistics.h"
#include "services/reports/certificate/certificate_texts.h"
#include "services/reports/common/output_file.h"
#include "services/reports/common/pdf_style.h"
#include "services/reports/common/report_text.h"
#include "services/reports/engine/pdf/document.h"
#include "services/reports/engine/pdf/flowables.h"
#include "services/reports/engine/pdf/table.h"
#include "services/reports/i18n/translations.h"

namespace kestrova::reports::certificate {
namespace {

using namespace pdf;

// Differences up to five cents count as agreement (rounding on printed statements).
const Decimal kTolerance = Decimal::from_string("0.05");

const Rgb kNavy = Rgb::hex(0x1E3A5F);
const Rgb kGold = Rgb::hex(0xB08D57);
// Green and red carry meaning in two places, the verdict banner and the result column, so a change
// here alters both.
const Rgb kGreen = Rgb::hex(0x15803D);
const Rgb kRed = Rgb::hex(0x9B1F2D);
const Rgb kRowLine = Rgb::hex(0xCBD5E0);

// An amount in the statement's own currency, where the statement prints it.
std::string statement_money(const Decimal& v, const Statement& s, std::string_view l) {
    // A statement without a currency symbol gets an amount with an empty symbol, and one without a
    // known position is treated as "prefix".
    return format_money(v, s.currency_symbol.value_or(""), l,
                        s.currency_position.value_or("prefix"));
}

// Without a verification result the check stays "na" with a dash, which does not count against the
// verdict. A pass needs both the clean flag and a variance within the tolerance: a clean result
// with a variance of -0.05 passes, while 0.06 gives a review that shows the difference.
CertificateCheck ledger_check(const Statement& s, const VerificationResult* v, std::string_view l) {
    CertificateCheck c{certificate_text("chk_ledger", l), "na", "—"};
    if (!v) return c;
    const Decimal variance = v->total_variance.abs();
    if (v->is_clean && variance <= kTolerance) {
        c.status = "pass";
        c.detail = statement_money(s.opening_balance, s, l) + " → " +
                   statement_money(s.closing_balance, s, l);
    } else {
        c.status = "review";
        c.detail = "Δ " + statement_money(variance, s, l);
    }
    return c;
}

CertificateCheck capture_check(const Statement& s, const VerificationResult* v,
                               std::string_view l) {
    // Starts as a pass and is only lowered below. This starting text survives when the statement
    // has balances of its own and prints no totals.
    CertificateCheck c{certificate_text("chk_capture", l), "pass", "per-row balances"};
    // A capture that still needs manual mapping is decided first, because totals taken from its
    // rows would say nothing reliable. The reason is shown when there is one.
    if (v && v->requires_manual_mapping) {
        c.status = "review";
        c.detail = v->manual_mapping_reason && !v->manual_mapping_reason->empty()
                       ? *v->manual_mapping_reason
                       : "—";
        return c;
    }
    const auto& printed_debits = s.printed_total_debits;
    const auto& printed_credits = s.printed_total_credits;
    if (!printed_debits && !printed_credits) {
        // Synthesised balances cannot confirm the captured rows, so without printed totals there
        // is nothing to compare and the check is informative only.
        if (s.balances_synthesised) {
            c.status = "info";
            c.detail = "no printed totals";
        }
        return c;
    }
    // Whatever totals the statement prints are read against the captured rows, also beside a
    // balance column: a printed total the rows do not add up to is never a pass.
    Decimal debits, credits;
    // Debits are summed as positive figures, because printed totals are compared without a sign.
    // Rows of -20.00, -30.00 and 100.00 give debits of 50.00 and credits of 100.00; a zero row
    // adds to neither.
    for (const auto& t : s.transactions) {
        if (t.amount.is_negative())
            debits += t.amount.abs();
        else if (t.amount.is_positive())
            credits += t.amount;
    }
    auto agrees = [](const Decimal& captured, const std::optional<Decimal>& printed) {
        // A total that is not printed counts as agreeing, so one printed side can be tested alone.
        // Against captured debits of 50.00, a printed 50.05 agrees and 50.06 does not.
        return !printed || (captured - *printed).abs() <= kTolerance;
    };
    auto money = [&](const Decimal& v) { return statement_money(v, s, l); };
    auto shown = [&](const std::optional<Decimal>& printed) {
        return printed ? money(*printed) : std::string("—");
    };
    // One matching total is enough for a pass when the balances come from the statement, but gives
    // only "info" when they were synthesised.
    const bool both = printed_debits && printed_credits;
    if (!agrees(debits, printed_debits) || !agrees(credits, printed_credits))
        c.status = "review";
    else if (s.balances_synthesised && !both)
        c.status = "info";  // half the capture confirmed
    c.detail = money(debits) + " / " + money(credits) + " vs " + shown(printed_debits) + " / " +
               shown(printed_credits);
    return c;
}

// The signature and tampering checks; `verified` tells whether the signature check passed on a
// report whose band is "verified".
std::pair<CertificateCheck, CertificateCheck> authenticity_checks(const Statement& s,
                                                                  std::string_view l,
                                                                  bool& verified) {
    CertificateCheck sig{certificate_text("chk_signature", l), "na", "—"};
    CertificateCheck tamper{certificate_text("chk_tamper", l), "na", "—"};
    // Set before the early return, so the caller reads a defined value even when there is no
    // applicable report.
    verified = false;
    if (!s.authenticity || !s.authenticity->applicable) return {sig, tamper};
    const AuthenticityReport& a = *s.authenticity;
    const auto& signature = a.signature;
    // The band is tested before the signature itself. A signature that is present without the
    // "verified" band becomes a review, whereas an unsigned file stays "na" and is not held
    // against the statement.
    if (a.risk_band == "verified") {
        sig.status = "pass";
        sig.detail = signature && !signature->detail.empty() ? signature->detail : "verified";
        verified = true;
    } else if (signature && signature->present) {
        sig.status = "review";
        sig.detail = !signature->detail.empty() ? signature->detail : signature->status;
    } else {
        sig.detail = signature && !signature->detail.empty() ? signature->detail : "unsigned";
    }

    // Every indicator the report holds is named by its title in the report's language, each
    // in full (the detail cell wraps); critical ones make it a review.
    std::string indicators;
    size_t count = 0;
    bool critical = false;
    for (const auto& f : a.findings) {
        if (f.severity == "info") continue;  // the verified signature is no indicator
        indicators += (count++ ? "; " : "") + finding_title(f, l);
        critical = critical || f.severity == "critical";
    }
    // The count stands before the titles, for example "2: first title; second title". Findings
    // that are not critical still appear after the number of checks run, although the status
    // remains a pass.
    const std::string listed = std::to_string(count) + ": " + indicators;
    tamper.status = critical ? "review" : "pass";
    if (critical)
        tamper.detail = listed;
    else
        tamper.detail = std::to_string(a.checks_run.size()) + " checks run" +
                        (count ? "; " + listed : std::string());
    return {sig, tamper};
}

std::pair<CertificateCheck, CertificateCheck> statistics_checks(const Statement& s,
                                                                std::string_view l) {
    const auto b = forensics::benford_analysis(s.transactions);
    CertificateCheck benford{certificate_text("chk_benford", l), "na", ""};
    // Too few amounts for the test leave it at "na" with the sample size as the reason. Otherwise
    // "close" and "acceptable" pass, and any other verdict asks for a review.
    if (b.verdict == "insufficient") {
        benford.detail = "n=" + std::to_string(b.n) + " (<100)";
    } else {
        benford.status = (b.verdict == "close" || b.verdict == "acceptable") ? "pass" : "review";
        benford.detail = "MAD " + fixed(b.mad, 4);
    }
    // The share of round amounts is reported as "info" whatever its size, so it can't change the
    // verdict. The rate is a fraction: 0.25 is shown as 25 percent.
    CertificateCheck round{
        certificate_text("chk_round", l), "info",
        fixed(b.round_rate * 100, 1) + "% ≥50 (n=" + std::to_string(b.round_base) + ")"};
    return {benford, round};
}

std::string status_word(const std::string& status, std::string_view l) {
    return certificate_text("st_" + status, l);
}

Rgb status_color(const std::string& status) {
    if (status == "pass") return kGreen;
    if (status == "review") return kRed;
    return kSlateMedium;
}

// Adds one statement's content to the story without a page break; the caller puts that in between.
// Texts go through escape_markup first, because a file or holder name containing "<" or "&" would
// otherwise be read as markup.
void append_page(Story& story, const Statement& s, const CertificateChecks& cc, std::string_view l,
                 const std::string& firm) {
    TextStyle title = text_style(20, true, kNavy);
    title.align = Align::Center;
    title.space_after = 2;
    story.push_back(paragraph(escape_markup(certificate_text("title", l)), title));
    story.push_back(paragraph(escape_markup(firm), text_style(9, false, kSlateMedium)));
    story.push_back(rule(1.2, kGold));
    story.push_back(spacer(10));

    // The verdict has to be one of the three words checks_for produces, as the key is built from
    // it.
    const std::string verdict_key = "v_" + cc.verdict;
    TableSpec banner;
    // The banner and both tables below add up to 17 cm (4.5 + 12.5 and 6.5 + 2.6 + 7.9), so their
    // edges line up.
    banner.column_widths = {17 * kCm};
    banner.rows = {{TableCell(escape_markup(certificate_text(verdict_key, l)))}};
    banner.style.text = text_style(12, true, kWhite);
    banner.style.background = cc.verdict == "review" ? kRed : kGreen;
    banner.style.padding = {8, 8, 12, 6};
    story.push_back(table(std::move(banner)));
    story.push_back(spacer(12));

    auto or_dash = [](const std::optional<std::string>& v) {
        return v && !v->empty() ? *v : std::string("—");
    };
    // The full account number is preferred, then the masked one, then a dash.
    std::string account = s.account_number && !s.account_number->empty()
                              ? *s.account_number
                              : or_dash(s.account_number_masked);
    const std::vector<std::pair<std::string, std::string>> identity = {
        {"file", s.file_name},
        {"sha256", s.file_hash},
        {"bank", or_dash(s.bank_name)},
        {"account", account},
        {"holder", or_dash(s.account_holder)},
        {"period", s.period_start.to_string() + " → " + s.period_end.to_string()},
        {"txns", std::to_string(s.transactions.size())},
    };
    TableSpec id;
    id.column_widths = {4.5 * kCm, 12.5 * kCm};
    id.style.text = text_style(9);
    id.style.padding = {3, 3, 6, 6};
    id.style.background = kWhite;
    id.style.zebra = kSlateLight;
    for (const auto& [key, value] : identity) {
        TableCell k(escape_markup(certificate_text(key, l)));
        k.text = text_style(9, true);
        id.rows.push_back({k, TableCell(escape_markup(value))});
    }
    story.push_back(table(std::move(id)));
    story.push_back(spacer(14));

    TableSpec checks;
    checks.column_widths = {6.5 * kCm, 2.6 * kCm, 7.9 * kCm};
    checks.header_rows = 1;
    checks.style.text = text_style(9);
    checks.style.header_text = text_style(9, true, kWhite);
    checks.style.header_background = kNavy;
    checks.style.background = kWhite;
    checks.style.zebra = kSlateLight;
    checks.style.padding = {5, 5, 6, 6};
    checks.style.valign = VAlignment::Middle;
    checks.style.line_below_rows = Line{0.25, kRowLine};
    checks.style.line_below_header = Line{0.25, kRowLine};
    checks.rows.push_back({TableCell(escape_markup(certificate_text("check", l))),
                           TableCell(escape_markup(certificate_text("result", l))),
                           TableCell(escape_markup(certificate_text("detail", l)))});
    for (const auto& c : cc.checks) {
        TableCell status(escape_markup(status_word(c.status, l)));
        status.text = text_style(9, true, status_color(c.status));
        TableCell detail(escape_markup(c.detail));
        detail.text = text_style(7.5, false, kSlateMedium);
        checks.rows.push_back({TableCell(escape_markup(c.label)), status, detail});
    }
    story.push_back(table(std::move(checks)));
    story.push_back(spacer(16));

    const TextStyle small = text_style(7.5, false, kSlateMedium);
    story.push_back(paragraph(
        escape_markup(certificate_text("generated", l) + ": " + now_minutes() + " · Kestrova"),
        small));
    story.push_back(spacer(4));
    story.push_back(paragraph(escape_markup(certificate_text("disclaimer", l)), small));
}

}  // namespace

// Normalises the language itself because it can be called apart from the PDF build, and the text
// lookups compare codes exactly.
CertificateChecks checks_for(const Statement& s, const VerificationResult* v,
                             std::string_view lang) {
    const std::string l = i18n::normalise_lang(lang);
    CertificateChecks out;
    bool verified = false;
    auto [sig, tamper] = authenticity_checks(s, l, verified);
    auto [benford, round] = statistics_checks(s, l);
    out.checks = {ledger_check(s, v, l), capture_check(s, v, l), sig, tamper, benford, round};
    bool any_review = false;
    for (const auto& c : out.checks)
        any_review = any_review || c.status == "review";
    // A single review outranks a verified signature: a signed statement whose Benford test asks
    // for review still gets the red banner. "info" and "na" do not lower the result.
    out.verdict = any_review ? "review" : (verified && sig.status == "pass") ? "verified" : "clean";
    return out;
}

std::string build_integrity_certificates(
    const std::vector<Statement>& statements,
    const std::vector<std::optional<VerificationResult>>& verifications,
    const std::string& output_path, std::string_view language,
    const branding::ReportBranding& brand, const UserFileModes& modes) {
    // Rejected before any output is started, so an empty list leaves no file behind.
    if (statements.empty())
        throw std::runtime_error("No statements supplied for integrity certificate.");
    const std::string l = i18n::normalise_lang(language);
    const std::string firm = branding::firm_label(brand);

    Story story;
    for (size_t i = 0; i < statements.size(); ++i) {
        // Results are matched to statements by position. A shorter list or an empty slot gives a
        // null pointer, and the certificate is still made with its ledger check at "na".
        const VerificationResult* v =
            i < verifications.size() && verifications[i] ? &*verifications[i] : nullptr;
        if (i > 0) story.push_back(page_break());
        append_page(story, statements[i], checks_for(statements[i], v, l), l, firm);
    }
    DocumentOptions opt;
    opt.margin_left = opt.margin_right = 2 * kCm;
    opt.margin_top = opt.margin_bottom = 1.8 * kCm;
    opt.title = opt.subject = certificate_text("title", l);
    opt.author = firm;
    // The document is built at the path passed to the callback, not directly at output_path. The
    // story is moved into build_pdf, so the callback can do its work only once.
    write_report_file(
        output_path, ".pdf", ParentFolder::Require,
        [&](const auto& temp) { build_pdf(temp, opt, std::move(story)); }, modes);
    return output_path;
}

}  // namespace kestrova::reports::certificate
