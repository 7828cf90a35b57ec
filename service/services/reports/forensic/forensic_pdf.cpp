// The forensic report as a condensed A4 PDF: the same figures as the workbook, headings and
// narratives in the report language, the document-authenticity section in English.
#include <algorithm>
#include <map>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "core/log.h"
#include "core/money_format.h"
#include "core/text.h"
#include "services/branding/branding.h"
#include "services/forensics/signatures/pdf_signatures.h"
#include "services/forensics/statistics.h"
#include "services/reports/common/output_file.h"
#include "services/reports/common/pdf_style.h"
#include "services/reports/common/report_text.h"
#include "services/reports/engine/pdf/charts.h"
#include "services/reports/engine/pdf/document.h"
#include "services/reports/engine/pdf/flowables.h"
#include "services/reports/engine/pdf/table.h"
#include "services/reports/forensic/forensic_context.h"
#include "services/reports/forensic/forensic_report.h"
#include "services/reports/forensic/forensic_shared.h"
#include "services/reports/i18n/translations.h"
#include "services/reports/images/cashflow_image.h"
#include "services/reports/narratives/forensic_narratives.h"

namespace kestrova::reports::forensic {
namespace {

// Why a file was refused at import, by the service's code.
std::string refusal_reason(const std::string& code) {
    // Codes are compared exactly, case included. The two password codes share one text, so a
    // missing and a wrong password read the same in the report.
    static const std::pair<std::string_view, std::string_view> kReasons[] = {
        {"NO_TEXT_LAYER", "No digital text layer (image-only / scanned)"},
        {"RECOGNITION_FAILED", "Not recognised; needs manual mapping"},
        {"RECONCILIATION_UNVERIFIED", "Balances could not be verified"},
        {"PARSE_ERROR", "Could not be read (damaged or not a statement)"},
        {"INVALID_FILE_TYPE", "Not a supported file type"},
        {"PASSWORD_REQUIRED", "Password-protected"},
        {"PASSWORD_INCORRECT", "Password-protected"},
    };
    for (const auto& [c, reason] : kReasons)
        if (c == code) return std::string(reason);
    // A code outside the table is still shown, so a new one stays traceable: "TOO_LARGE" would
    // print "Refused at import (TOO_LARGE)". The code goes in unescaped; `authenticity` escapes
    // the whole reason when it builds the cell.
    return "Refused at import (" + code + ")";
}

using namespace kestrova::reports::pdf;

// Passed to `cover_logo`, the one place in this report that takes a logger.
const Logger kLog("kestrova.reports.forensic_pdf");

// One palette for headings, fills and chart series. `kGreen` also appears as the literal "#15803D"
// in the markup of `concealment`, so a change of shade has to be made in both places.
const Rgb kNavy = Rgb::hex(0x1E3A5F), kGold = Rgb::hex(0xB08D57), kDeepRed = Rgb::hex(0x9B1F2D),
          kAmber = Rgb::hex(0xD97706), kSubheading = Rgb::hex(0xD6E4F0),
          kGreen = Rgb::hex(0x15803D), kPaleRed = Rgb::hex(0xFECACA),
          kPaleAmber = Rgb::hex(0xFDE68A);

TextStyle h1() {
    return heading_style(1, kNavy);
}
TextStyle h2() {
    return heading_style(2, kNavy);
}
TextStyle h3() {
    return heading_style(3, kNavy);
}
// Returned by value, so a caller may alter its own copy: `authenticity` makes it bold for finding
// titles, `statistics` also recolours it for the verdict.
TextStyle body() {
    return text_style(9.5, false, kSlateDark, 13, Align::Left, 0, 4);
}
TextStyle small() {
    return text_style(8, false, kSlateMedium, 10);
}
// Also the starting style wherever a total row is recoloured and the cell carries no text style of
// its own.
TextStyle cell_style() {
    return text_style(8.5, false, kSlateDark, 11);
}

// Paragraphs and table cells take markup such as <b> and <font>, so names, descriptions and file
// names must pass through here or a "<" or "&" in them would be read as markup. Escape the value
// first and add tags around it afterwards; the other way round the tags would print as text.
std::string esc(std::string_view s) {
    return escape_markup(s);
}

// Collects the report as a list of flowables: each section method appends to `story`, which is
// laid out only after the last one has run. `in`, `ctx` and `brand` are references and must
// outlive the builder. It is brace-initialised by position, base part first, so the order of these
// fields matters. A section ends its own page on every path that printed something; only
// `conclusions` leaves the page open.
struct Builder : StoryBuilder {
    const ForensicReportInput& in;
    const ForensicContext& ctx;
    const branding::ReportBranding& brand;
    std::string lang;

    // Looks the key up in the report language and fills its placeholders from `args`. The result
    // goes into paragraphs as markup, so a value taken from the records is escaped before it is
    // passed as an argument.
    std::string tr(std::string_view key, const FormatArgs& args = {}) const {
        return i18n::t(key, lang, args);
    }
    // Currency and symbol position come from the context, number formatting from the report
    // language. The result is plain text; callers escape it on its way into markup.
    std::string money(const Decimal& v) const {
        return format_money(v, ctx.currency, lang, ctx.currency_position);
    }
    void gap(double points) { add(spacer(points)); }
    void gold_rule(double thickness = 1.0) { add(rule(thickness, kGold)); }
    // With `translated` false the text is printed as given, which the English authenticity section
    // uses; otherwise it is a translation key.
    void heading1(std::string_view key_or_text, bool translated = true) {
        para(translated ? tr(key_or_text) : std::string(key_or_text), h1());
        gold_rule();
    }
    void page_end() { add(page_break()); }

    // Widths are in centimetres here, while a TableSpec filled by hand, as in `executive_summary`,
    // multiplies by `kCm` itself. Give one width per column, and push the header row before the
    // data rows.
    TableSpec standard(const std::vector<double>& widths_cm) const {
        TableSpec spec = zebra_table(widths_cm, cell_style(), kNavy);
        spec.style.line_below_header = Line{1.0, kGold};
        return spec;
    }
    // The argument is markup and is not escaped, so text from the records would need `esc` first.
    static TableCell bold_cell(std::string markup) { return TableCell("<b>" + markup + "</b>"); }

    // Sections ----------------------------------------------------------------------------

    void cover() {
        gap(1.2 * kCm);
        // The accent colours the firm's name, the fact table and the address block; titles and
        // rules on the cover keep the fixed navy and gold.
        const Rgb accent = accent_colour(brand, kNavy);
        add(cover_logo(brand, 2.5 * kCm, kLog, "PDF"));
        // Kept in a variable because the firm's name appears twice: in capitals at the top and as
        // written above the address.
        const std::string firm = branding::firm_label(brand);
        para(esc(text::to_upper(firm)), text_style(18, true, accent, 0, Align::Center, 0, 4));
        // A tagline of spaces counts as absent. The gap then takes its place, so the title does
        // not move up against the firm's name.
        if (!text::strip(brand.firm_tagline).empty())
            para(esc(brand.firm_tagline),
                 text_style(10, false, kSlateMedium, 0, Align::Center, 0, 14));
        else
            gap(0.6 * kCm);
        gap(0.8 * kCm);
        const TextStyle cover_title = text_style(32, true, kNavy, 38, Align::Center, 0, 4);
        para(tr("forensic.title_two_lines.l1"), cover_title);
        para(tr("forensic.title_two_lines.l2"), cover_title);
        // A no-break space gives the paragraph content, so it takes up a full line in the title's
        // size between title and subtitle.
        para("\u00A0", cover_title);
        // An absent and an empty case label both fall back to the translated subtitle. Only the
        // label is escaped, since it comes from the input.
        const std::string subtitle = in.case_label && !in.case_label->empty()
                                         ? esc(*in.case_label)
                                         : tr("forensic.cover.subtitle");
        para(subtitle, text_style(12, false, kGold, 0, Align::Center, 0, 20));
        gap(1 * kCm);

        // Pairs of translation key and plain value, in printing order. Values stay unescaped here
        // because the loop below escapes them all once; escaping one here too would show entities
        // such as "&amp;" on the page.
        std::vector<std::pair<std::string, std::string>> facts = {
            {"common.subject", ctx.subject_name},
            {"common.period", ctx.period},
            {"common.banks", ctx.banks},
            {"common.statements", std::to_string(ctx.statement_count)},
            {"common.total_inflows", money(ctx.total_credits)},
            {"common.total_outflows", money(ctx.total_debits)},
        };
        // The row is left out when there is no preparer to name. The same call later decides the
        // author in the PDF's metadata.
        if (const auto prepared = branding::prepared_by(brand, in.prepared_by))
            facts.emplace_back("common.prepared_by", *prepared);
        facts.emplace_back("common.generated", now_minutes(true) + " UTC");
        std::vector<std::pair<std::string, std::string>> rows;
        for (const auto& [key, value] : facts)
            rows.emplace_back(tr(key), esc(value));
        add(cover_facts(rows, accent, {6, 6, 6, 6}));

        // Address, contact and website are each tested after stripping, so a field holding only
        // spaces adds neither a line nor a stray separator. With a website but no contact, the
        // second line is the website alone.
        const auto address = text::strip(brand.firm_address);
        std::vector<std::string> reach;
        for (const auto* part : {&brand.firm_contact, &brand.firm_website})
            if (!text::strip(*part).empty()) reach.push_back(text::strip(*part));
        // Without an address, contact or website the block is dropped whole, so the firm's name
        // does not stand alone at the foot of the cover.
        if (!address.empty() || !reach.empty()) {
            gap(0.8 * kCm);
            para(esc(firm), text_style(10, true, accent, 0, Align::Center));
            TextStyle s = small();
            s.align = Align::Center;
            if (!address.empty()) para(esc(address), s);
            if (!reach.empty()) para(esc(join_texts(reach, " · ")), s);
        }
        page_end();
    }

    void executive_summary() {
        heading1("forensic.exec.title");
        gap(6);
        // These come straight from the context, so the tiles agree with the tables further on; the
        // minimum shown here is the same value as the gold total row below.
        const std::vector<std::pair<std::string, std::string>> figures = {
            {"common.total_inflows", money(ctx.total_credits)},
            {"common.total_outflows", money(ctx.total_debits)},
            {"common.net_flow", money(ctx.net_flow)},
            {"forensic.kpi.hidden_min", money(ctx.hidden_minimum)},
            {"forensic.kpi.flagged", std::to_string(ctx.flagged_count)},
            {"forensic.kpi.missing_months", std::to_string(ctx.missing_months_count)},
        };
        std::vector<FigureTile> tiles;
        for (const auto& [key, value] : figures)
            tiles.push_back({esc(value), tr(key)});
        add(figure_tiles(tiles, kSubheading, kNavy, Align::Left));
        gap(12);
        para(tr("forensic.hidden.title_short"), h3());

        // Built by hand instead of through `standard` because the final row is a total: it needs
        // the zebra to stop before it and a box around the whole table.
        TableSpec hidden;
        hidden.column_widths = {11.5 * kCm, 4.5 * kCm};
        hidden.header_rows = 1;
        hidden.style.text = cell_style();
        hidden.style.padding = {5, 5, 5, 5};
        hidden.style.header_text = text_style(9, true, kWhite);
        hidden.style.header_background = kNavy;
        hidden.style.zebra = kSlateLight;
        // The last row gets its own gold fill below, so the alternating background must leave it
        // out.
        hidden.style.zebra_skips_last = true;
        hidden.style.line_below_rows = Line{0.4, kPaleGrey};
        hidden.style.box = Line{0.5, kNavy};
        hidden.rows.push_back(
            {TableCell(tr("forensic.hidden.component")), right_cell(tr("common.amount"))});
        // The rows need not add up to the total beneath them. A 500 transaction whose category
        // falls in two groups adds 500 to both rows, 1000 in all, but only 500 to
        // `hidden_minimum`. The overlap note under the table tells the reader so; do not replace
        // the total with a sum of these rows.
        const std::vector<std::pair<std::string, Decimal>> comps = {
            {"forensic.hidden.cash", ctx.cash_total},
            {"forensic.hidden.investment", ctx.investment_total},
            {"forensic.hidden.crypto", ctx.crypto_total},
            {"forensic.hidden.foreign", ctx.foreign_total},
            {"forensic.hidden.missing_flow", ctx.missing_flow_estimate},
            {"forensic.hidden.family", ctx.family_total},
        };
        for (const auto& [key, amount] : comps)
            hidden.rows.push_back({TableCell(tr(key)), right_cell(esc(money(amount)))});
        TableCell last_label("<b>" + tr("forensic.hidden.documented_min") + "</b>");
        TableCell last_amount = right_cell("<b>" + esc(money(ctx.hidden_minimum)) + "</b>");
        // Starting from the style the cell already has, where there is one, keeps settings such as
        // the amount's alignment and changes only the colour. `cell_style` stands in when the cell
        // has none.
        for (TableCell* c : {&last_label, &last_amount}) {
            TextStyle s = c->text ? *c->text : cell_style();
            s.color = kWhite;
            c->text = s;
            c->background = kGold;
        }
        hidden.rows.push_back({last_label, last_amount});
        add(table(std::move(hidden)));
        gap(4);
        para("<i>" + tr("forensic.hidden.overlap_note") + " " + tr("forensic.hidden.floor_note") +
                 "</i>",
             small());
        gap(10);
        para(tr("forensic.exec.overview"), h3());
        // The switch governs this text and the conclusions only. With it off a fixed sentence
        // takes the narrative's place, so the heading above is not left without text.
        para(in.use_ai_narrative ? narrative_markup(narratives::forensic_executive_summary(
                                       ctx, in.scope, lang, narratives::Edition::Pdf))
                                 : std::string("Narrative disabled."),
             body());
        page_end();
    }

    void methodology() {
        heading1("forensic.method.title");
        gap(6);
        // Printed whatever `use_ai_narrative` says, unlike the summary and the conclusions.
        para(narrative_markup(narratives::forensic_methodology_note(in.scope, lang)), body());
        gap(10);
        TableSpec spec = standard({5.0, 2.4, 1.6, 2.8, 5.0});
        spec.rows.push_back(
            {TableCell(tr("common.file")), TableCell(tr("forensic.method.col_method")),
             TableCell(tr("forensic.method.col_conf")),
             TableCell(tr("forensic.method.col_verification")), TableCell("SHA-256")});
        // Statement and verification belong together by position, so both lists must be in the
        // same order. The shorter one sets the number of rows: three statements with two
        // verifications give two rows and no read past the end.
        const size_t pairs = std::min(in.statements.size(), in.verifications.size());
        for (size_t i = 0; i < pairs; ++i) {
            const auto& s = in.statements[i];
            const auto& v = in.verifications[i];
            // `is_clean` alone decides between the clean label and the count, and the red fill
            // below follows the same flag, so text and colour agree.
            const std::string verdict = v.is_clean ? tr("forensic.method.clean")
                                                   : std::to_string(v.discrepancy_count) + " " +
                                                         tr("forensic.method.discrep");
            const auto hash = text::strip(s.file_hash);
            // A SHA-256 in hex has 64 characters, too wide for the column, so it is broken after
            // 32 into two lines of small Courier. The split is done before escaping, so no escape
            // sequence can be cut in half. A value of 32 characters or fewer leaves the second
            // line empty, and a blank one shows a dash.
            const std::string hash_cell =
                hash.empty()
                    ? "—"
                    : "<font face=\"Courier\" size=\"6\">" + esc(hash.substr(0, 32)) + "<br/>" +
                          esc(hash.size() > 32 ? hash.substr(32) : "") + "</font>";
            TableCell verification(verdict);
            if (!v.is_clean) verification.background = kPaleRed;
            spec.rows.push_back({TableCell(esc(s.file_name)),
                                 TableCell(esc(s.parse_method.empty() ? "—" : s.parse_method)),
                                 TableCell(whole_percent(s.parse_confidence)), verification,
                                 TableCell(hash_cell)});
        }
        add(table(std::move(spec)));
        // The passage on joint holders is printed only when the context names some; it shares the
        // page with the table.
        if (!ctx.joint_holders.empty()) {
            gap(14);
            para(tr("forensic.joint.title"), h2());
            gold_rule(0.5);
            gap(4);
            // The names are escaped after joining, because the finished sentence is handed to the
            // paragraph as markup.
            para(tr("forensic.joint.body",
                    {{"joint_list", esc(join_texts(ctx.joint_holders, "; "))}}),
                 body());
        }
        page_end();
    }

    // The code is tested before the severity, so a verified signature reads "VERIFIED" whatever
    // severity it carries. A severity other than "critical" or "warning", including an unknown
    // one, becomes "NOTE".
    static std::string finding_label(const AuthenticityFinding& f) {
        if (f.code == "DIGITAL_SIGNATURE_VERIFIED") return "VERIFIED";
        if (f.severity == "critical") return "HIGH RISK";
        if (f.severity == "warning") return "REVIEW";
        return "NOTE";
    }

    void authenticity() {
        // True when at least one statement carries an authenticity report, even one marked as not
        // applicable. It decides below whether the summary table has rows.
        const bool any_report =
            std::any_of(in.statements.begin(), in.statements.end(),
                        [](const Statement& s) { return s.authenticity.has_value(); });
        // With neither reports nor refused files the section leaves no trace: no heading and no
        // page break, so no blank page appears.
        if (!any_report && in.rejected_documents.empty()) return;
        heading1("Document Authenticity", false);
        gap(6);
        para(
            "Each imported PDF was checked on two levels. <b>First, its digital signature:</b> "
            "where the issuing bank applies one, Kestrova cryptographically verifies it — a "
            "<b>Verified</b> result is definitive evidence that the file is a genuine, unaltered "
            "statement from the named issuer. Most banks do not sign their statements, so "
            "<b>“None present”</b> is not in itself an indicator of tampering; if certainty is "
            "required, confirm with the issuing institution whether they sign their statements. "
            "<b>Second, document structure and metadata</b> were examined for signs of tampering "
            "or fabrication. Those structural results are <b>indicators that warrant review, not "
            "definitive proof</b> of forgery, since some banks legitimately use general-purpose "
            "PDF tools. Any flagged document should be corroborated directly with the issuing "
            "institution.",
            body());
        gap(10);
        if (!in.rejected_documents.empty()) {
            para("Rejected / unverifiable documents", h3());
            // The wording for scans makes a stronger statement about the files, so it is used only
            // if every refused file lacks a text layer. One password-protected file among five
            // scans switches to the neutral text. `all_of` would be true for an empty list, but
            // the enclosing check excludes that.
            const bool all_scans = std::all_of(
                in.rejected_documents.begin(), in.rejected_documents.end(),
                [](const RejectedDocument& d) { return d.error_code == "NO_TEXT_LAYER"; });
            para(all_scans
                     ? "The following file(s) were <b>rejected at import and excluded from the "
                       "financial analysis</b>. They are not genuine digital bank exports — "
                       "typically an image-only scan or photo with no text layer, a hallmark of "
                       "altered or fabricated statements. Each should be verified directly with "
                       "the issuing bank."
                     : "The following file(s) were <b>refused at import and excluded from the "
                       "financial analysis</b>, each for the reason given. Each should be "
                       "verified directly with the issuing bank.",
                 body());
            gap(6);
            TableSpec spec = standard({12, 4});
            spec.rows.push_back({bold_cell("File"), bold_cell("Reason rejected")});
            for (const auto& d : in.rejected_documents) {
                std::string reason = refusal_reason(d.error_code);
                // For a file without a text layer the title of its first finding replaces the
                // general reason, being more specific. The test for an empty list must come before
                // `front()`.
                if (d.error_code == "NO_TEXT_LAYER" && d.authenticity &&
                    !d.authenticity->findings.empty())
                    reason = d.authenticity->findings.front().title;
                spec.rows.push_back({TableCell(esc(d.file_name)), TableCell(esc(reason))});
            }
            add(table(std::move(spec)));
            gap(12);
            // Without any report the summary table would be a bare header, so the section closes
            // here. It must end its own page on this path, as the code at the bottom is not
            // reached.
            if (!any_report) {
                page_end();
                return;
            }
        }
        TableSpec summary = standard({8.5, 2.5, 5});
        summary.rows.push_back(
            {bold_cell("Document"), bold_cell("Result"), bold_cell("Digital signature")});
        for (const auto& s : in.statements) {
            // Statements without a report are left out of the table instead of being shown with an
            // empty result.
            if (!s.authenticity) continue;
            const auto& rep = *s.authenticity;
            summary.rows.push_back(
                {TableCell(esc(s.file_name)),
                 TableCell(band_label(rep.applicable ? rep.risk_band : "not_applicable")),
                 TableCell(esc(forensics::signature_status_label(rep.signature)))});
        }
        add(table(std::move(summary)));
        gap(12);

        // Becomes true once a statement has findings to list; if it stays false, one closing
        // sentence takes the place of the per-file details.
        bool detailed = false;
        for (const auto& s : in.statements) {
            // The order of the tests matters: the optional must hold a report before its fields
            // are read. Reports that do not apply appear in the summary above but get no details
            // here.
            if (!s.authenticity || !s.authenticity->applicable || s.authenticity->findings.empty())
                continue;
            detailed = true;
            gap(4);
            para("File: " + esc(s.file_name), h3());
            for (const auto& f : s.authenticity->findings) {
                TextStyle b = body();
                b.bold = true;
                para("[" + finding_label(f) + "] " + esc(f.title), b);
                para(esc(f.detail), cell_style());
                // Only findings whose evidence names figures get a table; for the others the list
                // is empty and title and detail stand alone.
                const auto figures = suspect_lines(f.evidence);
                if (!figures.empty()) {
                    gap(4);
                    para("<b>Flagged figures</b>", cell_style());
                    TableSpec spec = standard({2.6, 1.2, 4.2, 8});
                    spec.rows.push_back({bold_cell("Figure"), bold_cell("Page"), bold_cell("Font"),
                                         bold_cell("Line context")});
                    for (const auto& fig : figures)
                        spec.rows.push_back({TableCell(esc(fig.figure)), TableCell(esc(fig.page)),
                                             TableCell(esc(fig.font)), TableCell(esc(fig.line))});
                    add(table(std::move(spec)));
                }
                // The evidence can count more figures than it lists. A count of 14 with 10 rows
                // prints "… and 4 more figure(s)."; equal numbers print nothing. The cast keeps
                // the subtraction signed, so a count below the rows gives a negative number and
                // not a huge one.
                const int listed = static_cast<int>(figures.size());
                const int more = suspect_count(f.evidence, listed) - listed;
                if (more > 0) para("… and " + std::to_string(more) + " more figure(s).", small());
                gap(6);
            }
        }
        if (!detailed)
            para("No tamper-risk indicators were detected in the imported documents.", body());
        page_end();
    }

    void concealment() {
        heading1("forensic.concealment.title");
        gap(6);
        TableSpec spec = standard({5.5, 3.0, 7.5});
        spec.rows.push_back({TableCell(tr("forensic.concealment.indicator")),
                             right_cell(tr("common.amount")),
                             TableCell(tr("forensic.concealment.note"))});
        // Each entry holds a label key, an amount and a note key. The minimum must stay last,
        // because the loop picks the total row by position and not by its key.
        const std::vector<std::tuple<std::string, Decimal, std::string>> rows = {
            {"forensic.concealment.cash_label", ctx.cash_total, "forensic.concealment.cash_note"},
            {"forensic.hidden.investment", ctx.investment_total,
             "forensic.concealment.invest_note"},
            {"forensic.hidden.crypto", ctx.crypto_total, "forensic.concealment.crypto_note"},
            {"forensic.hidden.foreign", ctx.foreign_total, "forensic.concealment.foreign_note"},
            {"forensic.hidden.missing_flow", ctx.missing_flow_estimate,
             "forensic.hidden.missing_flow_def"},
            {"forensic.concealment.family_label", ctx.family_total,
             "forensic.concealment.family_note"},
            {"forensic.concealment.minsum_label", ctx.hidden_minimum,
             "forensic.concealment.minsum_note"},
        };
        for (size_t i = 0; i < rows.size(); ++i) {
            const auto& [label, amount, note] = rows[i];
            std::vector<TableCell> cells = {TableCell(tr(label)), right_cell(esc(money(amount))),
                                            TableCell(tr(note))};
            // `i + 1` is compared instead of `size() - 1`, which would wrap around on an empty
            // list. Each cell keeps its own style apart from weight and colour, so the amount
            // stays aligned like those above it.
            if (i + 1 == rows.size())
                for (auto& c : cells) {
                    TextStyle s = c.text ? *c.text : cell_style();
                    s.bold = true;
                    s.color = kWhite;
                    c.text = s;
                    c.background = kGold;
                }
            spec.rows.push_back(std::move(cells));
        }
        add(table(std::move(spec)));
        gap(4);
        para("<i>" + tr("forensic.hidden.overlap_note") + "</i>", small());
        gap(10);
        para(tr("forensic.anomalies.title"), h2());
        // A count of zero prints the all-clear sentence; otherwise `anomalies` writes onto the
        // same page and leaves the page break to this method.
        if (ctx.discrepancy_count == 0)
            para("<font color=\"#15803D\"><b>" + tr("forensic.anomalies.clean") + "</b></font> " +
                     tr("forensic.anomalies.clean_detail"),
                 body());
        else
            anomalies();
        page_end();
    }

    // The count and total variance, then every discrepancy as the workbook lists it.
    void anomalies() {
        // Count and variance are the context's own totals, not recomputed from the rows below.
        para("<b>" + std::to_string(ctx.discrepancy_count) + " " + tr("forensic.method.discrep") +
                 "</b> · " + esc(money(ctx.total_variance)) + ".",
             body());
        const auto rows = discrepancies_by_severity(ctx);
        // The sentence above still stands when there are no individual entries to list; only the
        // table is omitted.
        if (rows.empty()) return;
        gap(4);
        TableSpec spec = standard({2.9, 2.1, 4.5, 2.2, 2.2, 2.1});
        spec.rows.push_back({TableCell(tr("forensic.anomalies.col_statement")),
                             TableCell(tr("common.date")), TableCell(tr("common.description")),
                             right_cell(tr("forensic.anomalies.col_expected")),
                             right_cell(tr("forensic.anomalies.col_printed")),
                             right_cell(tr("forensic.anomalies.col_difference"))});
        for (const auto& ref : rows) {
            // The reference holds pointers into the statements and verifications of the input, so
            // those lists must not change while the story is being built.
            const auto& d = *ref.discrepancy;
            TableCell difference = right_cell(esc(money(d.difference)));
            // Severities are matched in lower case. Critical is red and warning amber; "info" or
            // an unknown one gets no fill of its own.
            if (d.severity == "critical") difference.background = kPaleRed;
            if (d.severity == "warning") difference.background = kPaleAmber;
            // A statement without a bank name is identified by its file name. Date and description
            // are plain text here, and a dash marks an empty one.
            spec.rows.push_back(
                {TableCell(esc(non_empty(ref.statement->bank_name, ref.statement->file_name))),
                 TableCell(d.date.empty() ? "—" : esc(d.date)),
                 TableCell(esc(d.description.empty() ? "—" : d.description)),
                 right_cell(esc(money(d.expected_balance))),
                 right_cell(esc(money(d.printed_balance))), difference});
        }
        add(table(std::move(spec)));
    }

    void high_risk() {
        heading1("forensic.high_risk.title");
        gap(4);
        para(tr("forensic.high_risk.note"), small());
        gap(6);
        // A copy of the sorted pointers, so cutting it short leaves the context untouched. Sorting
        // comes before the cut: with 12 critical and 9 suspicious lines, the 15 printed are all 12
        // critical and the 3 largest suspicious.
        auto rows = tiered_by_severity(ctx);
        constexpr size_t kListed = 15;
        if (rows.size() > kListed) rows.resize(kListed);
        // This path returns early, so it has to end the page itself.
        if (rows.empty()) {
            para("<i>" + tr("forensic.high_risk.empty") + "</i>", body());
            page_end();
            return;
        }
        // Date and tier columns as wide as "2024-01-08" and "SUSPICIOUS" in the cell style, so
        // neither is cut or set smaller; the description gives up the difference.
        TableSpec spec = standard({2.0, 2.4, 5.8, 2.5, 3.3});
        spec.rows.push_back({TableCell(tr("common.date")),
                             TableCell(tr("forensic.high_risk.col_tier")),
                             TableCell(tr("common.description")), right_cell(tr("common.amount")),
                             TableCell(tr("common.counterparty"))});
        for (const auto* t : rows) {
            // Lower-cased for the comparisons and upper-cased for print, so "Critical" and
            // "critical" are treated alike. A missing tier becomes an empty string.
            const auto tier = text::to_lower(t->forensic_tier.value_or(""));
            TableCell tier_cell(esc(text::to_upper(tier)));
            // Only the two upper tiers stand out in bold and colour; a notable line keeps the
            // plain cell.
            if (tier == "critical" || tier == "suspicious") {
                TextStyle s = cell_style();
                s.bold = true;
                s.color = tier == "critical" ? kDeepRed : kAmber;
                tier_cell.text = s;
                tier_cell.background = tier == "critical" ? kPaleRed : kPaleAmber;
            }
            // The cleaned description is preferred, with the original one as fallback. Both are
            // strings held by the transaction, so the reference copies nothing.
            const auto& desc = t->description_clean.empty() ? t->description : t->description_clean;
            spec.rows.push_back({TableCell(t->date.to_string()), tier_cell, TableCell(esc(desc)),
                                 right_cell(esc(money(t->amount))),
                                 TableCell(esc(non_empty(t->counterparty_name, "—")))});
        }
        add(table(std::move(spec)));
        page_end();
    }

    // Prints one direction as a subheading and table. Without rows it prints a sentence and
    // returns without a page break, because both directions share a page and `counterparties` ends
    // it.
    void counterparty_block(const std::vector<CounterpartyRow>& rows, std::string_view key) {
        para(tr(key), h3());
        if (rows.empty()) {
            para("<i>" + tr("forensic.cp.empty") + "</i>", body());
            return;
        }
        TableSpec spec = standard({0.8, 5.5, 4.5, 3.0, 1.2});
        spec.rows.push_back({TableCell("#"), TableCell(tr("common.counterparty")),
                             TableCell(tr("common.iban")), right_cell(tr("common.total")),
                             TableCell(tr("forensic.cp.txn_count"))});
        // The bound is tested together with the list's size, so a shorter list prints in full.
        // Ranks are shown from 1 in the order the context supplies.
        constexpr size_t kListed = 10;
        for (size_t i = 0; i < rows.size() && i < kListed; ++i)
            spec.rows.push_back(
                {TableCell(std::to_string(i + 1)), TableCell(esc(rows[i].display_name)),
                 TableCell(esc(rows[i].iban.empty() ? "—" : rows[i].iban)),
                 right_cell(esc(money(rows[i].total))), TableCell(std::to_string(rows[i].count))});
        add(table(std::move(spec)));
    }

    void counterparties() {
        heading1("forensic.cp.title");
        gap(4);
        para(tr("forensic.cp.note"), small());
        gap(6);
        counterparty_block(ctx.top_out, "forensic.cp.outflows_top10");
        gap(12);
        counterparty_block(ctx.top_in, "forensic.cp.inflows_top10");
        page_end();
    }

    void statistics() {
        // The digit test and the search for recurring payments each take one flat list, so the
        // transactions of all statements are copied into one, in statement order. Payments that
        // recur across statement files can then be seen together.
        std::vector<Transaction> all;
        for (const auto& s : in.statements)
            all.insert(all.end(), s.transactions.begin(), s.transactions.end());
        // Without a transaction the whole section is skipped, the balance timeline included, and
        // no page is started.
        if (all.empty()) return;
        heading1("forensic.stat.title");
        gap(6);

        const auto benford = forensics::benford_analysis(all);
        para(tr("forensic.stat.benford_title"), h3());
        para(tr("forensic.stat.benford_note"), small());
        gap(3);
        // Maps the verdict to its colour; "close" and "acceptable" are both green. A verdict
        // missing here is drawn in neutral grey, since the lookup checks with `count` before `at`,
        // which would throw.
        const std::map<std::string, Rgb> verdict_colours = {{"close", kGreen},
                                                            {"acceptable", kGreen},
                                                            {"marginal", kAmber},
                                                            {"nonconform", kDeepRed},
                                                            {"insufficient", kSlateMedium}};
        const auto colour = verdict_colours.count(benford.verdict)
                                ? verdict_colours.at(benford.verdict)
                                : kSlateMedium;
        TextStyle verdict_style = body();
        verdict_style.bold = true;
        verdict_style.color = colour;
        // The verdict is part of the translation key: "marginal" looks up
        // "forensic.stat.verdict.marginal". A new verdict therefore needs its translation as well
        // as a colour.
        para(tr("forensic.stat.verdict." + benford.verdict, {{"mad", fixed(benford.mad, 4)}}),
             verdict_style);
        {
            auto drawing = std::make_unique<Drawing>(15 * kCm, 5.5 * kCm);
            BarChart chart;
            // The last argument repeats the drawing's height, from which a box given from the
            // bottom edge is placed. Change it together with the drawing's size above.
            chart.box = ChartBox::from_bottom(40, 25, 13 * kCm, 4.2 * kCm, 5.5 * kCm);
            Series actual{"Actual %", {}, kNavy}, expected{"Benford %", {}, kGold};
            // Category and both values are added in the same pass, so each digit has exactly one
            // bar in either series.
            for (const auto& row : benford.rows) {
                chart.categories.push_back(std::to_string(row.digit));
                actual.values.push_back(row.actual_pct);
                expected.values.push_back(row.expected_pct);
            }
            chart.series = {actual, expected};
            chart.labels.font_size = 8;
            chart.value_labels = true;
            chart.value_label_size = 7;
            chart.group_spacing = 6;
            chart.format_value = [](double v) { return fixed(v, 1); };
            drawing->add(chart);
            // The vertical position is the drawing's height less 4.6 cm, so 0.9 cm. Names and
            // colours repeat those of the two series and must be changed with them.
            drawing->add(Legend{
                13.4 * kCm, 5.5 * kCm - 4.6 * kCm, {{"Actual %", kNavy}, {"Benford %", kGold}}, 7});
            add(std::move(drawing));
        }
        // The rate is a fraction and is scaled to percent for print: 0.125 becomes "12.5". The
        // base goes with it, so the reader sees how many amounts the share rests on.
        para(tr("forensic.stat.round",
                {{"pct", fixed(benford.round_rate * 100, 1)}, {"n", int64_t{benford.round_base}}}),
             small());
        gap(12);

        const auto recurring = forensics::detect_recurring(all);
        para(tr("forensic.stat.recurring_title"), h3());
        para(tr("forensic.stat.recurring_note"), small());
        // The sentence takes its number from the detector's own constant, so the printed rule
        // follows if that minimum is changed.
        para(tr("forensic.stat.recurring_basis",
                {{"n", int64_t{forensics::kRecurringMinimumPayments}}}),
             small());
        gap(4);
        if (recurring.empty()) {
            para("<i>" + tr("forensic.stat.recurring_empty") + "</i>", body());
        } else {
            TableSpec spec = standard({5.5, 2.6, 3.0, 1.6, 2.3});
            spec.rows.push_back(
                {TableCell(tr("common.counterparty")), TableCell(tr("forensic.stat.h.cadence")),
                 right_cell(tr("forensic.stat.h.typical")), TableCell(tr("forensic.stat.h.seen")),
                 TableCell(tr("forensic.stat.h.last"))});
            constexpr size_t kListed = 10;
            // Lists the first ten in the order the detector returns them; nothing is sorted here.
            for (size_t i = 0; i < recurring.size() && i < kListed; ++i) {
                const auto& p = recurring[i];
                spec.rows.push_back(
                    {TableCell(esc(p.merchant)), TableCell(tr("forensic.stat.cad." + p.cadence)),
                     right_cell(esc(money(p.avg_amount))), TableCell(std::to_string(p.count) + "×"),
                     TableCell(p.last_date.to_string())});
            }
            add(table(std::move(spec)));
        }
        gap(12);
        // Called before the page break, so the timeline belongs to this section, and it may add
        // nothing at all.
        balance_timeline();
        page_end();
    }

    void balance_timeline() {
        // One entry per account, each with its dated balances. The accounts need not share dates,
        // so the code below first builds a common axis for them.
        const auto series = forensics::balance_series(in.statements);
        std::vector<Date> dates;
        for (const auto& [account, points] : series.series)
            for (const auto& p : points)
                dates.push_back(p.date);
        // `unique` removes only neighbouring duplicates, so the sort must come first. After both,
        // the axis holds each date once, in ascending order.
        std::sort(dates.begin(), dates.end());
        dates.erase(std::unique(dates.begin(), dates.end()), dates.end());
        // A line needs at least two dates. The test stands before the title, so a short series
        // leaves no heading without a chart.
        if (series.series.empty() || dates.size() < 2) return;
        para(tr("forensic.stat.balance_title"), h3());
        if (series.low)
            para(tr("forensic.stat.balance_low", {{"v", esc(money(series.low->value))},
                                                  {"acct", esc(series.low->account)},
                                                  {"date", series.low->date.to_string()}}) +
                     "  ·  " + tr("forensic.stat.balance_zero", {{"n", int64_t{series.zero_days}}}),
                 small());
        auto drawing = std::make_unique<Drawing>(15 * kCm, 5.5 * kCm);
        LineChart chart;
        chart.box = ChartBox::from_bottom(55, 25, 12.5 * kCm, 4.2 * kCm, 5.5 * kCm);
        // Thins out the axis labels. With 45 dates the step is 4, so the 1st, 5th, 9th and so on
        // are labelled, 12 in all. With fewer than 20 the step is 1. The lower bound also keeps
        // the step from being 0, as 8 / 10 would give, which would make the modulo below
        // undefined.
        const size_t step = std::max<size_t>(1, dates.size() / 10);
        // Unlabelled dates still get an empty category, so the categories stay level with the
        // values of each line.
        for (size_t i = 0; i < dates.size(); ++i)
            chart.categories.push_back(i % step == 0 ? dates[i].to_string() : "");
        chart.labels.font_size = 6;
        chart.labels.angle = 45;
        // A label on every point of several accounts over many dates overlaps into a band;
        // the figures themselves are in the workbook.
        chart.value_labels = true;
        chart.label_extremes_only = true;
        chart.value_label_size = 7;
        const Rgb colours[] = {kNavy, kGold, kDeepRed, kGreen};
        std::vector<LegendItem> legend;
        // Colours repeat after four accounts: the fifth is navy again, like the first. Line and
        // legend use the same index and so agree.
        for (size_t a = 0; a < series.series.size(); ++a) {
            const auto& [account, points] = series.series[a];
            Series line{account, {}, colours[a % 4], 1.4};
            size_t p = 0;
            // Relies on each account having at least one point. Its first balance is the starting
            // value, so an account that begins later is drawn flat at that balance from the first
            // date of the axis.
            double value = points.front().balance.to_double();
            // Carries the last known balance forward, giving each line one value per date. With
            // points of 100 on the 1st and 250 on the 10th and an axis of the 1st, 5th and 10th,
            // the values are 100, 100 and 250. The points must be in date order; if several fall
            // on one date, the last one counts.
            for (const auto& d : dates) {
                while (p < points.size() && points[p].date <= d)
                    value = points[p++].balance.to_double();
                line.values.push_back(value);
            }
            chart.series.push_back(line);
            legend.push_back({account, colours[a % 4]});
        }
        drawing->add(chart);
        // With a single account there is nothing to tell apart, so the legend is omitted.
        if (series.series.size() > 1)
            drawing->add(Legend{13.6 * kCm, 5.5 * kCm - 4.8 * kCm, legend, 7});
        add(std::move(drawing));
    }

    void cashflow() {
        heading1("forensic.cashflow.title");
        gap(6);
        para(tr("forensic.cashflow.note"), small());
        gap(6);
        {
            // Added to the story even when there are no months; the drawing is then empty but
            // keeps its height, so the rest of the section stays where it is.
            auto drawing = std::make_unique<Drawing>(15 * kCm, 6.5 * kCm);
            if (!ctx.monthly_rows.empty()) {
                BarChart chart;
                chart.box = ChartBox::from_bottom(40, 30, 14 * kCm, 5 * kCm, 6.5 * kCm);
                Series credits{"credits", {}, kNavy}, debits{"debits", {}, kGold};
                // The context's month rows give the order of the bars. Credits and debits are
                // converted to floating point for drawing only; the printed tables keep exact
                // amounts.
                for (const auto& m : ctx.monthly_rows) {
                    chart.categories.push_back(year_month(m.year, m.month));
                    credits.values.push_back(m.credits.to_double());
                    debits.values.push_back(m.debits.to_double());
                }
                chart.series = {credits, debits};
                chart.labels = {6, 60, 2, 1};
                chart.value_labels = true;
                chart.value_label_size = 7;
                chart.bar_width = 5;
                chart.group_spacing = 4;
                drawing->add(chart);
            }
            add(std::move(drawing));
        }
        gap(14);
        para(tr("forensic.cat_breakdown.title"), h2());
        // Sets both the number of slice colours and the number of table rows, so the table lists
        // no more categories than there are colours.
        constexpr size_t kSlices = 8;
        const Rgb slice_colours[kSlices] = {
            kNavy,      kGold,  kDeepRed,           kAmber,
            kSlateDark, kGreen, Rgb::hex(0x7C3AED), Rgb::hex(0x0891B2)};
        // The pie receives the full category list, not just the rows of the table below.
        add(category_pie(ctx.cat_sorted, slice_colours));
        gap(6);
        TableSpec spec = standard({10.5, 3.5, 3.0});
        spec.rows.push_back({TableCell(tr("common.category")), right_cell(tr("common.amount")),
                             right_cell(tr("common.percent_of_total"))});
        for (size_t i = 0; i < ctx.cat_sorted.size() && i < kSlices; ++i) {
            const auto& [label, amount] = ctx.cat_sorted[i];
            // The share is taken of all debits, not of the rows shown, so with more than eight
            // categories the column can total less than 100 percent.
            spec.rows.push_back({TableCell(esc(label)), right_cell(esc(money(amount))),
                                 right_cell(share_text(amount, ctx.total_debits))});
        }
        add(table(std::move(spec)));
        page_end();
    }

    void conclusions() {
        // The last section, so it adds no page break; one here could leave an empty page at the
        // end.
        heading1("forensic.conclusions.title");
        gap(6);
        para(in.use_ai_narrative ? narrative_markup(narratives::forensic_conclusions(
                                       ctx, in.scope, lang, narratives::Edition::Pdf))
                                 : std::string("Narrative disabled."),
             body());
    }
};

}  // namespace

// Builds the report in three steps: the figures are aggregated once, the sections are collected as
// a story in page order, and the story is then laid out into the output file. An input without
// statements throws `std::invalid_argument` before anything is written.
void build_forensic_report_pdf(const ForensicReportInput& in) {
    if (in.statements.empty())
        throw std::invalid_argument("No statements supplied for forensic PDF.");
    // Normalised once and used for the category labels, the sections, the footer and the title, so
    // all of them are in the same language.
    const std::string lang = i18n::normalise_lang(in.language);
    // The context points into the statements and verifications of `in` and is itself referenced by
    // the builder, so both must live until the last section has run.
    const ForensicContext ctx =
        aggregate(in.statements, in.verifications, in.missing_result, in.account_types, lang);
    const auto& brand = in.branding;

    // The leading braces initialise the `StoryBuilder` base; the rest follow in the order the
    // fields are declared.
    Builder b{{}, in, ctx, brand, lang};
    // The order of these calls is the order of the pages. No section depends on another having
    // run, but each expects to start on a fresh page, which the break at the end of the one before
    // provides.
    b.cover();
    b.executive_summary();
    b.methodology();
    b.authenticity();
    b.concealment();
    b.high_risk();
    b.counterparties();
    b.statistics();
    b.cashflow();
    // The diagram upright under its title, as wide as the frame and at most the rest of a page.
    for (auto& f : sankey_pdf_story(decode_png(in.sankey_image), b.tr("common.cashflow_diagram"),
                                    h1(), kA4Width - 4 * kCm, kA4Height - 7 * kCm))
        b.story.push_back(std::move(f));
    // Comes after the diagram so that the conclusions close the report.
    b.conclusions();

    // Footer and metadata are set apart from the story, since they belong to the document and not
    // to a section.
    DocumentOptions options;
    add_page_footer(options, brand, lang, "footer.forensic", kGold);
    options.title = options.subject = i18n::t("forensic.title", lang);
    // The author is the preparer when there is one, otherwise the firm's label.
    options.author =
        branding::prepared_by(brand, in.prepared_by).value_or(branding::firm_label(brand));
    // The callback writes to the temporary path it is handed, not to `output_path`. It moves the
    // story out of the builder, so it can do its work only once and `b.story` must not be used
    // afterwards.
    write_report_file(
        in.output_path, ".pdf", ParentFolder::Require,
        [&](const std::filesystem::path& temp) { build_pdf(temp, options, std::move(b.story)); },
        in.modes);
}

// Copies the request field by field, so a new request field reaches the report only once it has a
// line here. `branding` and `modes`, which the builder also reads, keep their defaults; a caller
// that wants others sets them on the result.
ForensicReportInput input_from(const ForensicReportRequest& r) {
    ForensicReportInput in;
    in.statements = r.statements;
    in.verifications = r.verifications;
    in.output_path = r.output_path;
    in.scope = r.scope;
    in.missing_result = r.missing_result;
    in.account_types = r.account_types;
    in.case_label = r.case_label;
    in.prepared_by = r.prepared_by;
    in.use_ai_narrative = r.use_ai_narrative;
    in.language = r.language;
    in.rejected_documents = r.rejected_documents;
    in.sankey_image = r.sankey_image;
    return in;
}

}  // namespace kestrova::reports::forensic
