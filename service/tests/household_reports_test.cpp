// One household case through the advisor, expenses and forensic reports: every edition's
// totals are the sums over the case's own transactions, to the cent, and the routes refuse a
// request without statements with their own codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "core/money_format.h"
#include "household_case.h"
#include "services/reports/advisor/advisor_context.h"
#include "services/reports/advisor/advisor_report.h"
#include "services/reports/expenses/expenses_aggregate.h"
#include "services/reports/expenses/expenses_report.h"
#include "services/reports/forensic/forensic_context.h"
#include "services/reports/forensic/forensic_report.h"
#include "support/report_readers.h"
#include "support/service_client.h"

namespace kestrova::reports {
namespace {

using testing::add;
using testing::household_txn;

// The household's joint year plus a second account with awkward cents.
std::vector<Statement> household() {
    // Twelve joint statements of 1,000.00 in and 875.00 out give 12,000.00 and 10,500.00; the four
    // savings lines below bring these to 12,250.13 and 10,520.06. The tests write those totals out
    // as literals, so a change to an amount here or in HouseholdCase must be carried over to them.
    auto statements = testing::HouseholdCase().statements;
    Statement s = testing::statement("savings.pdf", "ASN", "2024-02-01", "2024-03-31", "0", "0");
    s.id = "savings";
    s.account_number = "NL12ASNB0123456789";
    s.account_number_masked = "NL12****6789";
    s.account_holder = "Sanne Visser";
    s.currency_symbol = "EUR";
    // Both months of this account also occur in the joint year, so February's income comes from
    // two accounts: 1,000.00 + 250.13.
    add(s, household_txn("s1", "2024-02-03", "250.13", "Rente", "Income"));
    add(s, household_txn("s2", "2024-02-04", "-0.07", "Fee", "Financial Services"));
    // The empty category is deliberate: a report that dropped uncategorised debits would come to
    // 10,500.07 by category instead of 10,520.06.
    add(s, household_txn("s3", "2024-03-09", "-19.99", "Gift", ""));
    // A zero amount is neither income nor expense and must leave every total as it is.
    add(s, household_txn("s4", "2024-03-10", "0.00", "Nil", ""));
    statements.push_back(s);
    return statements;
}

// Sums the transactions independently first, then holds each report's aggregate against those
// sums, so an error shared by all reports still shows.
TEST(HouseholdReports, TotalsAgreeAcrossReports) {
    const auto statements = household();
    Decimal credits, debits;
    for (const auto& s : statements)
        for (const auto& t : s.transactions) {
            // Credits and debits are both kept as positive figures, which is why savings below is
            // credits - debits; a zero amount passes both conditions by.
            if (t.amount.is_positive()) credits += t.amount;
            if (t.amount.is_negative()) debits += t.amount.abs();
        }
    ASSERT_EQ(credits, Decimal::from_string("12250.13"));
    ASSERT_EQ(debits, Decimal::from_string("10520.06"));

    const auto adv = advisor::aggregate(statements, {});
    EXPECT_EQ(adv.total_income, credits);
    EXPECT_EQ(adv.total_expense, debits);
    EXPECT_EQ(adv.total_savings, credits - debits);
    // The breakdowns are added up again because a grand total can be right while a month or a
    // category has lost a line or counted it twice.
    Decimal months_income, months_expense, categories;
    for (const auto& m : adv.monthly_rows) {
        months_income += m.income;
        months_expense += m.expense;
    }
    for (const auto& [name, total] : adv.cat_sorted)
        categories += total;
    EXPECT_EQ(months_income, credits);
    EXPECT_EQ(months_expense, debits);
    EXPECT_EQ(categories, debits);

    const auto exp = expenses::aggregate_expenses(statements);
    // Thirteen statements must fold into two accounts: the twelve joint months form one, the
    // savings statement the other. It is an ASSERT because the sums per account below rest on that
    // grouping.
    ASSERT_EQ(exp.accounts.size(), 2u);
    EXPECT_EQ(exp.combined.total_expenses, debits);
    EXPECT_EQ(exp.combined.total_income, credits);
    EXPECT_EQ(exp.combined.net, adv.total_savings);
    Decimal by_account, by_category, by_year;
    for (const auto& a : exp.accounts)
        by_account += a.total_expenses;
    for (const auto& [key, total] : exp.combined.categories)
        by_category += total;
    for (const auto& [year, flow] : exp.combined.years)
        by_year += flow.exp;
    EXPECT_EQ(by_account, debits);
    EXPECT_EQ(by_category, debits);
    EXPECT_EQ(by_year, debits);

    // Compared with the other reports' totals rather than with the sums above; those totals were
    // already tied to credits and debits, so a mismatch here points to the forensic side.
    const auto forensic_ctx = forensic::aggregate(statements, {}, std::nullopt, {});
    EXPECT_EQ(forensic_ctx.total_credits, adv.total_income);
    EXPECT_EQ(forensic_ctx.total_debits, exp.combined.total_expenses);
    EXPECT_EQ(forensic_ctx.net_flow, exp.combined.net);
}

// Looks for the totals in the text of the finished PDFs, which also covers formatting: currency
// code, thousands comma and two decimals.
TEST(HouseholdReports, PrintedTotalsAgreeAcrossPdfs) {
    testing::TempHome home;
    const std::string dir = testing::make_temp_dir("kestrova-household-");
    const auto statements = household();

    advisor::AdvisorReportInput adv;
    adv.statements = statements;
    adv.output_path = dir + "/advisor.pdf";
    advisor::build_advisor_report_pdf(adv);
    forensic::ForensicReportInput fr;
    fr.statements = statements;
    fr.output_path = dir + "/forensic.pdf";
    forensic::build_forensic_report_pdf(fr);
    expenses::build_expenses_report_pdf(statements, dir + "/expenses.pdf");

    const auto advisor_text = testing::pdf_text(adv.output_path);
    const auto forensic_text = testing::pdf_text(fr.output_path);
    const auto expenses_text = testing::pdf_text(dir + "/expenses.pdf");
    for (const char* figure : {"EUR 12,250.13", "EUR 10,520.06"}) {
        EXPECT_NE(advisor_text.find(figure), std::string::npos) << figure;
        EXPECT_NE(forensic_text.find(figure), std::string::npos) << figure;
        EXPECT_NE(expenses_text.find(figure), std::string::npos) << figure;
    }
    // 12,250.13 - 10,520.06 = 1,730.07, which the advisor report prints as savings and the
    // expenses report as net.
    EXPECT_NE(advisor_text.find("EUR 1,730.07"), std::string::npos);   // savings
    EXPECT_NE(expenses_text.find("EUR 1,730.07"), std::string::npos);  // net
    std::filesystem::remove_all(dir);
}

TEST(HouseholdReports, ExpensesInThreeLanguages) {
    testing::TempHome home;
    const std::string dir = testing::make_temp_dir("kestrova-household-");
    const auto statements = household();
    // The name of the first sheet is the translated part; the account sheets are named alike in
    // all three languages.
    const std::vector<std::pair<std::string, std::string>> overview = {
        {"en", "Overview"}, {"nl", "Overzicht"}, {"de", "Übersicht"}};
    for (const auto& [lang, first] : overview) {
        const std::string xlsx = dir + "/expenses-" + lang + ".xlsx";
        const std::string pdf = dir + "/expenses-" + lang + ".pdf";
        expenses::build_expenses_report(statements, xlsx, lang);
        expenses::build_expenses_report_pdf(statements, pdf, lang);
        std::vector<std::string> names;
        // Sheet order counts, as the vectors are compared element by element. The joint name fills
        // all 28 characters and so ends in NL91430; the dot is one character though two bytes in
        // UTF-8, so a cut by bytes would come out one shorter. The savings name has 23 and only
        // loses its asterisks.
        for (const auto& [name, rows] : testing::libreoffice_sheets(xlsx))
            names.push_back(name);
        // Account sheets are named from the label, "*" removed and cut to 28 characters.
        EXPECT_EQ(names, (std::vector<std::string>{first, "Sanne & Tom Visser · NL91430",
                                                   "Sanne Visser · NL126789"}))
            << lang;
        std::string check;
        EXPECT_TRUE(testing::qpdf_check(pdf, &check)) << lang << check;
        for (const auto& font : testing::pdf_fonts(pdf))
            EXPECT_TRUE(font.embedded) << lang << " " << font.name;
        EXPECT_EQ(testing::pdf_info(pdf).at("Title"), expenses::tr("title", lang));
        // The charts are drawn, not pasted: the document holds no images.
        const auto images = testing::run_command({"pdfimages", "-list", pdf}).output;
        // pdfimages -list prints two heading lines even when it finds nothing, and one more line
        // for each image, so exactly two newlines mean no images. Empty output from a failed
        // command would not pass either.
        EXPECT_EQ(std::count(images.begin(), images.end(), '\n'), 2) << images;
    }
    std::filesystem::remove_all(dir);
}

// Sends each route an empty case and then a full one to the same output path, so the only reason
// for the refusal is the missing statements.
TEST(HouseholdReports, RoutesRefuseAnEmptyCaseAndTakeAFullOne) {
    testing::SidecarProcess sidecar;
    testing::ServiceClient client(sidecar);
    const std::string dir = testing::make_temp_dir("kestrova-household-route-");
    struct RouteCase {
        const char* path;
        const char* file;
        const char* code;
        const char* error;
    };
    const std::vector<RouteCase> routes = {
        {"/export/advisor-report", "/a.xlsx", "ADVISOR_REPORT_ERROR",
         "No statements supplied for advisor report."},
        {"/export/advisor-report-pdf", "/a.pdf", "ADVISOR_PDF_ERROR",
         "No statements supplied for advisor PDF."},
        {"/export/expenses-report", "/e.xlsx", "EXPENSES_REPORT_ERROR",
         "No statements supplied for the expenses report."},
        {"/export/expenses-report-pdf", "/e.pdf", "EXPENSES_PDF_ERROR",
         "No statements supplied for the expenses report."},
    };
    for (const auto& r : routes) {
        const Json body = {{"statements", Json::array()},
                           {"verifications", Json::array()},
                           {"output_path", dir + r.file}};
        testing::Reply res = client.post(r.path, body);
        ASSERT_TRUE(res) << r.path;
        EXPECT_EQ(res.status, 500) << r.path;
        EXPECT_EQ(res.body["success"], false);
        EXPECT_EQ(res.body["error_code"], r.code);
        EXPECT_EQ(res.body["error"], r.error);
    }
    // Refused requests must leave no file behind. This has to stand before the second loop, which
    // writes its reports into the same directory.
    EXPECT_TRUE(std::filesystem::is_empty(dir));

    const Json statements = to_json(household());
    for (const auto& r : routes) {
        // All four routes take the same body, with the language and the savings goal in it, and
        // each must accept it.
        const Json body = {{"statements", statements},
                           {"verifications", Json::array()},
                           {"output_path", dir + r.file},
                           {"language", "de"},
                           {"savings_goal_annual", 2000}};
        testing::Reply res = client.post(r.path, body);
        ASSERT_TRUE(res) << r.path;
        EXPECT_EQ(res.status, 200) << r.path << res.text;
        EXPECT_EQ(res.body["path"], dir + r.file);
    }
    // Only the two PDFs are opened for a structural check; the workbooks are covered here by
    // status and returned path alone.
    EXPECT_TRUE(testing::qpdf_check(dir + "/a.pdf"));
    EXPECT_TRUE(testing::qpdf_check(dir + "/e.pdf"));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kestrova::reports
