// The forensic report: its aggregation, its narratives, and both files as independent readers
// see them.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "report_fixtures.h"
#include "services/reports/forensic/forensic_context.h"
#include "services/reports/forensic/forensic_report.h"
#include "services/reports/i18n/translations.h"
#include "services/reports/narratives/forensic_narratives.h"
#include "services/reports/period_reports.h"
#include "support/report_readers.h"
#include "support/service_client.h"

namespace kestrova::reports::forensic {
namespace {

using testing::add;
using testing::statement;
using testing::txn;

// Follows one prepared case through the forensic report: aggregation into a context, narratives
// written from that context, the workbook and PDF, and the service routes that build them. The
// case is designed so that each figure can be worked out by hand, and the file tests look for the
// same figures in the finished output. Aggregation rules that need special input, such as ties,
// empty statements or name variants, get small statements of their own. Changing an amount in the
// case therefore shifts expectations in several tests at once.
Transaction cat_txn(std::string id, const char* amount, std::string category,
                    std::string description = "Payment") {
    Transaction t = txn(std::move(id), "2024-03-05", amount, "0.00", std::move(description));
    t.category = std::move(category);
    return t;
}

Transaction party(std::string id, const char* date, const char* amount, std::string name,
                  std::optional<std::string> iban = std::nullopt) {
    // The name is passed on as the description while it still holds its text; the move into
    // counterparty_name has to come after.
    Transaction t = txn(std::move(id), date, amount, "0.00", name);
    t.counterparty_name = std::move(name);
    t.counterparty_iban = std::move(iban);
    return t;
}

// A case with every feature the report shows: two statements (one joint), counterparties with
// IBAN name variants, concealment categories, tiers, a discrepancy, authenticity reports, a
// missing-statement result with a dismissed transfer.
struct Case {
    std::vector<Statement> statements;
    std::vector<VerificationResult> verifications;
    MissingStatementResult missing;
    // Maps an account number to its type, such as "Joint".
    TextMap<std::string> types;
    std::vector<RejectedDocument> rejected;

    Case() {
        Statement a = statement("march.pdf", "ING", "2024-03-01", "2024-03-31", "1000.00", "0");
        a.currency_symbol = "EUR";
        // Over both statements the credits are 2500 + 200 = 2700.00, and the debits 120 + 80 + 300
        // + 45.50 + 60 + 19.99 = 625.49. The aggregation test relies on these sums.
        add(a, party("a1", "2024-03-02", "2500.00", "Employer BV", "NL02RABO0123456789"));
        // This line and the next are one counterparty: the IBANs differ only in blanks and case,
        // and the names are a full and an abbreviated form.
        add(a, party("a2", "2024-03-03", "-120.00", "Femke Brandt", "NL18 INGB 0001 2345 67"));
        add(a, party("a3", "2024-03-04", "-80.00", "F BRANDT", "nl18ingb0001234567"));
        add(a, cat_txn("a4", "-300.00", "Crypto investment", "Bitvavo"));
        add(a, cat_txn("a5", "-45.50", "Medical treatment", "Huisarts"));
        add(a, cat_txn("a6", "200.00", "Cash", "Deposit"));
        add(a, cat_txn("a7", "-60.00", "Cash Withdrawal", "ATM Utrecht"));
        // The indices follow the order of the add calls above: 3 is the crypto line, 6 the cash
        // withdrawal, 4 the medical one and 1 the first Brandt payment. Inserting a line earlier
        // would move the tiers to other lines.
        a.transactions[3].forensic_tier = "Critical";
        a.transactions[6].forensic_tier = "suspicious";
        a.transactions[4].forensic_tier = "notable";
        a.transactions[1].forensic_tier = "normal";
        // The characters &, < and > must come through the XML of the workbook and the markup of
        // the PDF unchanged. Both description fields are set so that the text is the same
        // whichever one is shown.
        a.transactions[3].description = a.transactions[3].description_clean = "A&B <Holding>";
        AuthenticityReport clean;
        clean.signature = SignatureInfo{};
        a.authenticity = clean;

        Statement b = statement("april.pdf", "Rabobank", "2024-04-01", "2024-04-30", "0", "0");
        b.id = "st-b";
        // The same number is the employer's IBAN in the first statement and the key of the Joint
        // type below, which is how this statement comes to be the joint one.
        b.account_number = "NL02RABO0123456789";
        b.account_holder = "Anna Jansen";
        b.currency_symbol = "EUR";
        add(b, txn("b1", "2024-04-10", "-19.99", "0.00", "Netflix"));
        AuthenticityReport risky;
        risky.risk_band = "high_risk";
        AuthenticityFinding f;
        f.code = "MIXED_SUBSET_FONTS";
        f.title = "Amounts set in a different font";
        f.severity = "critical";
        f.detail = "Three figures use another font subset.";
        // Three lines are listed while the count below says five, so the report has to add that 5
        // - 3 = 2 more figures exist.
        Json lines = Json::array();
        for (int i = 0; i < 3; ++i)
            lines.push_back({{"figure", "1,23" + std::to_string(i)},
                             {"page", i + 1},
                             {"font", "ABCDEF+Arial"},
                             {"line", "Balance 1,23" + std::to_string(i)}});
        f.evidence["suspect_lines"] = lines;
        f.evidence["suspect_count"] = 5;
        risky.findings.push_back(f);
        b.authenticity = risky;
        // Copies both statements, so every change to a and b has to be made above this line.
        statements = {a, b};

        VerificationResult va = testing::clean_verification(a);
        // Starts from a clean result and turns it by hand into one with a single discrepancy. The
        // flag, the count, the variance and the list must agree, since nothing here derives one
        // from another.
        va.is_clean = false;
        va.discrepancy_count = 1;
        va.total_variance = Decimal::from_string("12.50");
        va.discrepancies.push_back(testing::discrepancy("a2", 1, "warning", "12.50"));
        verifications = {va};  // the second statement was never verified

        FamilyTransferEntry kept, dismissed;
        kept.counterparty_name = "Femke Brandt";
        kept.total_transferred = Decimal::from_string("200.00");
        dismissed.counterparty_name = "Piet Brandt";
        dismissed.total_transferred = Decimal::from_string("999.00");
        // A dismissed transfer is still listed, marked as such, but must stay out of the totals.
        // Its 999.00 is large enough to be noticed if it slipped in.
        dismissed.user_dismissed = true;
        missing.family_transfers = {kept, dismissed};
        MissingAccountEntry acct;
        acct.iban = "DE89370400440532013000";
        acct.severity = "HIGH";
        missing.missing_accounts = {acct};
        missing.missing_months = {{"NL91ABNA0417164300", "ING", 2024, 2}};
        missing.total_missing_flow = Decimal::from_string("50.00");

        types["NL02RABO0123456789"] = "Joint";  // typed through its account number
        // Only the file name is filled in; that is enough for the authenticity sheet to show the
        // document as rejected.
        RejectedDocument r;
        r.file_name = "scan.pdf";
        rejected = {r};
    }

    // Copies the case into a fresh request, so a test can change one input without affecting
    // another. Fields not set here, such as use_ai_narrative, keep their defaults.
    ForensicReportInput input(const std::string& path, const std::string& lang = "en") const {
        ForensicReportInput in;
        in.statements = statements;
        in.verifications = verifications;
        in.output_path = path;
        in.missing_result = missing;
        in.account_types = types;
        in.language = lang;
        in.rejected_documents = rejected;
        return in;
    }
};

Decimal d(const char* s) {
    return Decimal::from_string(s);
}

TEST(ForensicAggregation, FiguresOfTheCase) {
    const Case c;
    const auto ctx = aggregate(c.statements, c.verifications, c.missing, c.types);
    EXPECT_EQ(ctx.currency, "EUR");
    // The holders of the two statements, joined in statement order.
    EXPECT_EQ(ctx.subject_name, "J. de Vries; Anna Jansen");
    EXPECT_EQ(ctx.banks, "ING, Rabobank");
    // Runs from the start of the first statement's period to the end of the last one's, not
    // between transaction dates.
    EXPECT_EQ(ctx.period, "2024-03-01 – 2024-04-30");
    EXPECT_EQ(ctx.total_credits, d("2700.00"));
    EXPECT_EQ(ctx.total_debits, d("625.49"));
    EXPECT_EQ(ctx.net_flow, d("2074.51"));
    EXPECT_EQ(ctx.joint_holders, (std::vector<std::string>{"Anna Jansen"}));
    // Tiers compared without regard to case; "normal" is no tier.
    EXPECT_EQ(ctx.critical_count, 1);
    EXPECT_EQ(ctx.suspicious_count, 1);
    EXPECT_EQ(ctx.notable_count, 1);
    // The absolute amounts of the three tiered lines: 300 + 60 + 45.50. The "normal" line's 120 is
    // left out.
    EXPECT_EQ(ctx.flagged_amount, d("405.50"));
    // Plain substrings: "Medical treatment" holds "atm" and counts as cash (60 + 45.50); a cash
    // credit is no cash-out.
    EXPECT_EQ(ctx.cash_total, d("105.50"));
    // One line feeds this total and the next: its category "Crypto investment" matches both
    // groups.
    EXPECT_EQ(ctx.crypto_total, d("300.00"));
    EXPECT_EQ(ctx.investment_total, d("300.00"));
    // The floor is the sum of its printed rows: the crypto investment counts in both groups and
    // so twice, 105.50 + 300 + 300 + family 200 (the dismissed transfer left out) + missing 50.
    EXPECT_EQ(ctx.family_transfers_count, 1);
    EXPECT_EQ(ctx.family_total, d("200.00"));
    EXPECT_EQ(ctx.hidden_minimum, d("955.50"));
    // Adds the parts again from the context itself, so a component added to the floor without a
    // total of its own, or the reverse, fails here even when the fixed figure is updated.
    EXPECT_EQ(ctx.hidden_minimum, ctx.cash_total + ctx.investment_total + ctx.crypto_total +
                                      ctx.foreign_total + ctx.missing_flow_estimate +
                                      ctx.family_total);
    // Fewer verifications than statements: only the pair counts for discrepancies.
    EXPECT_EQ(ctx.discrepancy_count, 1);
    EXPECT_EQ(ctx.all_discrepancies.size(), 1u);
    // Two name variants under one IBAN in other spacing and case show as the mixed-case one.
    ASSERT_FALSE(ctx.top_out.empty());
    EXPECT_EQ(ctx.top_out[0].display_name, "A&B <Holding>") << "largest outflow first";
    EXPECT_EQ(ctx.top_out[0].total, d("300.00"));
    // Searched by the normalised IBAN, without blanks and in upper case, which is the form the
    // aggregation reports.
    const auto brandt = std::find_if(ctx.top_out.begin(), ctx.top_out.end(),
                                     [](const auto& r) { return r.iban == "NL18INGB0001234567"; });
    ASSERT_NE(brandt, ctx.top_out.end());
    EXPECT_EQ(brandt->display_name, "Femke Brandt");
    // 120 + 80 from the two spellings, counted as two payments to one party.
    EXPECT_EQ(brandt->total, d("200.00"));
    EXPECT_EQ(brandt->count, 2);
    ASSERT_EQ(ctx.monthly_rows.size(), 2u);
    EXPECT_EQ(ctx.monthly_rows[0].month, 3);
    // April has only the 19.99 line. The rows are in calendar order, with March at index 0.
    EXPECT_EQ(ctx.monthly_rows[1].debits, d("19.99"));
    // Debits divided by credits, about 0.232. It is a floating-point value, unlike the exact
    // decimals above, hence the tolerance.
    EXPECT_NEAR(ctx.lifestyle_ratio, 625.49 / 2700.0, 1e-12);
}

// The report's flag count is the one every other count uses: a line with a flag or a forensic
// flag, tiered or not; a tier alone flags nothing.
TEST(ForensicAggregation, FlagCountAgreesWithThePeriodReport) {
    Statement s = statement("may.pdf", "ING", "2024-05-01", "2024-05-31", "0", "0");
    add(s, txn("f1", "2024-05-02", "-100.00", "0.00", "Gap"));
    add(s, txn("f2", "2024-05-03", "-50.00", "0.00", "Transfer"));
    add(s, txn("f3", "2024-05-04", "20.00", "0.00", "Refund"));
    add(s, txn("f4", "2024-05-05", "-5.00", "0.00", "Coffee"));
    // Three lines carry a flag of one kind or the other and the fourth only a tier, which gives
    // the expected 3.
    s.transactions[0].flags.push_back(
        TransactionFlag::make(FlagType::BALANCE_DISCREPANCY, "warning", "gap"));
    s.transactions[1].forensic_flags = {"SHADOW_ACCOUNT_MATCH"};
    s.transactions[2].forensic_flags = {"ROUND_AMOUNT"};
    s.transactions[3].forensic_tier = "suspicious";
    const std::vector<Statement> all = {s};
    const auto ctx = aggregate(all, {}, {}, {});
    EXPECT_EQ(ctx.flagged_count, 3);
    // Compares two separately computed counts over the same statements, so a change to the
    // counting rule in just one of them fails.
    EXPECT_EQ(ctx.flagged_count, multi_year_report(all).flagged_count);
}

TEST(ForensicAggregation, RulesOfTheFields) {
    struct NameCase {
        std::vector<std::string> variants;
        std::string shown;
    };
    // A name in mixed case is preferred to one in capitals. An empty list gives a placeholder
    // instead of failing.
    for (const auto& [variants, shown] : std::vector<NameCase>{
             {{"Femke Brandt", "F BRANDT"}, "Femke Brandt"},
             {{"AB", "ABC", "XYZ"}, "XYZ"},  // all upper case: the longest, the last of a tie
             {{}, "(unknown)"},
         })
        EXPECT_EQ(best_display_name(variants), shown);

    struct CategoryCase {
        const char* category;
        bool cash;
    };
    // The match ignores case and looks anywhere in the text, so plurals and compounds such as
    // "Cashback" count too. An empty category matches nothing.
    for (const auto& [category, cash] : std::vector<CategoryCase>{{"ATM", true},
                                                                  {"Cash Withdrawal", true},
                                                                  {"Medical treatment", true},
                                                                  {"Cashback", true},
                                                                  {"Withdrawals", true},
                                                                  {"Groceries", false},
                                                                  {"", false}})
        EXPECT_EQ(category_matches(category, {"cash", "atm", "withdrawal"}), cash) << category;
    EXPECT_TRUE(category_matches("Cryptocurrency", {"crypto"}));
    EXPECT_TRUE(category_matches("Investments", {"investment"}));

    // With neither IBAN, name nor description, the key falls back to the placeholder, so all such
    // lines form one group.
    Transaction blank = txn("x", "2024-01-01", "-1.00", "0.00", "");
    EXPECT_EQ(counterparty_key(blank), "NAME:(unknown)");
    // Outer blanks are trimmed, inner runs reduced to one and letters raised, so that spacing and
    // case do not split a counterparty.
    blank.counterparty_name = "  albert   heijn ";
    EXPECT_EQ(counterparty_key(blank), "NAME:ALBERT HEIJN");
}

TEST(ForensicAggregation, StatementsWithoutLines) {
    Statement s = statement("empty.pdf", "ING", "2024-01-01", "2024-01-31", "0", "0");
    // Without a missing-statement result the related figures stay at zero, and an empty
    // verification list is accepted.
    const auto ctx = aggregate({s}, {}, std::nullopt, {});
    EXPECT_TRUE(ctx.total_credits.is_zero());
    EXPECT_TRUE(ctx.monthly_rows.empty());
    EXPECT_TRUE(ctx.cat_sorted.empty());
    EXPECT_TRUE(ctx.top_out.empty());
    // With no credits there is nothing to divide by; the ratio is then exactly zero, not infinity
    // or NaN.
    EXPECT_EQ(ctx.lifestyle_ratio, 0.0);
    EXPECT_EQ(ctx.missing_months_count, 0);
}

TEST(ForensicAggregation, TwentyCounterpartiesKeptInFirstSeenOrderOnTies) {
    Statement s = statement("many.pdf", "ING", "2024-01-01", "2024-01-31", "0", "0");
    // All 25 amounts are equal, so only the tie rule decides who stays among the 20. First-seen
    // order keeps Shop 0 to Shop 19; sorting by name would put Shop 10 before Shop 2.
    for (int i = 0; i < 25; ++i)
        add(s, party("p" + std::to_string(i), "2024-01-02", "-10.00", "Shop " + std::to_string(i)));
    const auto ctx = aggregate({s}, {}, std::nullopt, {});
    ASSERT_EQ(ctx.top_out.size(), 20u);
    EXPECT_EQ(ctx.top_out[0].display_name, "Shop 0");
    EXPECT_EQ(ctx.top_out[19].display_name, "Shop 19");
    EXPECT_EQ(ctx.top_counterparties.size(), 5u);
}

TEST(ForensicNarratives, EditionsAndTheirConditions) {
    // The context is filled in directly, without aggregate(), so each sentence of the narrative
    // can be tied to the one field that triggers it.
    ForensicContext quiet;
    quiet.statement_count = 1;
    quiet.banks = "ING";
    quiet.subject_name = "J. de Vries";
    quiet.period = "2024-01-01 – 2024-01-31";
    const auto summary = narratives::forensic_executive_summary(quiet, "audit");
    EXPECT_NE(summary.find("1 statement across ING were analysed"), std::string::npos);
    EXPECT_NE(summary.find("This forensic financial analysis examines"), std::string::npos);
    // The first and last bullet are at the same position, so no second finding follows.
    EXPECT_EQ(summary.find("•"), summary.rfind("•")) << "one finding only";
    const auto conclusions = narratives::forensic_conclusions(quiet);
    EXPECT_NE(conclusions.find("  1. Cross-reference the Full Transaction Register"),
              std::string::npos);
    // With nothing to act on, the general advice to cross-reference the register is the only
    // numbered item.
    EXPECT_EQ(conclusions.find("  2. "), std::string::npos);
    const auto dutch = narratives::forensic_conclusions(quiet, "generic", "nl");
    // The closing text is taken from the translation table, so the test checks that it is used in
    // Dutch without repeating its wording.
    EXPECT_TRUE(dutch.ends_with(i18n::t("nar.forensic.conclusions.no_action", "nl")));

    ForensicContext busy = quiet;
    busy.discrepancy_count = 1;
    // Adding a negative zero must not leave a sign or change the digits: the text below expects
    // 1,234.50.
    busy.cash_total = d("-0.00") + d("1234.5");
    // The floor equals the cash total, so the summary has to name cash as the only component and
    // leave out the zero ones.
    busy.hidden_minimum = busy.cash_total;
    busy.currency = "GBP";
    const auto s2 = narratives::forensic_executive_summary(busy, "divorce");
    // A count of one takes the singular noun and verb.
    EXPECT_NE(s2.find("1 balance-chain discrepancy was detected"), std::string::npos);
    EXPECT_NE(s2.find("Components: GBP 1,234.50 cash withdrawals."), std::string::npos);
    EXPECT_NE(s2.find("in support of a divorce proceeding"), std::string::npos);
    const auto c2 = narratives::forensic_conclusions(busy, "fraud");
    EXPECT_NE(c2.find("Reconcile the GBP 1,234.50 of cash withdrawals"), std::string::npos);
    EXPECT_NE(c2.find("certification of the 1 balance-chain discrepancy recorded"),
              std::string::npos);
    EXPECT_EQ(narratives::forensic_chain_of_custody_attestation().rfind("Each source document", 0),
              0u);
}

class ForensicFiles : public ::testing::Test {
  protected:
    testing::TempHome home_;
    std::string dir_ = testing::make_temp_dir("kestrova-forensic-");
    // Cleans up after each test, also when an assertion ended it early.
    void TearDown() override { std::filesystem::remove_all(dir_); }
};

TEST_F(ForensicFiles, WorkbookSheetsChartsAndCells) {
    const Case c;
    const std::string en = dir_ + "/en.xlsx", de = dir_ + "/de.xlsx";
    build_forensic_report(c.input(en));
    // The same case in German, so that differences between the two files come from the language
    // alone.
    auto in = c.input(de, "de");
    build_forensic_report(in);

    const auto en_sheets = testing::libreoffice_sheets(en);
    std::vector<std::string> names;
    for (const auto& [name, rows] : en_sheets)
        names.push_back(name);
    // Names and order are both fixed. The register is the sixteenth sheet, which is why
    // sheet16.xml is opened further down to check its frozen first row.
    EXPECT_EQ(names,
              (std::vector<std::string>{
                  "Cover", "Executive Summary", "Methodology", "Document Authenticity",
                  "Case Identity", "Verification Anomalies", "Missing Gaps", "Asset Concealment",
                  "High-Risk Transactions", "Top Outflows", "Top Inflows", "Cash Flow Timeline",
                  "Category Breakdown", "Money Flow", "Conclusions", "Transaction Register"}));
    // This tab keeps its English name in the German workbook, while the cash flow tab is
    // translated.
    const auto de_book = testing::zip_member(de, "xl/workbook.xml");
    EXPECT_NE(de_book.find("name=\"Document Authenticity\""), std::string::npos);
    EXPECT_NE(de_book.find("name=\"" + i18n::t("xl.tab.cashflow", "de") + "\""), std::string::npos);

    // The charts are numbered in sheet order: the cash flow bars come first, then the category
    // pie.
    const auto chart1 = testing::zip_member(de, "xl/charts/chart1.xml");
    EXPECT_NE(chart1.find("<c:barChart>"), std::string::npos);
    EXPECT_NE(chart1.find("<c:style val=\"11\"/>"), std::string::npos);
    EXPECT_NE(chart1.find(i18n::t("xl.tab.cashflow", "de")), std::string::npos);
    const auto chart2 = testing::zip_member(de, "xl/charts/chart2.xml");
    EXPECT_NE(chart2.find("<c:pieChart>"), std::string::npos);
    EXPECT_NE(chart2.find("<c:showPercent val=\"1\"/>"), std::string::npos);
    // Quotes are escaped in the styles XML. The negative section puts the minus after the
    // currency, so a debit shows as EUR -120.00.
    EXPECT_NE(testing::zip_member(en, "xl/styles.xml")
                  .find("&quot;EUR &quot;#,##0.00;&quot;EUR &quot;-#,##0.00;"),
              std::string::npos);
    EXPECT_NE(testing::zip_member(en, "xl/worksheets/sheet16.xml").find("ySplit=\"1\""),
              std::string::npos);

    // Returns a copy of the rows, or an empty table when no sheet has that name, so a missing
    // sheet shows up as a failed expectation.
    auto sheet = [&](const std::string& name) {
        for (const auto& [n, rows] : en_sheets)
            if (n == name) return rows;
        return std::vector<std::vector<std::string>>{};
    };
    const auto gaps = sheet("Missing Gaps");
    bool dismissed = false;
    for (const auto& row : gaps)
        for (const auto& cell : row)
            dismissed |= cell == "DISMISSED";
    EXPECT_TRUE(dismissed);
    const auto risk = sheet("High-Risk Transactions");
    // Three rows stand above the data, so the three tiered lines are rows 3 to 5, and the test
    // needs at least six rows before indexing.
    ASSERT_GE(risk.size(), 6u);
    EXPECT_EQ(risk[3][1], "CRITICAL");
    EXPECT_EQ(risk[3][2], "A&B <Holding>");
    // The rows go by severity: the notable line precedes the suspicious one in the statement but
    // comes last here.
    EXPECT_EQ(risk[5][1], "NOTABLE");
    const auto auth = sheet("Document Authenticity");
    bool more = false, rejected = false;
    for (const auto& row : auth) {
        for (const auto& cell : row)
            more |= cell == "… and 2 more figure(s)";
        // A rejected document has its verdict in the fourth cell; the size check skips shorter
        // rows such as headings.
        rejected |= row.size() > 3 && row[3] == "REJECTED";
    }
    EXPECT_TRUE(more);
    EXPECT_TRUE(rejected);
    // The register holds every line once: the case's totals to the cent.
    Decimal register_total;
    // Only rows whose first cell is an ISO date are transactions; titles and headers fail the
    // pattern and are not parsed as amounts.
    for (const auto& row : sheet("Transaction Register"))
        if (row.size() > 3 && std::regex_match(row[0], std::regex(R"(\d{4}-\d\d-\d\d)")))
            register_total += Decimal::from_string(row[3]);
    const auto ctx = aggregate(c.statements, c.verifications, c.missing, c.types);
    // The register's amounts are signed, so their sum is the net flow, 2700.00 - 625.49 = 2074.51.
    // A line lost or written twice would break the equality.
    EXPECT_EQ(register_total, ctx.net_flow);
}

TEST_F(ForensicFiles, PdfInDutchAndWithoutNarratives) {
    const Case c;
    const std::string nl = dir_ + "/nl.pdf";
    build_forensic_report_pdf(c.input(nl, "nl"));
    std::string check;
    EXPECT_TRUE(testing::qpdf_check(nl, &check)) << check;
    for (const auto& font : testing::pdf_fonts(nl))
        EXPECT_TRUE(font.embedded) << font.name;
    const auto info = testing::pdf_info(nl);
    EXPECT_EQ(info.at("Title"), i18n::t("forensic.title", "nl"));
    const int pages = std::stoi(info.at("Pages"));
    // A range rather than an exact count, because small layout changes may move a page break,
    // while a lost section or runaway table would fall outside it.
    EXPECT_GE(pages, 7);
    EXPECT_LE(pages, 14);
    const auto text = testing::pdf_text(nl);
    // This sentence stays in English in the Dutch report, whereas the title and page labels are
    // translated.
    EXPECT_NE(text.find("Each imported PDF was checked on two levels."), std::string::npos);
    EXPECT_NE(text.find("A&B <Holding>"), std::string::npos);
    EXPECT_NE(text.find("… and 2 more figure(s)."), std::string::npos);
    // The case's total credits of 2700.00, with the currency in front, a dot for thousands and a
    // decimal comma.
    EXPECT_NE(text.find("EUR 2.700,00"), std::string::npos) << "as Dutch writes it";
    // Extracts each page separately, so a footer missing from one page cannot be made up for by
    // the others.
    for (int p = 1; p <= pages; ++p)
        EXPECT_NE(testing::pdf_text(nl, p).find(i18n::t("common.page_label", "nl") + " " +
                                                std::to_string(p)),
                  std::string::npos)
            << "footer on page " << p;

    auto in = c.input(dir_ + "/off.pdf");
    in.use_ai_narrative = false;
    build_forensic_report_pdf(in);
    const auto off = testing::pdf_text(dir_ + "/off.pdf");
    size_t count = 0;
    // Counts the placeholder by searching again one character past each hit, until none is left.
    for (size_t at = off.find("Narrative disabled."); at != std::string::npos;
         at = off.find("Narrative disabled.", at + 1))
        ++count;
    // Two narrative passages are replaced by the placeholder when narratives are off. The report
    // itself must still be built.
    EXPECT_EQ(count, 2u);
}

TEST_F(ForensicFiles, RefusalsLeaveNoFile) {
    // A default request has no statements; only the output path is set, so that a file written by
    // mistake would land in the watched directory.
    ForensicReportInput in;
    in.output_path = dir_ + "/none.xlsx";
    try {
        build_forensic_report(in);
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "No statements supplied for forensic report.");
    }
    in.output_path = dir_ + "/none.pdf";
    try {
        build_forensic_report_pdf(in);
        FAIL();
    } catch (const std::invalid_argument& e) {
        // The PDF builder has a message of its own, different from the workbook's. The route test
        // below expects the same two texts in the service's replies.
        EXPECT_STREQ(e.what(), "No statements supplied for forensic PDF.");
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

TEST(ForensicRoutes, RefusalsThroughTheService) {
    // The client is built on the running process and, being declared later, is destroyed before
    // it.
    testing::SidecarProcess sidecar;
    testing::ServiceClient client(sidecar);
    const std::string dir = testing::make_temp_dir("kestrova-forensic-route-");
    struct RouteCase {
        const char* path;
        const char* file;
        const char* code;
        const char* error;
    };
    for (const auto& c :
         std::vector<RouteCase>{{"/export/forensic-report", "/r.xlsx", "FORENSIC_REPORT_ERROR",
                                 "No statements supplied for forensic report."},
                                {"/export/forensic-report-pdf", "/r.pdf", "FORENSIC_PDF_ERROR",
                                 "No statements supplied for forensic PDF."}}) {
        // The empty lists make a well-formed body, so the request reaches the report builder and
        // fails there rather than at parsing.
        const Json body = {{"statements", Json::array()},
                           {"verifications", Json::array()},
                           {"output_path", dir + c.file}};
        testing::Reply res = client.post(c.path, body);
        // Checks that a reply arrived at all before its status and body are read.
        ASSERT_TRUE(res) << c.path;
        // The builder's exception becomes a JSON reply with a code for each route, and its message
        // is passed on word for word.
        EXPECT_EQ(res.status, 500);
        EXPECT_EQ(res.body["success"], false);
        EXPECT_EQ(res.body["error_code"], c.code);
        EXPECT_EQ(res.body["error"], c.error);
    }
    Case one;
    // Lowers the "Critical" that the case sets at index 3; the aggregation accepts any case, but a
    // request body does not. Only this local copy of the case changes.
    one.statements[0].transactions[3].forensic_tier = "critical";  // the wire takes lower case
    // The verifications are empty although there are two statements, which the route must accept
    // just as the aggregation does.
    const Json body = {{"statements", to_json(one.statements)},
                       {"verifications", Json::array()},
                       {"output_path", dir + "/ok.pdf"},
                       {"language", "de"}};
    const testing::Reply res = client.post("/export/forensic-report-pdf", body);
    ASSERT_TRUE(res);
    // The reply's text is attached, so a refusal shows its reason in the test output.
    EXPECT_EQ(res.status, 200) << res.text;
    EXPECT_TRUE(testing::qpdf_check(dir + "/ok.pdf"));
    // This test has no fixture, so it removes its own directory once the PDF has been checked.
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kestrova::reports::forensic
