// Period reports: labels, balances, totals and their order, flagged lines, source lines and the
// month-by-month breakdown.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "case_builder.h"
#include "services/reports/period_reports.h"

using namespace kestrova;
using namespace kestrova::reports;
using namespace kestrova::testcase;

namespace {

// Builds statements by hand, turns them into monthly, yearly and multi-year reports, and compares
// labels, balances, totals and their order with figures worked out beforehand. The dates and sums
// in the reports come from the transactions, while the balances come from the statements that hold
// those transactions, so the fixtures let the two disagree on purpose. Amounts are exact decimals
// and are compared as values or as text. The environment is registered while globals are
// initialised, so GoogleTest sets it up before the first test runs; GoogleTest also owns it, hence
// the bare new.
const auto* const kHome = ::testing::AddGlobalTestEnvironment(new PrivateHome);

// Pads to the two digits an ISO date needs: 3 gives "03" and 12 gives "12". The callers here pass
// months 1 to 12.
std::string two(int n) {
    return (n < 10 ? "0" : "") + std::to_string(n);
}

// Twelve monthly statements of 2024; month m opens at m*100 and closes at m*100 + 50.
std::vector<Statement> monthly_2024() {
    std::vector<Statement> st;
    for (int m = 1; m <= 12; ++m) {
        // The 10th and the 28th exist in every month, so the same days serve all twelve statements
        // without any month-length logic.
        const std::string ym = "2024-" + two(m);
        Statement s = statement("s" + two(m), kIng, ym + "-01", ym + "-28",
                                {txn("t" + two(m), ym + "-10", "-10.00")});
        // The balances deliberately do not follow from the line: March goes from 300 to 350
        // although its only transaction is -10.00. A report that calculated its closing balance
        // from the lines would therefore fail the tests.
        s.opening_balance = Decimal(int64_t{m} * 100);
        s.closing_balance = Decimal(int64_t{m} * 100 + 50);
        st.push_back(s);
    }
    return st;
}

// Returns the keys in the map's own iteration order, so comparing the result with a vector checks
// the order of the totals as well as which keys are there.
std::vector<std::string> keys(const TextMap<std::string>& m) {
    std::vector<std::string> k;
    for (const auto& [key, value] : m)
        k.push_back(key);
    return k;
}

TEST(PeriodLabels, DutchMonthsAndYearSpans) {
    EXPECT_EQ(nl_month_label(2024, 1), "Januari 2024");
    EXPECT_EQ(nl_month_label(2024, 3), "Maart 2024");
    EXPECT_EQ(nl_month_label(2023, 12), "December 2023");
    EXPECT_EQ(year_span_label(2024, 2024), "2024");
    EXPECT_EQ(year_span_label(2022, 2024), "2022\u20132024");

    // With no statements, or with one that has no transactions, there is no dated line to take a
    // year from, so the label falls back to the general text. The statement's own January 2024
    // period is not used for it.
    EXPECT_EQ(multi_year_report({}).period_label, "Volledig overzicht");
    EXPECT_EQ(multi_year_report({statement("e", kIng, "2024-01-01", "2024-01-31")}).period_label,
              "Volledig overzicht");
    EXPECT_EQ(multi_year_report(monthly_2024()).period_label, "2024");
    // No statement covers 2023, yet the label still runs from the first year to the last. The
    // separator is an en dash, not a hyphen.
    std::vector<Statement> spread = {
        statement("a", kIng, "2022-01-01", "2022-12-31", {txn("a", "2022-05-01", "-1")}),
        statement("b", kIng, "2024-01-01", "2024-12-31", {txn("b", "2024-05-01", "-1")})};
    EXPECT_EQ(multi_year_report(spread).period_label, "2022\u20132024");
}

TEST(PeriodReport, BalancesComeFromTheStatementsHoldingThePeriod) {
    const PeriodReport march = monthly_report(monthly_2024(), 2024, 3);
    EXPECT_EQ(march.period_label, "Maart 2024");
    EXPECT_EQ(march.opening_balance, Decimal(300));
    EXPECT_EQ(march.closing_balance, Decimal(350));
    EXPECT_EQ(march.transaction_count, 1);
    // The period starts at the first transaction, 10 March, and not at the first of the month,
    // where the statement starts.
    EXPECT_EQ(march.period_start, day("2024-03-10"));

    const PeriodReport year = yearly_report(monthly_2024(), 2024);
    // All twelve statements belong to one account, so nothing is summed: the year opens with
    // January's 1 * 100 and closes with December's 12 * 100 + 50.
    EXPECT_EQ(year.opening_balance, Decimal(100));
    EXPECT_EQ(year.closing_balance, Decimal(1250));
    EXPECT_EQ(year.monthly_breakdown.size(), 12u);
}

// Takes the statement by value, so the caller's object stays as it was. The amounts come in as
// text to keep cents such as 1000.05 exact.
Statement with_balances(Statement s, const std::string& opening, const std::string& closing) {
    s.opening_balance = Decimal::from_string(opening);
    s.closing_balance = Decimal::from_string(closing);
    return s;
}

// Each account opens at its earliest statement and closes at its latest, whatever order the
// statements come in; the report's balances are the sums over the accounts.
TEST(PeriodReport, BalancesAreSummedOverAccounts) {
    const Statement ing_jan = with_balances(
        statement("ij", kIng, "2024-01-01", "2024-01-31", {txn("ij", "2024-01-10", "-1.00")}),
        "100.10", "150.00");
    const Statement ing_feb = with_balances(
        statement("if", kIng, "2024-02-01", "2024-02-29", {txn("if", "2024-02-10", "-1.00")}),
        "150.00", "300.25");
    // This period runs to 14 February, but its only transaction is dated 20 January. The February
    // case below relies on that difference.
    const Statement abn_jan = with_balances(
        statement("aj", kAbn, "2024-01-15", "2024-02-14", {txn("aj", "2024-01-20", "-1.00")}),
        "1000.05", "900.00");
    const Statement abn_feb = with_balances(
        statement("af", kAbn, "2024-02-15", "2024-03-14", {txn("af", "2024-02-20", "-1.00")}),
        "900.00", "2000.01");
    // This statement and the next serve only the March case. Their small balances make it easy to
    // see which ones went into a sum: 7 + 1 = 8 at the opening and 8 + 2 = 10 at the closing.
    const Statement late = with_balances(
        statement("late", kAbn, "2024-03-15", "2024-04-14", {txn("l", "2024-03-20", "-1.00")}), "7",
        "8");
    const Statement early = with_balances(
        statement("early", kIng, "2024-03-01", "2024-03-31", {txn("e", "2024-03-05", "-1.00")}),
        "1", "2");
    struct Case {
        const char* what;
        std::vector<Statement> statements;
        // Left empty, the case runs the yearly report; with a value, it runs the monthly report
        // for that month.
        std::optional<int> month;
        const char* opening;
        const char* closing;
    };
    // For the whole year the opening is 100.10 + 1000.05 = 1100.15 and the closing 300.25 +
    // 2000.01 = 2300.26, in whatever order the statements are listed. February opens at 150.00 +
    // 900.00 = 1050.00: the ABN statement that begins in January overlaps the month but has no
    // line in it, so its 1000.05 stays out.
    const std::vector<Case> cases = {
        {"two accounts, interleaved periods",
         {ing_jan, abn_jan, ing_feb, abn_feb},
         {},
         "1100.15",
         "2300.26"},
        {"two accounts, listed newest first",
         {abn_feb, ing_feb, abn_jan, ing_jan},
         {},
         "1100.15",
         "2300.26"},
        {"two accounts in one month, the later-starting listed first", {late, early}, 3, "8", "10"},
        {"one account, listed newest first", {ing_feb, ing_jan}, {}, "100.10", "300.25"},
        {"February: the statements holding its lines",
         {ing_jan, abn_jan, ing_feb, abn_feb},
         2,
         "1050.00",
         "2300.26"},
    };
    for (const Case& c : cases) {
        const PeriodReport r = c.month ? monthly_report(c.statements, 2024, *c.month)
                                       : yearly_report(c.statements, 2024);
        EXPECT_EQ(r.opening_balance, Decimal::from_string(c.opening))
            << c.what << ": opening " << r.opening_balance.to_string();
        EXPECT_EQ(r.closing_balance, Decimal::from_string(c.closing))
            << c.what << ": closing " << r.closing_balance.to_string();
    }
}

TEST(PeriodReport, YearWithoutTransactionsIsTheEmptyReport) {
    const PeriodReport r = yearly_report(monthly_2024(), 2023);
    EXPECT_EQ(r.period_label, "2023");
    // With no line to date the period, both ends fall back to today's local date.
    EXPECT_EQ(r.period_start, Date::today_local());
    EXPECT_EQ(r.period_end, Date::today_local());
    EXPECT_EQ(r.transaction_count, 0);
    EXPECT_TRUE(r.category_totals.empty());
    EXPECT_TRUE(r.monthly_breakdown.empty());
    EXPECT_TRUE(r.account_holder.empty());
    // An empty total is written as the text "0", without decimals.
    EXPECT_EQ(to_json(r)["total_debit"], "0");
}

TEST(PeriodReport, TotalsOrderFlagsAndZeroAmounts) {
    Transaction flagged_credit = txn("fc", "2024-05-03", "40.00");
    // There are two separate flag lists on a transaction. This one carries only a forensic flag
    // and the zero amount below only an ordinary one, and either is enough to count as flagged.
    flagged_credit.forensic_flags = {"LARGE_CASH_WITHDRAWAL"};
    Transaction zero = txn("z", "2024-05-31", "0.00");
    zero.flags = {TransactionFlag{"balance_discrepancy", "low", "x"}};
    Transaction card = spend("c2", "2024-05-04", "-0.20", "Food", "Groceries");
    card.payment_method = "card";
    std::vector<Statement> st = {
        statement("may", kIng, "2024-05-01", "2024-05-31",
                  {spend("u1", "2024-05-02", "-500.00", std::nullopt, std::string("Misc")),
                   spend("c1", "2024-05-02", "-0.10", "Food", "Groceries"), card,
                   spend("h1", "2024-05-05", "-0.30", "Housing"),
                   spend("t1", "2024-05-06", "-0.30", "Travel"), flagged_credit, zero})};
    // Clearing the holder here leaves the "other" statement as the only source for it. That one
    // has no transactions and lies in 2023, outside the month reported.
    st[0].account_holder = std::nullopt;
    st.push_back(statement("other", {"ING", "", "NL91****9999", "Second Holder"}, "2023-01-01",
                           "2023-01-31"));

    const PeriodReport r = monthly_report(st, 2024, 5);
    // Debits are 500.00 + 0.10 + 0.20 + 0.30 + 0.30 = 500.90, shown without a sign; the net flow
    // is 40.00 - 500.90.
    EXPECT_EQ(r.total_debit.to_string(), "500.90");
    EXPECT_EQ(r.total_credit.to_string(), "40.00");
    EXPECT_EQ(r.net_flow.to_string(), "-460.90");
    // Named categories by amount, ties first-seen, then the uncategorised sum however large.
    EXPECT_EQ(keys(r.category_totals),
              (std::vector<std::string>{"Food", "Housing", "Travel", "Uncategorised"}));
    // 0.10 + 0.20 must equal Housing's and Travel's 0.30 exactly, or the three would not tie. The
    // uncategorised sum stays at 500.00, so the 40.00 credit, which has no category either, is not
    // part of it.
    EXPECT_EQ(*r.category_totals.find("Food"), "0.30");
    EXPECT_EQ(*r.category_totals.find("Uncategorised"), "500.00");
    // Subcategories are ordered by amount alone, so the uncategorised one comes first here.
    // Housing and Travel have no subcategory and add no entry.
    EXPECT_EQ(keys(r.subcategory_totals),
              (std::vector<std::string>{"Uncategorised / Misc", "Food / Groceries"}));
    EXPECT_EQ(*r.payment_method_totals.find("card"), "0.20");
    EXPECT_EQ(r.flagged_transaction_ids, (std::vector<std::string>{"fc", "z"}));
    EXPECT_EQ(r.flagged_count, 2);
    EXPECT_EQ(r.transaction_count, 7);
    EXPECT_EQ(r.period_end, day("2024-05-31"));  // the zero amount still dates the period
    // Holder and number come from any statement of the request.
    EXPECT_EQ(r.account_holder, "Second Holder");
    // This is not the number ending in 9999 of the statement that supplied the holder, so the two
    // fields are looked up independently.
    EXPECT_EQ(r.account_number, "NL91****4567");

    ASSERT_EQ(r.monthly_breakdown.size(), 1u);
    const MonthSummary& m = r.monthly_breakdown[0];
    EXPECT_EQ(m.label, "Mei 2024");
    // In a month's summary the uncategorised sum takes its place by amount.
    EXPECT_EQ(keys(m.category_totals),
              (std::vector<std::string>{"Uncategorised", "Food", "Housing", "Travel"}));
    EXPECT_EQ(m.flagged_count, 2);
    EXPECT_EQ(m.net_flow.to_string(), "-460.90");
}

TEST(PeriodReport, SourceLines) {
    struct Case {
        const char* format;
        double confidence;
        const char* line;
    };
    // The format name is split at its underscores and each word capitalised. The confidences sit
    // on awkward values: 0.995 must show 99% and not 100%, while 0.29 times 100 falls just below
    // 29 in binary floating point, so simply cutting off the product would show 28%.
    const Case cases[] = {
        {"pdf_digital", 0.995, "s.pdf \u2014 Pdf Digital \u2014 confidence 99%"},
        {"pdf_scanned_single", 0.29, "s.pdf \u2014 Pdf Scanned Single \u2014 confidence 29%"},
        {"csv", 1.0, "s.pdf \u2014 Csv \u2014 confidence 100%"},
    };
    for (const Case& c : cases) {
        Statement s =
            statement("s", kIng, "2024-01-01", "2024-01-31", {txn("a", "2024-01-02", "-1")});
        s.source_format = c.format;
        s.parse_confidence = c.confidence;
        EXPECT_EQ(multi_year_report({s}).source_files, std::vector<std::string>{c.line});
    }
    // Statements without a line in the period contribute no source line.
    EXPECT_EQ(monthly_report(monthly_2024(), 2024, 2).source_files.size(), 1u);
}

TEST(AvailablePeriods, YearsAndMonthsWithTransactions) {
    std::vector<Statement> st = {
        statement("a", kIng, "2023-01-01", "2023-03-31",
                  {txn("1", "2023-03-10", "-1"), txn("2", "2023-01-05", "-1")}),
        statement("b", kIng, "2021-06-01", "2021-06-30", {txn("3", "2021-06-10", "-1")})};
    // The years come out ascending although the 2023 statement is listed first, and 2022 is not
    // filled in between them.
    EXPECT_EQ(available_years(st), (std::vector<int>{2021, 2023}));
    // Months follow the transaction dates, not the statement's period: it spans January to March,
    // but February has no line and is left out. The result is sorted although the March line comes
    // first.
    const auto months = available_months(st, 2023);
    ASSERT_EQ(months.size(), 2u);
    EXPECT_EQ(months[0], (std::pair<int, std::string>{1, "Januari 2023"}));
    EXPECT_EQ(months[1], (std::pair<int, std::string>{3, "Maart 2023"}));
    EXPECT_TRUE(available_months(st, 2022).empty());
}

}  // namespace
