// The written reports read page by page and cell by cell as a court would: money cells hold the
// exact cents, no text is cut, no internal code stands in for a title, every section and figure
// is what its label says, and amounts are written as the report's language writes them.
// Checked on the written files: workbooks through their XML and LibreOffice, PDFs through
// pdftotext.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "core/base64.h"
#include "core/money_format.h"
#include "court_case.h"
#include "report_images.h"
#include "services/branding/branding.h"
#include "services/forensics/missing_statements.h"
#include "services/reports/advisor/advisor_report.h"
#include "services/reports/certificate/integrity_certificate.h"
#include "services/reports/engine/xlsx/number_text.h"
#include "services/reports/expenses/expenses_report.h"
#include "services/reports/exports/plain_exports.h"
#include "services/reports/forensic/forensic_report.h"
#include "services/reports/i18n/translations.h"
#include "support/report_readers.h"

namespace kestrova::reports {
namespace {

namespace fs = std::filesystem;
using testing::CourtCase;
using testing::run_command;

// Each test gets its own home folder and its own output folder, so settings and files of one test
// cannot reach another.
class CourtReading : public ::testing::Test {
  protected:
    testing::TempHome home_;
    std::string dir_ = testing::make_temp_dir("kestrova-court-");
    void TearDown() override { fs::remove_all(dir_); }
    // Joins the name to the folder only; nothing is created until a report is written there.
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
};

// With -layout, cells that stand side by side on the page stay on one line, so a table row can be
// searched for as one text. The final "-" sends the text to standard output.
std::string layout_text(const std::string& pdf) {
    return run_command({"pdftotext", "-layout", "-enc", "UTF-8", pdf, "-"}).output;
}

// Everything on one line with runs of blanks as one blank: a paragraph wrapped over lines or
// pages reads as one text.
std::string flowing(const std::string& text) {
    std::string out;
    bool blank = false;
    for (char c : text) {
        // A no-break space is not among these characters and passes through unchanged, which is
        // why a later test looks for a text in both spellings.
        if (c == ' ' || c == '\n' || c == '\f' || c == '\t') {
            blank = true;
            continue;
        }
        // A blank is only remembered when seen and is written just before the next word. Blanks at
        // the start and end therefore vanish, and "a\n  b\f" becomes "a b".
        if (blank && !out.empty()) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

// --- workbooks ------------------------------------------------------------------------------

// Number format codes by cell style index, from the workbook's styles part.
std::vector<std::string> style_formats(const std::string& xlsx) {
    const std::string styles = testing::zip_member(xlsx, "xl/styles.xml");
    // Formats 9 and 10 are built into the spreadsheet format and are not declared in the styles
    // part, so they are entered by hand. The loop below adds the declared ones.
    std::map<int, std::string> codes = {{9, "0%"}, {10, "0.00%"}};
    static const std::regex fmt(R"re(<numFmt numFmtId="(\d+)" formatCode="([^"]*)")re");
    for (auto it = std::sregex_iterator(styles.begin(), styles.end(), fmt);
         it != std::sregex_iterator(); ++it)
        codes[std::stoi((*it)[1])] = (*it)[2];
    std::vector<std::string> out;
    // Only the cellXfs section counts, because a cell's s attribute is an index into it. The
    // styles part may hold xf elements in other sections too, and including those would shift the
    // indexes.
    const size_t xfs = styles.find("<cellXfs");
    const size_t end = styles.find("</cellXfs>", xfs);
    static const std::regex xf(R"re(<xf numFmtId="(\d+)")re");
    const std::string part = styles.substr(xfs, end - xfs);
    // Entries are pushed in file order, so the position in the result is the style index. An id
    // with no known code, such as 0 for the general format, gives an empty string.
    for (auto it = std::sregex_iterator(part.begin(), part.end(), xf); it != std::sregex_iterator();
         ++it)
        out.push_back(codes[std::stoi((*it)[1])]);
    return out;
}

// The number is kept as the text in the file, since the digits written are what is tested and
// converting to a double would hide them.
struct NumberCell {
    std::string member, ref, text, format;
};

// Every numeric cell of every sheet, with the number format of its style.
std::vector<NumberCell> number_cells(const std::string& xlsx) {
    // The pattern allows only a style between the reference and the bracket, so cells with a type
    // attribute, such as shared strings and booleans, do not match. Neither do cells with a
    // formula before the value.
    const auto formats = style_formats(xlsx);
    std::vector<NumberCell> out;
    static const std::regex cell(R"re(<c r="([A-Z]+\d+)"( s="(\d+)")?>(<v>([^<]*)</v>))re");
    for (const auto& member : testing::zip_members(xlsx)) {
        if (member.rfind("xl/worksheets/sheet", 0) != 0) continue;
        const std::string xml = testing::zip_member(xlsx, member);
        for (auto it = std::sregex_iterator(xml.begin(), xml.end(), cell);
             it != std::sregex_iterator(); ++it) {
            // A cell without an s attribute has style 0. An index beyond the table gives an empty
            // format instead of reading past its end.
            const size_t style = (*it)[3].matched ? std::stoul((*it)[3]) : 0;
            out.push_back(
                {member, (*it)[1], (*it)[5], style < formats.size() ? formats[style] : ""});
        }
    }
    return out;
}

// Counts the digits after the point and before any exponent: "538.93" gives 2, "12" gives 0 and
// "1.5e-7" gives 1.
size_t places_of(const std::string& number) {
    const size_t point = number.find('.');
    if (point == std::string::npos) return 0;
    const size_t e = number.find_first_of("eE", point);
    return (e == std::string::npos ? number.size() : e) - point - 1;
}

TEST_F(CourtReading, EveryMoneyCellOfEveryWorkbookHoldsItsExactCents) {
    // One large statement goes through five different writers, so that each path from an amount to
    // a cell is covered by the same checks.
    const Statement big = CourtCase::big(10000);
    const std::vector<Statement> statements = {big};
    const std::vector<VerificationResult> verifications = {testing::clean_verification(big)};

    forensic::ForensicReportInput f;
    f.statements = statements;
    f.verifications = verifications;
    f.output_path = path("forensic.xlsx");
    f.missing_result = forensics::detect_missing_statements(statements);
    forensic::build_forensic_report(f);
    advisor::AdvisorReportInput a;
    a.statements = statements;
    a.output_path = path("advisor.xlsx");
    advisor::build_advisor_report(a);
    expenses::build_expenses_report(statements, path("expenses.xlsx"));
    exports::export_excel(statements, {verifications[0]}, path("export.xlsx"), std::nullopt);
    // 538.93 is passed once as a string and once as a number, so the table export is tried with
    // both kinds of JSON value.
    exports::export_report_table(big, &verifications[0], "t", {"Amount", "Balance"},
                                 {{Json("538.93"), Json(538.93)}, {Json(-88.40), Json(9386.95)}},
                                 path("table.xlsx"), std::nullopt);

    for (const char* name :
         {"forensic.xlsx", "advisor.xlsx", "expenses.xlsx", "export.xlsx", "table.xlsx"}) {
        const auto cells = number_cells(path(name));
        // Without this the loop below would pass on a workbook in which the pattern matched
        // nothing.
        ASSERT_FALSE(cells.empty()) << name;
        // Both checks share the shown counter, which rises only for a bad cell, so at most five
        // failures are printed per workbook. The first has already failed the test; the rest would
        // only flood the log.
        size_t money = 0, shown = 0;
        for (const auto& c : cells) {
            // The stored text is the shortest that reads back as the cell's double.
            const std::string shortest =
                xlsx::shortest_number_text(std::strtod(c.text.c_str(), nullptr));
            if (c.text != shortest && shown++ < 5)
                ADD_FAILURE() << name << " " << c.member << " " << c.ref << ": " << c.text;
            // A money format contains "0.00" but no percent sign; the second condition keeps
            // percentages with two decimals out of the cents check.
            if (c.format.find("0.00") == std::string::npos ||
                c.format.find('%') != std::string::npos)
                continue;
            ++money;
            if (places_of(c.text) > 2 && shown++ < 5)
                ADD_FAILURE() << name << " " << c.ref
                              << " money with more than two places: " << c.text;
        }
        // This guards against a workbook whose money cells have lost their format, since the cents
        // check would then skip them all. The plain table export is exempt from it.
        if (std::string(name) != "table.xlsx") {
            EXPECT_GT(money, 0u) << name;
        }
    }

    // LibreOffice reads the same cents back.
    const auto book = testing::libreoffice_sheets(path("forensic.xlsx"));
    // A set drops repeats, so a size of three means that each of the three amounts was found at
    // least once. LibreOffice gives -88.40 as "-88.4".
    std::set<std::string> seen;
    for (const auto& [sheet, rows] : book)
        for (const auto& row : rows)
            for (const auto& field : row)
                if (field == "538.93" || field == "9386.95" || field == "-88.4") seen.insert(field);
    EXPECT_EQ(seen.size(), 3u);
}

TEST(WorkbookNumberText, ShortestTextsAndWhatStaysAsWritten) {
    EXPECT_EQ(xlsx::shortest_number_text(538.93), "538.93");
    EXPECT_EQ(xlsx::shortest_number_text(-88.40), "-88.4");
    // Negative zero loses its sign, so no cell shows "-0".
    EXPECT_EQ(xlsx::shortest_number_text(-0.0), "0");
    EXPECT_EQ(xlsx::shortest_number_text(12), "12");
    // The values of cells A1 and D1 are shortened. B1 holds an index into the shared strings and
    // C1 a boolean, so both must come through untouched.
    EXPECT_EQ(xlsx::shorten_sheet_numbers(
                  R"(<c r="A1" s="2"><v>538.9299999999999</v></c><c r="B1" t="s"><v>17</v></c>)"
                  R"(<c r="C1" t="b"><v>1</v></c><c r="D1"><v>9386.950000000001</v></c>)"),
              R"(<c r="A1" s="2"><v>538.93</v></c><c r="B1" t="s"><v>17</v></c>)"
              R"(<c r="C1" t="b"><v>1</v></c><c r="D1"><v>9386.95</v></c>)");
    // The label in the string cache only looks like a number and must stay as written; the value
    // in the number cache is shortened.
    EXPECT_EQ(xlsx::shorten_chart_numbers(
                  "<c:strCache><c:pt><c:v>2024.10000000000001</c:v></c:pt></c:strCache>"
                  "<c:numCache><c:pt><c:v>-88.40000000000001</c:v></c:pt></c:numCache>"),
              "<c:strCache><c:pt><c:v>2024.10000000000001</c:v></c:pt></c:strCache>"
              "<c:numCache><c:pt><c:v>-88.4</c:v></c:pt></c:numCache>");
}

// --- PDFs -----------------------------------------------------------------------------------

forensic::ForensicReportInput forensic_input(const CourtCase& c, const std::string& out,
                                             const std::string& lang = "en") {
    // Only the euro statements and their verifications go in, and the two lists are matched by
    // position. A test that wants the dollar account builds its own input.
    forensic::ForensicReportInput in;
    in.statements = c.euro_statements();
    in.verifications = c.euro_verifications();
    in.output_path = out;
    // This reads the statements already placed in the input, so it has to come after they are set.
    // A test that later changes the statements keeps the result worked out here.
    in.missing_result = forensics::detect_missing_statements(in.statements);
    in.account_types = c.types;
    in.rejected_documents = c.rejected;
    in.language = lang;
    return in;
}

// The certificate takes an optional verification per statement while the court case holds plain
// ones, so each is wrapped and the order is kept.
std::vector<std::optional<VerificationResult>> optional_all(
    const std::vector<VerificationResult>& v) {
    return {v.begin(), v.end()};
}

TEST_F(CourtReading, EveryTextIsWholeAndNamesFindingsByTitle) {
    const CourtCase c;
    const std::string cert = path("certificate.pdf");
    // No language is passed, so this certificate is in English; the Dutch one below is built from
    // the same statements.
    certificate::build_integrity_certificates(c.statements, optional_all(c.verifications), cert);
    const std::string text = flowing(testing::pdf_text(cert));
    // The signature's detail wraps in its cell instead of ending mid-word.
    EXPECT_NE(text.find("cannot be cryptographically authenticated without one."),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("these checks."), std::string::npos);  // the disclaimer's last words
    // Findings by their titles, never by their codes.
    EXPECT_NE(text.find("Not produced by a recognised bank export system"), std::string::npos);
    EXPECT_NE(text.find("Altered figures: amounts drawn in a mismatched font"), std::string::npos);
    // Codes must be absent as well as titles present, because a page that printed both would pass
    // the checks above.
    for (const char* code : {"GENERIC_GENERATOR", "FONT_INCONSISTENCY", "NO_TEXT_LAYER"})
        EXPECT_EQ(text.find(code), std::string::npos) << code;

    const std::string nl = path("certificaat.pdf");
    certificate::build_integrity_certificates(c.statements, optional_all(c.verifications), nl,
                                              "nl");
    const std::string nl_text = flowing(testing::pdf_text(nl));
    EXPECT_NE(nl_text.find("Niet gemaakt door een herkend exportsysteem van een bank"),
              std::string::npos)
        << nl_text;
    EXPECT_EQ(nl_text.find("GENERIC_GENERATOR"), std::string::npos);

    // The forensic PDF: file names, descriptions and paragraphs end as written.
    auto in = forensic_input(c, path("forensic.pdf"));
    // The name is far longer than its table cell, so it has to wrap. It is searched for in parts,
    // with all blanks removed from the text, because the places where it breaks are not fixed.
    in.statements[2].file_name =
        "Rabobank-zakelijke-rekening-NL02RABO0123456789-eerste-kwartaal-"
        "2024-export-van-internetbankieren-definitief.pdf";
    forensic::build_forensic_report_pdf(in);
    const std::string f = flowing(testing::pdf_text(in.output_path));
    // A long file name wraps inside its cell: read without the line ends.
    std::string squeezed = f;
    squeezed.erase(std::remove(squeezed.begin(), squeezed.end(), ' '), squeezed.end());
    // (pdftotext joins a hyphen at a line end into the next line's word.)
    for (const char* part : {"Rabobank-zakelijke-rekening", "eerste-kwartaal-2024-export",
                             "internetbankieren-definitief.pdf"})
        EXPECT_NE(squeezed.find(part), std::string::npos) << part;
    // Each string is the end of a longer text, so it would be lost first if that text were cut to
    // fit.
    for (const std::string& ending :
         {std::string("wallet bc1qxy2kgdygjrsqtzq2n0yrf2493p83kkfjhx0wlh eindbestemming onbekend"),
          std::string("corroborated directly with the issuing institution."),
          std::string("Each should be verified directly with the issuing bank."),
          std::string("11-04 Wise transfer to Portugal -2,500.00")})
        EXPECT_NE(f.find(ending), std::string::npos) << ending;
    // An ellipsis anywhere in the PDF would mean that some text had been shortened.
    EXPECT_EQ(f.find("…"), std::string::npos) << "a text was shortened";
}

TEST_F(CourtReading, PreparedByIsThePreparerAndTheSubjectTheHolder) {
    const CourtCase c;
    auto in = forensic_input(c, path("plain.pdf"));
    forensic::build_forensic_report_pdf(in);
    const std::string plain = flowing(testing::pdf_text(in.output_path));
    EXPECT_EQ(plain.find(i18n::t("common.prepared_by", "en")), std::string::npos)
        << "no preparer is set, so the line is left out";
    // "Period" is the next label on the page, so matching it right after the name shows that the
    // subject is the holder's name and nothing more.
    EXPECT_NE(plain.find("Subject Marieke Jansen Period"), std::string::npos) << plain;

    in.output_path = path("branded.pdf");
    // With both a preparer and a firm, the line joins them with a middle dot, the person first.
    in.prepared_by = "A. de Wit";
    in.branding = branding::resolve_branding(
        Json{{"report_branding", {{"use_custom", true}, {"firm_name", "De Wit Forensisch"}}}});
    forensic::build_forensic_report_pdf(in);
    EXPECT_NE(flowing(testing::pdf_text(in.output_path))
                  .find("Prepared by A. de Wit · De Wit Forensisch"),
              std::string::npos);

    in.output_path = path("branded.xlsx");
    // With the preparer removed and the custom firm kept, the firm alone should fill the cell, and
    // the product's name must not step in.
    in.prepared_by.reset();
    forensic::build_forensic_report(in);
    bool firm = false, product = false;
    const auto book = testing::libreoffice_sheets(in.output_path);
    ASSERT_FALSE(book.empty());
    for (const auto& row : book.front().second) {
        // Comparing i + 1 with the size, instead of i with the size minus one, keeps an empty row
        // from wrapping around to a huge unsigned bound.
        for (size_t i = 0; i + 1 < row.size(); ++i)
            if (row[i] == "Prepared by") {
                // The flags gather over every row of the first sheet, so a wrong name beside any
                // "Prepared by" is caught even when another row has the right one.
                firm |= row[i + 1] == "De Wit Forensisch";
                product |= row[i + 1] == "Kestrova";
            }
    }
    EXPECT_TRUE(firm);
    EXPECT_FALSE(product);
}

TEST_F(CourtReading, TheAnomaliesSectionListsEveryDiscrepancyAndNoRegisterIsPromised) {
    const CourtCase c;
    auto in = forensic_input(c, path("forensic.pdf"));
    forensic::build_forensic_report_pdf(in);
    // The layout reading is needed here because the rows below are matched across their columns.
    const std::string f = flowing(layout_text(in.output_path));
    // The total adds the differences without their signs: 538.93 + 400.00 + 88.40 + 799.90 +
    // 250.00 = 2,077.23. In the rows the difference is printed less expected, so 11.60 against
    // 100.00 gives -88.40.
    EXPECT_NE(f.find("5 discrep. · EUR 2,077.23."), std::string::npos) << f;
    // One row per discrepancy: statement, date, description, expected, printed, difference.
    for (const char* row :
         {"ING 2024-01-02 Teruggave Belastingdienst EUR 100.00 EUR 638.93 EUR 538.93",
          "ING 2024-01-09 Albert Heijn 1042 Utrecht EUR 100.00 EUR 500.00 EUR 400.00",
          "EUR 11.60 -EUR 88.40", "EUR 899.90 EUR 799.90", "EUR 350.00 EUR 250.00",
          "ING 2024-01-05", "ING 2024-01-12", "ING 2024-01-20"})
        EXPECT_NE(f.find(row), std::string::npos) << row;
    // The PDF has no transaction register, so it must not send the reader to one. The workbook
    // built next from the same input does have one and must mention it.
    EXPECT_EQ(f.find("transaction register"), std::string::npos);

    in.output_path = path("forensic.xlsx");
    forensic::build_forensic_report(in);
    bool promised = false;
    for (const auto& [sheet, rows] : testing::libreoffice_sheets(in.output_path))
        for (const auto& row : rows)
            for (const auto& cell : row)
                promised |= cell.find("full transaction register at the end") != std::string::npos;
    EXPECT_TRUE(promised) << "the workbook ends with its register and says so";
}

// Amount, description, counterparty and IBAN are the same for each debit, so the dates alone
// decide whether the payments recur. The ids z1, z2 and so on keep the transactions distinct.
Statement ziggo_only(const std::vector<const char*>& dates) {
    Statement s = testing::statement("ziggo.pdf", "ING", "2024-01-01", "2024-05-31", "500.00", "0");
    s.currency_symbol = "EUR";
    int i = 0;
    for (const char* d : dates) {
        Transaction t = testing::txn("z" + std::to_string(++i), d, "-54.95", "0",
                                     "SEPA Incasso Ziggo Services BV kenmerk 5512");
        t.counterparty_name = "Ziggo Services BV";
        t.counterparty_iban = "NL47INGB0000545433";
        testing::add(s, t);
    }
    return s;
}

TEST_F(CourtReading, BothReportsReadTheSameRecurringPayments) {
    struct Case {
        std::vector<const char*> dates;
        bool recurring;
    };
    // Four months in a row recur; three debits around a missing month keep no rhythm (the
    // advisor's own rule would have called them a subscription while the forensic report saw
    // none).
    for (const auto& [dates, recurring] :
         std::vector<Case>{{{"2024-01-05", "2024-02-05", "2024-03-05", "2024-04-05"}, true},
                           {{"2024-01-05", "2024-03-05", "2024-04-05"}, false}}) {
        // Both reports are built from the same statement, so a different answer can only come from
        // the rules they apply.
        const Statement s = ziggo_only(dates);
        forensic::ForensicReportInput f;
        f.statements = {s};
        f.verifications = {testing::clean_verification(s)};
        f.output_path = path("f.pdf");
        forensic::build_forensic_report_pdf(f);
        advisor::AdvisorReportInput a;
        a.statements = {s};
        a.output_path = path("a.pdf");
        advisor::build_advisor_report_pdf(a);
        const std::string forensic_text = flowing(testing::pdf_text(f.output_path));
        const std::string advisor_text = flowing(testing::pdf_text(a.output_path));
        // The name alone proves nothing, since it could appear elsewhere in the report; the text
        // for an empty list must be absent too.
        const bool in_forensic =
            forensic_text.find("Ziggo Services") != std::string::npos &&
            forensic_text.find(i18n::t("forensic.stat.recurring_empty")) == std::string::npos;
        const bool in_advisor =
            advisor_text.find(i18n::t("advisor.recurring.empty")) == std::string::npos;
        EXPECT_EQ(in_forensic, recurring) << dates.size();
        EXPECT_EQ(in_advisor, recurring) << dates.size();
        // The basis is shown to the reader in both.
        EXPECT_NE(forensic_text.find("from 3 payments on"), std::string::npos);
        // Three payments are the least that can recur. The second case has exactly three, so it
        // fails for its missing month and not for their number.
        EXPECT_NE(advisor_text.find("from 3 payments on"), std::string::npos);
    }
}

TEST_F(CourtReading, ImpliedFlowThroughMissingPeriodsCountsTheMissingMonth) {
    const CourtCase c;
    auto in = forensic_input(c, path("forensic.pdf"));
    // February is missing between a January closing at 1,300.00 and a March opening at 6,310.00.
    ASSERT_EQ(in.statements[0].closing_balance, Decimal::from_string("1300.00"));
    ASSERT_FALSE(in.missing_result->missing_months.empty());
    // The flow is the next opening balance less the last closing one: 6,310.00 - 1,300.00 =
    // 5,010.00.
    EXPECT_EQ(forensics::missing_month_flow(in.statements, in.missing_result->missing_months),
              Decimal::from_string("5010.00"));
    forensic::build_forensic_report_pdf(in);
    const std::string f = flowing(testing::pdf_text(in.output_path));
    // The report's figure adds the flow through missing months to the flow already held in
    // total_missing_flow, so both parts must be in the printed sum.
    const std::string expected =
        format_money(in.missing_result->total_missing_flow + Decimal(5010), "EUR", "en");
    EXPECT_NE(f.find("Implied flow through missing periods " + expected), std::string::npos) << f;

    // Consecutive months missing in one gap count the gap once.
    Statement jan = in.statements[0], apr = in.statements[1];
    // The March statement becomes an April one: the start of its period and its transaction dates
    // move, while its opening balance stays at 6,310.00. The gap is still 5,010.00 but now spans
    // two months, and counting it per month would give 10,020.00.
    apr.period_start = *Date::parse("2024-04-01");
    for (auto& t : apr.transactions)
        t.date = Date{2024, 4, t.date.day};
    const std::vector<Statement> gap = {jan, apr};
    const auto months = forensics::detect_missing_statements(gap).missing_months;
    // The test must stop here if fewer than two months come back, because the first two are read
    // by index next.
    ASSERT_GE(months.size(), 2u);  // February and March (and the rest of the year)
    EXPECT_EQ(months[0].month, 2);
    EXPECT_EQ(months[1].month, 3);
    EXPECT_EQ(forensics::missing_month_flow(gap, months), Decimal::from_string("5010.00"));
}

TEST_F(CourtReading, AmountsAreWrittenAsTheReportLanguageWritesThem) {
    const CourtCase c;
    forensic::ForensicReportInput in;
    in.statements = {c.statements[3]};  // the dollar account
    in.verifications = {c.verifications[3]};
    // A difference below zero, as the anomalies table prints it.
    in.verifications[0].is_clean = false;
    // The flag, the count and the list are set together by hand so that they agree; the difference
    // of -18.00 is tied to the second transaction by its id.
    in.verifications[0].discrepancy_count = 1;
    in.verifications[0].discrepancies = {
        testing::discrepancy(in.statements[0].transactions[1].id, 1, "warning", "-18.00")};
    in.output_path = path("en.pdf");
    forensic::build_forensic_report_pdf(in);
    const std::string en = flowing(testing::pdf_text(in.output_path));
    // In English the minus stands before the symbol. The two checks after it rule out the sign
    // between symbol and digits, with and without a blank.
    EXPECT_NE(en.find("-$18.00"), std::string::npos) << en;
    EXPECT_EQ(en.find("$-18.00"), std::string::npos);
    EXPECT_EQ(en.find("$ -18.00"), std::string::npos);

    in.output_path = path("de.pdf");
    in.language = "de";
    forensic::build_forensic_report_pdf(in);
    const std::string de = flowing(testing::pdf_text(in.output_path));
    // The same input with only the language and path changed: German puts the symbol after the
    // amount, a comma before the cents and a point between thousands.
    EXPECT_NE(de.find("-18,00 $"), std::string::npos) << de;
    EXPECT_NE(de.find("1.500,00 $"), std::string::npos);

    const std::string expenses = path("ausgaben.pdf");
    expenses::build_expenses_report_pdf({c.statements[3]}, expenses, "de");
    EXPECT_NE(flowing(testing::pdf_text(expenses)).find("338,10 $"), std::string::npos);

    // The certificate's ledger details too, in each statement's currency.
    const std::string cert = path("zertifikat.pdf");
    certificate::build_integrity_certificates(c.statements, optional_all(c.verifications), cert,
                                              "de");
    const std::string de_cert = flowing(testing::pdf_text(cert));
    EXPECT_NE(de_cert.find("5.000,00 EUR → 1.190,10 EUR"), std::string::npos) << de_cert;
    EXPECT_NE(de_cert.find("800,00 $ → 1.961,90 $"), std::string::npos);
    // The raw form without separators would show that an amount had reached the page without being
    // formatted for the language.
    EXPECT_EQ(de_cert.find("5000.00"), std::string::npos);
}

TEST_F(CourtReading, ACurrencyPrintedAfterTheAmountStandsThereInEveryEnglishReport) {
    const CourtCase c;
    Statement s = c.statements[3];
    // The dollar account is relabelled as a euro account whose symbol follows the amount. The
    // figures stay the same, so only the placing of the symbol is under test, although the reports
    // are in English.
    s.currency_symbol = "\u20ac";
    s.currency_position = "suffix";
    forensic::ForensicReportInput f;
    f.statements = {s};
    f.verifications = {c.verifications[3]};
    f.verifications[0].is_clean = false;
    f.verifications[0].discrepancy_count = 1;
    f.verifications[0].discrepancies = {
        testing::discrepancy(s.transactions[1].id, 1, "warning", "-18.00")};
    f.output_path = path("forensic.pdf");
    forensic::build_forensic_report_pdf(f);
    advisor::AdvisorReportInput a;
    a.statements = {s};
    a.output_path = path("advisor.pdf");
    advisor::build_advisor_report_pdf(a);
    const std::string cert = path("certificate.pdf");
    // The certificate and the expenses report are given no language and so use their English
    // default, like the two reports above.
    certificate::build_integrity_certificates({s}, optional_all({c.verifications[3]}), cert);
    const std::string expenses = path("expenses.pdf");
    expenses::build_expenses_report_pdf({s}, expenses);
    // Each figure after its label: texts that read alike in both orders are not asked.
    const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
        {f.output_path, {"Total inflows 1,500.00 \u20ac", "-18.00 \u20ac"}},
        {a.output_path, {"Income (avg/month): 1,500.00 \u20ac", "Total received 1,500.00 \u20ac"}},
        {expenses, {"Housing 320.10 \u20ac"}},
        {cert, {"800.00 \u20ac \u2192 1,961.90 \u20ac"}},
    };
    for (const auto& [file, texts] : expected) {
        const std::string text = flowing(testing::pdf_text(file));
        for (const std::string& t : texts)
            EXPECT_NE(text.find(t), std::string::npos) << file << ": " << t << "\n" << text;
        // A minus directly before the symbol would mean that a negative amount still had its
        // symbol in front.
        EXPECT_EQ(text.find("-\u20ac"), std::string::npos) << file;
    }
}

TEST_F(CourtReading, TheExpensesSubLineNamesItsCurrency) {
    const CourtCase c;
    const std::string one = path("one.pdf"), many = path("many.pdf");
    expenses::build_expenses_report_pdf({c.statements[3]}, one);
    expenses::build_expenses_report_pdf(c.euro_statements(), many);
    // The label followed directly by the separator would mean that the currency is missing between
    // them. Both an ordinary and a no-break space are tried, because flowing keeps the latter.
    for (const auto& file : {one, many}) {
        const std::string text = flowing(testing::pdf_text(file));
        EXPECT_EQ(text.find("currency ·"), std::string::npos) << text;
        EXPECT_EQ(text.find("currency\u00A0·"), std::string::npos) << text;
    }
    EXPECT_NE(flowing(testing::pdf_text(one)).find("currency $"), std::string::npos);
    EXPECT_NE(flowing(testing::pdf_text(many)).find("currency EUR"), std::string::npos);
}

// The solid navy area of one rendered page: the longest navy run of a row and the number of
// rows holding such a run (text strokes never make one that long).
struct Area {
    // Both stay zero when no row has a long enough run, and also when the page could not be
    // rendered.
    int width = 0, rows = 0;
};
Area navy_area(const std::string& pdf, int page, const std::string& dir) {
    constexpr int kSolidRun = 30;
    const std::string stem = dir + "/page";
    // At 30 dots per inch the image is small and one inch is 30 pixels, the length a run needs to
    // count. With -singlefile the output is named page.ppm without a page number, which is the
    // name opened below.
    run_command({"pdftoppm", "-r", "30", "-f", std::to_string(page), "-l", std::to_string(page),
                 "-singlefile", pdf, stem});
    std::ifstream f(stem + ".ppm", std::ios::binary);
    std::string magic;
    int w = 0, h = 0, maxval = 0;
    f >> magic >> w >> h >> maxval;
    // Exactly one whitespace byte separates the header from the pixels. Leaving it in would shift
    // each colour channel by one byte.
    f.get();
    // Pixels are stored row by row with three bytes each, so pixel (x, y) starts at (y × w + x) ×
    // 3. If the file did not open, w and h are still zero, the buffer is empty and the loops do
    // not run.
    std::string rgb(static_cast<size_t>(w) * static_cast<size_t>(h) * 3, '\0');
    f.read(rgb.data(), static_cast<std::streamsize>(rgb.size()));
    auto navy = [&](int x, int y) {
        const size_t i =
            (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 3;
        // Each channel may be off by 12 from 1E3A5F to allow for smoothing in the render. The cast
        // matters because char may be signed, and bytes above 127 would then be negative.
        return std::abs(static_cast<unsigned char>(rgb[i]) - 0x1E) <= 12 &&
               std::abs(static_cast<unsigned char>(rgb[i + 1]) - 0x3A) <= 12 &&
               std::abs(static_cast<unsigned char>(rgb[i + 2]) - 0x5F) <= 12;
    };
    Area a;
    for (int y = 0; y < h; ++y) {
        int run = 0, longest = 0;
        for (int x = 0; x < w; ++x) {
            // Any pixel of another colour ends the run, so separate navy pieces on one row are
            // never added together.
            run = navy(x, y) ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        if (longest < kSolidRun) continue;
        ++a.rows;
        a.width = std::max(a.width, longest);
    }
    return a;
}

TEST_F(CourtReading, TheCashFlowDiagramStandsUprightUnderItsTitle) {
    const CourtCase c;
    auto in = forensic_input(c, path("forensic.pdf"));
    // A wide diagram: its navy half is 600 × 150 pixels.
    in.sankey_image = "data:image/png;base64," + base64_encode(testing::real_png(1200, 150));
    forensic::build_forensic_report_pdf(in);
    // The page is looked for by its title, so the test does not depend on how many pages come
    // before the diagram.
    const int pages = std::stoi(testing::pdf_info(in.output_path).at("Pages"));
    int page = 0;
    // The loop ends at the first page with the title, because a page number other than zero makes
    // the condition false.
    for (int p = 1; p <= pages && !page; ++p)
        if (testing::pdf_text(in.output_path, p).find("Cash-flow diagram") != std::string::npos)
            page = p;
    ASSERT_GT(page, 0) << "the diagram has a title";
    const Area a = navy_area(in.output_path, page, dir_);
    // Without this, a page with no navy area would be reported below as badly proportioned and not
    // as lacking the image.
    ASSERT_GT(a.rows, 0);
    // The navy half is four times as wide as it is high, and asking for more than three leaves
    // room for rounding at the low resolution. Turned on its side it would be four times as high
    // as wide and fail clearly.
    EXPECT_GT(a.width, 3 * a.rows) << "drawn upright, as wide as it is";
}

}  // namespace
}  // namespace kestrova::reports
