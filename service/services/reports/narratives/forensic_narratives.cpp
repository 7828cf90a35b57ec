/*
 * Builds the written parts of a forensic report by testing which counts and amounts in the context
 * are non-zero and joining fixed sentences around them. The summary and conclusions functions
 * normalise the language first, then send English to builders that know the scope and edition, and
 * other languages to builders that look up translation keys. Amounts on both paths go through one
 * small formatter and so through narrative_money, which settles the currency. No state is kept
 * between calls, so they can be made in any order. The same zero tests recur in several builders,
 * so a change to what counts as a finding has to be repeated in each.
 */
#include "services/reports/narratives/forensic_narratives.h"

#include <vector>

#include "core/money_format.h"
#include "core/text.h"
#include "services/reports/i18n/translations.h"

namespace kestrova::reports::narratives {
namespace {

using forensic::ForensicContext;

// Generic is the fallback. The switches below let it break out to the text after them, so a new
// enumerator without its own case would also get the generic wording.
enum class Scope { Divorce, Fraud, CreditorEvasion, Generic };

// Matching is exact and case-sensitive: "fraud" selects Fraud, while "Fraud" or an empty string
// ends up as Generic. An unknown value is not reported, so a misspelt scope shows only as neutral
// wording in the output.
Scope scope_of(std::string_view scope) {
    if (scope == "divorce") return Scope::Divorce;
    if (scope == "fraud") return Scope::Fraud;
    if (scope == "creditor_evasion") return Scope::CreditorEvasion;
    return Scope::Generic;
}

// Only exactly 1 takes the first form, so 0 takes the second. The forms can be bare endings (""
// and "s") or phrases that include the verb ("discrepancy was", "discrepancies were"), which keeps
// noun and verb in agreement.
std::string plural(int n, std::string_view one, std::string_view many) {
    return std::string(n == 1 ? one : many);
}

// Binds the context's currency settings to one language so the builders can write money(x). It
// holds a reference to the context and must not outlive it; here it lives only as a local
// variable.
struct Money {
    const ForensicContext& ctx;
    // The English builders rely on this default and pass only the context; the translated ones
    // must supply their own language.
    std::string lang = "en";
    std::string operator()(const Decimal& v) const {
        return narrative_money(v, ctx.currency, lang, ctx.currency_position);
    }
};

// Only an empty string is replaced; a value made of blanks is printed as it stands.
std::string or_default(const std::string& value, std::string_view fallback) {
    return value.empty() ? std::string(fallback) : value;
}

// Subject and period are resolved before the switch so that every scope has a complete sentence.
// With both fields empty, the generic text ends "of the subject during the analysed period."
std::string opening(const ForensicContext& ctx, Scope scope) {
    const auto subject = or_default(ctx.subject_name, "the subject");
    const auto period = or_default(ctx.period, "the analysed period");
    switch (scope) {
        case Scope::Divorce:
            return "This forensic financial analysis was prepared in support of a divorce "
                   "proceeding "
                   "and examines the documented financial activity of " +
                   subject + " during " + period + ".";
        case Scope::Fraud:
            return "This forensic financial analysis was prepared in connection with a suspected "
                   "fraud matter and examines the documented banking activity of " +
                   subject + " during " + period + ".";
        case Scope::CreditorEvasion:
            return "This forensic financial analysis was prepared to assess potential asset "
                   "dissipation or creditor evasion by " +
                   subject + " during " + period + ".";
        case Scope::Generic:
            break;
    }
    return "This forensic financial analysis examines the documented banking activity of " +
           subject + " during " + period + ".";
}

// The edition matters only for Generic; the other scopes return before it is looked at.
std::string next_steps(Scope scope, Edition edition) {
    switch (scope) {
        case Scope::Divorce:
            return "These findings should be reviewed alongside any voluntary disclosure provided "
                   "by "
                   "the other party. Where disclosure gaps remain, the Investigative "
                   "Recommendations "
                   "section identifies which third-party records can resolve them.";
        case Scope::Fraud:
            return "These findings establish the documented baseline. The Investigative "
                   "Recommendations section identifies specific counterparties and time windows "
                   "that "
                   "warrant follow-up with the issuing bank and third parties.";
        case Scope::CreditorEvasion:
            return "These findings should be read alongside the subject's declared assets and "
                   "income. The Investigative Recommendations section identifies the records "
                   "required to quantify the gap between documented activity and declared "
                   "position.";
        case Scope::Generic:
            break;
    }
    // Only the workbook ends with the register; the PDF does not hold one.
    const std::string register_note =
        edition == Edition::Workbook
            ? "These findings should be read alongside the full transaction register at the end "
              "of this report. "
            : "";
    // The note carries its own trailing space, so it joins the next sentence directly. For the PDF
    // it is empty and the paragraph starts with "The Investigative Recommendations".
    return register_note +
           "The Investigative Recommendations section identifies the records needed to resolve "
           "any disclosure gaps.";
}

// Lists the channels behind the hidden minimum in a fixed order and drops those that are zero.
// With 500 in cash, 200 in crypto and nothing else, the result has two entries, cash first. The
// entries are not summed or compared with hidden_minimum here, so a new channel must be added both
// here and wherever that minimum is computed.
std::vector<std::string> hidden_components(const ForensicContext& ctx) {
    const Money money{ctx};
    std::vector<std::string> parts;
    // The test is for zero, not for a positive value, so a negative amount would still be listed
    // with its sign.
    auto add = [&](const Decimal& v, std::string_view what) {
        if (!v.is_zero()) parts.push_back(money(v) + " " + std::string(what));
    };
    add(ctx.cash_total, "cash withdrawals");
    add(ctx.investment_total, "investment / brokerage transfers");
    add(ctx.crypto_total, "cryptocurrency transfers");
    add(ctx.foreign_total, "foreign / international transfers");
    add(ctx.missing_flow_estimate, "implied flow through missing periods");
    add(ctx.family_total, "family transfers");
    return parts;
}

// Assembles an opening, a bulleted list of findings and the next steps. The first finding is added
// unconditionally, so the "Key findings:" heading has at least one bullet even when the other
// figures are zero.
std::string english_summary(const ForensicContext& ctx, Scope scope, Edition edition) {
    const Money money{ctx};
    std::vector<std::string> findings;
    findings.push_back(
        std::to_string(ctx.statement_count) + " statement" + plural(ctx.statement_count, "", "s") +
        " across " + or_default(ctx.banks, "Unknown") + " were analysed; total inflows of " +
        money(ctx.total_credits) + " and total outflows of " + money(ctx.total_debits) +
        " were recorded (net " + money(ctx.net_flow) + ").");
    // One test on the sum governs the sentence, and both counts are then printed. With 0 critical
    // and 4 suspicious it reads "0 critically flagged and 4 suspicious transactions".
    if (ctx.critical_count + ctx.suspicious_count > 0)
        findings.push_back(std::to_string(ctx.critical_count) + " critically flagged and " +
                           std::to_string(ctx.suspicious_count) +
                           " suspicious transactions were identified, totalling " +
                           money(ctx.flagged_amount) + " in flagged activity.");
    if (ctx.discrepancy_count != 0)
        findings.push_back(std::to_string(ctx.discrepancy_count) + " balance-chain " +
                           plural(ctx.discrepancy_count, "discrepancy was", "discrepancies were") +
                           " detected in the verified statements — see Verification Anomalies.");
    // The three patterns are collected apart from the findings so that they share a single bullet.
    // Two accounts and one month give "2 potentially undisclosed account(s) (Pattern A); 1 missing
    // statement month(s) (Pattern C)". The letters must agree with the conclusions and the
    // methodology note, which use them too.
    std::vector<std::string> gaps;
    if (ctx.missing_accounts_count != 0)
        gaps.push_back(std::to_string(ctx.missing_accounts_count) +
                       " potentially undisclosed account(s) (Pattern A)");
    if (ctx.family_transfers_count != 0)
        gaps.push_back(std::to_string(ctx.family_transfers_count) + " same-surname " +
                       plural(ctx.family_transfers_count, "counterparty", "counterparties") +
                       " (Pattern B)");
    if (ctx.missing_months_count != 0)
        gaps.push_back(std::to_string(ctx.missing_months_count) +
                       " missing statement month(s) (Pattern C)");
    if (!gaps.empty())
        findings.push_back("Disclosure gaps identified: " + text::join(gaps, "; ") + ".");
    // The edition only changes the word by which the reader finds the Asset Concealment part:
    // "sheet" in the workbook, "section" in the PDF.
    if (!ctx.hidden_minimum.is_zero()) {
        std::string line = "Documented minimum of unobserved value is " +
                           money(ctx.hidden_minimum) +
                           " — see the Executive Summary breakdown table and the Asset "
                           "Concealment " +
                           (edition == Edition::Workbook ? "sheet" : "section") +
                           " for the exact composition. Actual unobserved value is necessarily "
                           "higher.";
        // The minimum can be non-zero while all the listed channels are zero; the test then leaves
        // out the "Components:" clause, which would otherwise introduce an empty list.
        const auto parts = hidden_components(ctx);
        if (!parts.empty()) line += " Components: " + text::join(parts, "; ") + ".";
        findings.push_back(line);
    }
    // Each bullet brings its own leading line break, so the list ends without one and the two
    // breaks before "Next steps:" leave exactly one empty line.
    std::string out = opening(ctx, scope) + "\n\nKey findings:";
    for (const auto& f : findings)
        out += "\n  • " + f;
    return out + "\n\nNext steps: " + next_steps(scope, edition);
}

// Follows the order of the English summary, but each finding becomes a paragraph of its own
// instead of a bullet. Scope and edition are not parameters, so the text is the same for every
// scope and for both workbook and PDF, and the channel breakdown is not included.
std::string translated_summary(const ForensicContext& ctx, const std::string& lang) {
    const Money money{ctx, lang};
    std::vector<std::string> paras;
    // Missing names become a dash, not the English phrases used in opening(), so no English words
    // are inserted into a sentence in another language.
    paras.push_back(i18n::t(
        "nar.forensic.exec.intro", lang,
        {{"subject", or_default(ctx.subject_name, "—")}, {"period", or_default(ctx.period, "—")}}));
    // The braces in int64_t{...} accept only conversions that cannot lose a value. If a count were
    // changed to a floating type, this would stop compiling instead of cutting off the fraction.
    paras.push_back(i18n::t("nar.forensic.exec.totals", lang,
                            {{"stmts", int64_t{ctx.statement_count}},
                             {"banks", or_default(ctx.banks, "—")},
                             {"credits", money(ctx.total_credits)},
                             {"debits", money(ctx.total_debits)},
                             {"net", money(ctx.net_flow)}}));
    if (ctx.critical_count + ctx.suspicious_count > 0)
        paras.push_back(i18n::t("nar.forensic.exec.flagged", lang,
                                {{"critical", int64_t{ctx.critical_count}},
                                 {"suspicious", int64_t{ctx.suspicious_count}},
                                 {"amount", money(ctx.flagged_amount)}}));
    if (ctx.discrepancy_count != 0)
        paras.push_back(i18n::t("nar.forensic.exec.discrepancies", lang,
                                {{"count", int64_t{ctx.discrepancy_count}}}));
    // Only number and pattern letter are written here, which need no translation: two accounts and
    // one month give "2 (A); 1 (C)". The space after the translated lead-in and the closing full
    // stop are added in code.
    std::vector<std::string> gaps;
    if (ctx.missing_accounts_count != 0)
        gaps.push_back(std::to_string(ctx.missing_accounts_count) + " (A)");
    if (ctx.family_transfers_count != 0)
        gaps.push_back(std::to_string(ctx.family_transfers_count) + " (B)");
    if (ctx.missing_months_count != 0)
        gaps.push_back(std::to_string(ctx.missing_months_count) + " (C)");
    if (!gaps.empty())
        paras.push_back(i18n::t("nar.forensic.exec.gaps", lang) + " " + text::join(gaps, "; ") +
                        ".");
    // translated_conclusions uses the same key, so a change to this template alters both texts.
    if (!ctx.hidden_minimum.is_zero())
        paras.push_back(
            i18n::t("nar.forensic.exec.hidden_min", lang, {{"amount", money(ctx.hidden_minimum)}}));
    paras.push_back(i18n::t("nar.forensic.exec.next_steps", lang));
    return text::join(paras, "\n\n");
}

// Builds the first paragraph of the English conclusions; english_conclusions may extend it with
// the hidden minimum, so it must end as a complete sentence without a line break.
std::string conclusions_intro(const ForensicContext& ctx, Scope scope, Edition edition) {
    const Money money{ctx};
    const auto credits = money(ctx.total_credits), debits = money(ctx.total_debits);
    // The fragment has no closing punctuation because the cases continue it differently: most go
    // on with " over the period", while CreditorEvasion ends the sentence at once and starts a new
    // one.
    const std::string documented = "The analysed bank statements document " + credits +
                                   " of inflows and " + debits + " of outflows";
    switch (scope) {
        case Scope::Divorce:
            return documented +
                   " over the period. In the context of a divorce proceeding the salient "
                   "observations "
                   "are the size and composition of the documented expenditure relative to the "
                   "income, the existence of any undisclosed counter-flow, and the size of any "
                   "unobserved residual.";
        case Scope::Fraud:
            return documented +
                   " over the period. Critical and suspicious transactions, together totalling " +
                   money(ctx.flagged_amount) +
                   ", warrant follow-up to confirm authorisation and economic substance.";
        // This is the only scope here whose wording depends on the edition.
        case Scope::CreditorEvasion:
            return documented + ". The Asset Concealment Indicators " +
                   (edition == Edition::Workbook ? "sheet" : "section") +
                   " quantifies the value flowing through channels that leave the documented "
                   "account perimeter — cash, investments, "
                   "cryptocurrency, foreign transfers, and same-surname counterparties.";
        case Scope::Generic:
            break;
    }
    return documented +
           " over the period. The sections of this report quantify documented activity; the "
           "items below identify records required to close remaining disclosure gaps.";
}

// Joins the introduction, an optional sentence on the hidden minimum and a numbered list of
// recommendations. An item appears only when its own count or amount is non-zero, and the order of
// the tests below is the order in print.
std::string english_conclusions(const ForensicContext& ctx, Scope scope, Edition edition) {
    const Money money{ctx};
    std::string out = conclusions_intro(ctx, scope, edition);
    // The text begins with a space, not a line break, so it continues the introductory paragraph.
    if (!ctx.hidden_minimum.is_zero())
        out += " A documented minimum of " + money(ctx.hidden_minimum) +
               " of unobserved value was identified — this is a floor, not an estimate of the "
               "true total, and reflects only the channels and gaps visible in the analysed "
               "records.";
    std::vector<std::string> recs;
    // The Missing Gaps sheet exists in the workbook only, so the PDF edition has to say "the
    // workbook's Missing Gaps sheet" to send its reader to the right document.
    if (ctx.missing_accounts_count != 0)
        recs.push_back("Recover statements for the " + std::to_string(ctx.missing_accounts_count) +
                       " potentially undisclosed account(s) identified in Pattern A — issue "
                       "subpoenas to the counterparty banks listed in the " +
                       (edition == Edition::Workbook ? "" : "workbook's ") + "Missing Gaps sheet.");
    // The count decides whether the item appears; the total is only quoted. A family total with a
    // zero count adds nothing here, although hidden_components would still list it.
    if (ctx.family_transfers_count != 0)
        recs.push_back("Interview the " + std::to_string(ctx.family_transfers_count) +
                       " same-surname counterparty/ies listed under Pattern B (total transferred " +
                       money(ctx.family_total) +
                       ") to verify the economic substance of those transfers.");
    if (ctx.missing_months_count != 0)
        recs.push_back("Request the " + std::to_string(ctx.missing_months_count) +
                       " missing statement month(s) identified in Pattern C from the issuing "
                       "bank; the balance chain cannot be closed without them.");
    // From here on, the channel items are decided by amounts, not counts. The missing-flow
    // estimate has no item of its own; it is named only among the components in the summary.
    if (!ctx.cash_total.is_zero())
        recs.push_back("Reconcile the " + money(ctx.cash_total) +
                       " of cash withdrawals against the subject's declared household "
                       "expenditure pattern.");
    if (!ctx.crypto_total.is_zero())
        recs.push_back(
            "Request KYC records and full transaction histories from the "
            "cryptocurrency exchanges identified in the counterparty list (" +
            money(ctx.crypto_total) + " of crypto-direction transfers).");
    if (!ctx.foreign_total.is_zero())
        recs.push_back(
            "Subpoena the foreign recipient bank(s) identified in the counterparty "
            "list (" +
            money(ctx.foreign_total) + " of foreign / international transfers).");
    if (ctx.discrepancy_count != 0)
        recs.push_back("Obtain a bank-issued certification of the " +
                       std::to_string(ctx.discrepancy_count) + " balance-chain " +
                       plural(ctx.discrepancy_count, "discrepancy", "discrepancies") +
                       " recorded in the Verification Anomalies section.");
    if (!ctx.investment_total.is_zero())
        recs.push_back(
            "Request third-party records from the investment / brokerage platforms "
            "named in the counterparty list (" +
            money(ctx.investment_total) + " of investment-direction transfers).");
    // Keeps the heading from standing above an empty list. Flagged transactions are not among the
    // tests above, so a report whose only findings are flagged transactions gets this general
    // item.
    if (recs.empty())
        recs.push_back(
            "Cross-reference the Full Transaction Register against any additional "
            "documents subsequently disclosed.");
    // Numbers are given after the filtering, so they have no gaps but are not fixed to a topic.
    // With only a missing month and cash withdrawals, the month is 1 and the cash is 2; add a
    // missing account and they become 2 and 3.
    out += "\n\nINVESTIGATIVE RECOMMENDATIONS:";
    for (size_t i = 0; i < recs.size(); ++i)
        out += "\n  " + std::to_string(i + 1) + ". " + recs[i];
    return out;
}

// Gives short figures under a translated heading where the English text gives full
// recommendations. Scope and edition have no influence on it.
std::string translated_conclusions(const ForensicContext& ctx, const std::string& lang) {
    const Money money{ctx, lang};
    std::vector<std::string> paras;
    paras.push_back(
        i18n::t("nar.forensic.conclusions.intro", lang,
                {{"credits", money(ctx.total_credits)}, {"debits", money(ctx.total_debits)}}));
    if (!ctx.hidden_minimum.is_zero())
        paras.push_back(
            i18n::t("nar.forensic.exec.hidden_min", lang, {{"amount", money(ctx.hidden_minimum)}}));
    paras.push_back(i18n::t("nar.forensic.conclusions.recommendations", lang));
    // Kept apart from the paragraphs because the separators differ: these lines are joined by a
    // single break and then enter the text as one paragraph, while paragraphs are joined by an
    // empty line.
    std::vector<std::string> lines;
    if (ctx.missing_accounts_count != 0)
        lines.push_back("• Pattern A — " + std::to_string(ctx.missing_accounts_count));
    if (ctx.family_transfers_count != 0)
        lines.push_back("• Pattern B — " + std::to_string(ctx.family_transfers_count) + " (" +
                        money(ctx.family_total) + ")");
    if (ctx.missing_months_count != 0)
        lines.push_back("• Pattern C — " + std::to_string(ctx.missing_months_count));
    if (!ctx.cash_total.is_zero()) lines.push_back("• Cash — " + money(ctx.cash_total));
    if (!ctx.crypto_total.is_zero()) lines.push_back("• Crypto — " + money(ctx.crypto_total));
    if (!ctx.foreign_total.is_zero()) lines.push_back("• Foreign — " + money(ctx.foreign_total));
    if (!ctx.investment_total.is_zero())
        lines.push_back("• Investment — " + money(ctx.investment_total));
    // One paragraph is added in either case, so the recommendations heading is always followed by
    // something.
    paras.push_back(lines.empty() ? i18n::t("nar.forensic.conclusions.no_action", lang)
                                  : text::join(lines, "\n"));
    return text::join(paras, "\n\n");
}

}  // namespace

// The EUR fallback is applied here and nowhere else in these builders, so code that called
// format_money directly would have to handle an empty currency itself. Language and position are
// passed on unchanged.
std::string narrative_money(const Decimal& value, std::string_view currency, std::string_view lang,
                            std::string_view position) {
    return format_money(value, currency.empty() ? "EUR" : currency, lang, position);
}

// The comparison with "en" must use the normalised code, not the raw argument. The scope string is
// interpreted only on the English path; in other languages scope and edition are ignored.
std::string forensic_executive_summary(const ForensicContext& ctx, std::string_view scope,
                                       std::string_view language, Edition edition) {
    const auto lang = i18n::normalise_lang(language);
    if (lang != "en") return translated_summary(ctx, lang);
    return english_summary(ctx, scope_of(scope), edition);
}

// Chooses its path by the same rule as the executive summary. Keep the two alike, or one report
// could mix a translated summary with English conclusions.
std::string forensic_conclusions(const ForensicContext& ctx, std::string_view scope,
                                 std::string_view language, Edition edition) {
    const auto lang = i18n::normalise_lang(language);
    if (lang != "en") return translated_conclusions(ctx, lang);
    return english_conclusions(ctx, scope_of(scope), edition);
}

// The scope parameter is unnamed because the text does not depend on it. The English note is where
// the letters A, B and C are explained, so relabelling a pattern means changing this text together
// with the summaries and conclusions.
std::string forensic_methodology_note(std::string_view /*scope*/, std::string_view language) {
    const auto lang = i18n::normalise_lang(language);
    if (lang != "en") return i18n::t("nar.forensic.method.body", lang);
    return "Each source PDF was parsed using Kestrova's structured or OCR pipeline depending on "
           "the document format; the parser confidence is reported per statement. The SHA-256 "
           "hash of every source PDF is embedded in this report to establish chain of custody. "
           "Balance integrity was verified by recomputing the running balance from the opening "
           "balance and comparing it to the printed balance at every row; deviations are listed "
           "in the Verification Anomalies section. Each transaction was automatically tagged with "
           "a forensic tier (critical / suspicious / notable / normal) and missing-statement gaps "
           "were detected via three independent patterns: undisclosed accounts inferred from "
           "counterparty traffic (A), transfers to same-surname counterparties (B), and absent "
           "calendar months for known accounts (C).";
}

// A constant text without placeholders. It states that the hashes are taken from the bytes of the
// PDF as received, so it stays true only while the code that computes them works on those bytes
// and not on extracted text.
std::string forensic_chain_of_custody_attestation() {
    return "Each source document analysed in this report is uniquely identified by its SHA-256 "
           "cryptographic hash, reproduced in the Methodology & Chain of Custody section. The "
           "hash is computed from the original binary content of the PDF as received and is not "
           "derived from any extracted text. Recomputing the SHA-256 of an unaltered original PDF "
           "will yield the identical hash; any modification — however minor — produces a "
           "different hash. This report makes no representations about facts other than those "
           "derivable from the analysed documents and the procedures described in the "
           "Methodology section.";
}

}  // namespace kestrova::reports::narratives
