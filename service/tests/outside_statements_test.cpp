// Statements with the habits of other producers, read against their truth files: every row's
// date, description and amount, the header figures, and the readers underneath where a fault
// lived (the amount reader's printed signs, the calendar test of a day-month pair).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "engine_fakes.h"
#include "pdf_fixtures.h"
#include "services/forensics/signatures/pdf_signatures.h"
#include "services/ingestion/cascade/extraction_cascade.h"
#include "services/ingestion/harvesters/header_grid.h"
#include "services/ingestion/harvesters/summary_figures.h"
#include "services/ingestion/normaliser/balance_verifier.h"
#include "services/ingestion/normaliser/normaliser.h"
#include "services/ingestion/parse_service.h"

namespace kestrova::ingestion {
namespace {

using testing::fixture;

std::string text(const std::optional<Decimal>& d) {
    return d ? d->to_string() : "none";
}

std::string truth_text(const Json& v) {
    return v.is_null() ? "none" : Decimal::from_string(v.get<std::string>()).to_string();
}

void expect_rows(const Statement& st, const std::string& name) {
    const auto truth = testing::truth(name);
    const auto& want = truth["transactions"];
    ASSERT_EQ(st.transactions.size(), want.size()) << name;
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(name + " row " + std::to_string(i));
        EXPECT_EQ(st.transactions[i].date.to_string(), want[i]["date"].get<std::string>());
        EXPECT_EQ(st.transactions[i].description, want[i]["description"].get<std::string>());
        EXPECT_EQ(st.transactions[i].amount.to_string(), truth_text(want[i]["amount"]));
    }
}

void expect_figures(const std::string& name) {
    const auto truth = testing::truth(name);
    const auto& want = truth["summary_figures"];
    StatementText doc(fixture(name));
    const SummaryFigures got = discover_metadata(header_grid(doc));
    EXPECT_EQ(text(got.opening_balance), truth_text(want["opening_balance"])) << name;
    EXPECT_EQ(text(got.closing_balance), truth_text(want["closing_balance"])) << name;
    EXPECT_EQ(text(got.total_credits), truth_text(want["total_credits"])) << name;
    EXPECT_EQ(text(got.total_debits), truth_text(want["total_debits"])) << name;
}

Statement parse_with_engine(const std::string& name) {
    static testing::FakeModel no_answers;
    CascadeTrace trace;
    Statement st = parse_pdf(fixture(name), default_engines(no_answers), &trace);
    EXPECT_EQ(trace.strategy, "printed_totals") << name;
    return st;
}

// The column-first engine: a description printed right after the date keeps its first word,
// a sort code shaped like a date does not end the last page's rows, a table whose column
// header stands below a summary and a sidebar's prose starts at that header, and descriptions
// printed after the amounts are read while a totals line and the daily balances under it
// stay out of the columns.
TEST(OutsideStatements, ColumnFirstRowsKeepEveryWordAndEveryPage) {
    for (const char* name : {"ox_description_after_date", "ox_sort_code", "ox_header_below_sidebar",
                             "ox_description_last"}) {
        const Statement st = parse_with_engine(name);
        expect_rows(st, name);
        EXPECT_EQ(st.closing_balance_calculated, st.closing_balance) << name;
    }
}

// Columns proven by the balance pair: rows printed under their day's first row take its date
// and their words, the balances printed once per day with CR or DR give no row, and an example
// table after an end-of-transactions line gives no row and no column amount.
TEST(OutsideStatements, RowsOfADayAndNoTableAfterTheStatement) {
    const std::string name = "ox_balance_once_per_day";
    static testing::FakeModel no_answers;
    CascadeTrace trace;
    const Statement st = parse_pdf(fixture(name), default_engines(no_answers), &trace);
    EXPECT_EQ(trace.strategy, "column_first");
    expect_rows(st, name);
    EXPECT_EQ(st.closing_balance_calculated, st.closing_balance);
}

// The header figures: amounts shaped like day-month pairs, a balance printed with its minus,
// labels whose next words make them another figure, an activity summary on page 2 below a
// total over accounts (a side of two lines), and a balance pair without totals.
TEST(OutsideStatements, HeaderFiguresAsPrinted) {
    for (const char* name : {"ox_amounts_like_dates", "ox_signs_beside", "ox_renamed_labels",
                             "ox_summary_page_two", "ox_balance_pair"})
        expect_figures(name);
}

// The line harvester: signs printed beside amounts, year-less dates in the statement's year,
// descriptions printed after the amounts, the sign a section heading gives rows of one unsigned
// column, the day above to a row printed without its date; a totals line and a table of daily
// balances are no transactions.
TEST(OutsideStatements, DateAnchoredLinesWithTheirSignsAndYear) {
    for (const char* name : {"ox_signs_beside", "ox_year_less_lines", "ox_description_last",
                             "ox_sections_one_column", "ox_date_once_per_day"}) {
        CascadeTrace trace;
        const Statement st = parse_pdf(fixture(name), CascadeEngines{}, &trace);
        EXPECT_EQ(trace.strategy, "date_anchored") << name;
        expect_rows(st, name);
        const auto truth = testing::truth(name);
        EXPECT_EQ(st.opening_balance.to_string(), truth_text(truth["header"]["opening_balance"]))
            << name;
    }
}

// A month-day date one blank before its amount in the line's text ("1/10 193.00", the
// description blank) is a date and an amount, never the figure 10,193.00.
TEST(OutsideStatements, ADateBesideAnAmountIsNoFigure) {
    const std::string name = "ox_date_beside_amount";
    CascadeTrace trace;
    const Statement st = parse_pdf(fixture(name), CascadeEngines{}, &trace);
    EXPECT_EQ(trace.strategy, "date_anchored");
    const auto want = testing::truth(name)["transactions"];
    ASSERT_EQ(st.transactions.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(st.transactions[i].date.to_string(), want[i]["date"].get<std::string>()) << i;
        EXPECT_EQ(st.transactions[i].amount.to_string(), truth_text(want[i]["amount"])) << i;
    }
}

ParseResponse parse_route(const std::string& name) {
    static testing::FakeModel no_answers;
    ParseRequest req;
    req.file_path = fixture(name).string();
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    ParseResponse r = parse_statement(req, default_engines(no_answers),
                                      forensics::TrustStore{});  // none is signed
    ::testing::internal::GetCapturedStdout();
    ::testing::internal::GetCapturedStderr();
    return r;
}

// A combined statement of two accounts: the first account is read from its own part alone and
// proven by its own balances, and the statement says the other was left out and asks to be
// confirmed. Where the second account's rows net to nothing and no table prints a running
// balance, mixed rows would still reach the first account's closing balance.
TEST(OutsideStatements, TheFirstOfSeveralAccountsIsReadAlone) {
    expect_figures("ox_two_accounts");
    for (const char* name : {"ox_two_accounts", "ox_two_accounts_netting"}) {
        SCOPED_TRACE(name);
        const ParseResponse r = parse_route(name);
        ASSERT_TRUE(r.statement) << r.error.value_or("");
        expect_rows(*r.statement, name);
        const auto header = testing::truth(name)["header"];
        EXPECT_EQ(r.statement->opening_balance.to_string(), truth_text(header["opening_balance"]));
        EXPECT_EQ(r.statement->closing_balance.to_string(), truth_text(header["closing_balance"]));
        EXPECT_EQ(r.statement->period_end.to_string(), header["period_end"]);
        ASSERT_TRUE(r.verification);
        EXPECT_FALSE(r.verification->is_clean);
        EXPECT_TRUE(r.verification->requires_manual_confirmation);
        ASSERT_EQ(r.verification->discrepancies.size(), 1u);
        EXPECT_EQ(r.verification->discrepancies[0].description,
                  "This file also holds account \u20265678; it was left out: import it on its own "
                  "or map it.");
    }
}

// A business statement whose accounts print no summary, each table under a heading with its
// number: the current account's rows alone come back (the savings account's table follows it on
// the same page), with the savings account named as left out. Its opening balance is printed
// nowhere, so the statement is not clean.
TEST(OutsideStatements, AccountsToldApartByTheirHeadingsAreNeverMixed) {
    const std::string name = "ox_two_accounts_headed";
    const ParseResponse r = parse_route(name);
    ASSERT_TRUE(r.statement) << r.error.value_or("");
    expect_rows(*r.statement, name);
    ASSERT_TRUE(r.verification);
    EXPECT_FALSE(r.verification->is_clean);
    const auto& found = r.verification->discrepancies;
    EXPECT_TRUE(std::any_of(found.begin(), found.end(), [](const Discrepancy& d) {
        return d.description ==
               "This file also holds account \u20262001; it was left out: import it on its own or "
               "map it.";
    }));
}

// Two monthly statements of one account in one file are never read as one statement: the
// first period is read from its own part and proven by its own summary, the other named as left
// out; where the first period is named again after the second began, the parts are no one run
// and the file is refused naming the periods. Read whole, February's rows would run on from
// January's closing balance to February's.
TEST(OutsideStatements, TwoPeriodsInOneFileAreReadApartOrNamed) {
    const ParseResponse r = parse_route("ox_two_periods");
    ASSERT_TRUE(r.statement) << r.error.value_or("");
    expect_rows(*r.statement, "ox_two_periods");
    const auto header = testing::truth("ox_two_periods")["header"];
    EXPECT_EQ(r.statement->opening_balance.to_string(), truth_text(header["opening_balance"]));
    EXPECT_EQ(r.statement->closing_balance.to_string(), truth_text(header["closing_balance"]));
    ASSERT_TRUE(r.verification);
    EXPECT_FALSE(r.verification->is_clean);
    ASSERT_EQ(r.verification->discrepancies.size(), 1u);
    EXPECT_EQ(r.verification->discrepancies[0].description,
              "This file also holds the statement for 2024-02-01 to 2024-02-29; it was left out: "
              "import it on its own or map it.");

    const ParseResponse named = parse_route("ox_two_periods_named_again");
    EXPECT_FALSE(named.statement);
    EXPECT_EQ(named.error.value_or(""),
              "This file holds 2 statements (2024-01-01 to 2024-01-31, 2024-02-01 to "
              "2024-02-29); import them one at a time or map one.");
    EXPECT_EQ(named.error_code, "RECONCILIATION_UNVERIFIED");
    EXPECT_TRUE(named.manual_mapping_required);
}

// Dates in other producers' forms, each of a date's words drawn as its own word: the whole
// parse reads every row's day and the period, and verifies the statement.
TEST(OutsideStatements, DatesInEveryReadableFormThroughParse) {
    for (const char* name : {"ox_ordinal_dates", "ox_dutch_months", "ox_french_dates",
                             "ox_us_month_day", "ox_day_dot_month", "ox_sort_code"}) {
        SCOPED_TRACE(name);
        const ParseResponse r = parse_route(name);
        ASSERT_TRUE(r.statement) << r.error.value_or("");
        expect_rows(*r.statement, name);
        const auto truth = testing::truth(name);
        EXPECT_EQ(r.statement->period_start.to_string(), truth["header"]["period_start"]);
        EXPECT_EQ(r.statement->period_end.to_string(), truth["header"]["period_end"]);
        ASSERT_TRUE(r.verification);
        EXPECT_TRUE(r.verification->is_clean);
        EXPECT_FALSE(r.verification->requires_manual_confirmation);
    }
}

// A fee printed with no date of its own: the row is kept with the date it was given, but the
// statement is not clean, the finding names the row, and the import asks to be confirmed.
TEST(OutsideStatements, ARowWithoutADateIsNeverClean) {
    const ParseResponse r = parse_route("ox_undated_row");
    ASSERT_TRUE(r.statement) << r.error.value_or("");
    ASSERT_TRUE(r.verification);
    const auto want = testing::truth("ox_undated_row")["transactions"];
    const std::vector<Transaction>& got = r.statement->transactions;
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].description, want[i]["description"].get<std::string>()) << i;
        EXPECT_EQ(got[i].amount.to_string(), truth_text(want[i]["amount"])) << i;
    }
    EXPECT_FALSE(r.verification->is_clean);
    EXPECT_TRUE(r.verification->requires_manual_confirmation);
    ASSERT_EQ(r.verification->discrepancies.size(), 1u);
    const Discrepancy& d = r.verification->discrepancies[0];
    EXPECT_EQ(d.transaction_id, got[3].id);
    EXPECT_EQ(d.position, 3);
    EXPECT_NE(d.description.find("Date not read from the statement"), std::string::npos)
        << d.description;
    EXPECT_NE(d.description.find("Kosten betaalpakket"), std::string::npos) << d.description;
    EXPECT_EQ(d.difference.to_string(), "0.00");
    ASSERT_TRUE(got[3].audit_note);
    EXPECT_NE(got[3].audit_note->find("No date was read"), std::string::npos);
    // The read rows carry no note and no finding.
    for (size_t i : {0u, 1u, 2u, 4u})
        EXPECT_FALSE(got[i].audit_note) << i;
}

// A balance printed once per day (CR, or DR when overdrawn) proves the day's rows together: the
// statement whose balances agree is clean, and one day's balance printed with two digits turned
// is a finding on that day's last row, its rows left as printed.
TEST(OutsideStatements, BalancesPrintedOncePerDayProveTheirDay) {
    const ParseResponse agreed = parse_route("ox_balance_once_per_day");
    ASSERT_TRUE(agreed.statement && agreed.verification) << agreed.error.value_or("");
    EXPECT_TRUE(agreed.verification->is_clean);
    EXPECT_FALSE(agreed.statement->balances_synthesised);

    const ParseResponse r = parse_route("ox_balance_misprint");
    ASSERT_TRUE(r.statement && r.verification) << r.error.value_or("");
    expect_rows(*r.statement, "ox_balance_misprint");
    EXPECT_FALSE(r.verification->is_clean);
    ASSERT_FALSE(r.verification->discrepancies.empty());
    const Discrepancy& d = r.verification->discrepancies.front();
    EXPECT_EQ(d.transaction_id, r.statement->transactions[5].id);
    EXPECT_EQ(d.printed_balance.to_string(), "6074.10");
    EXPECT_EQ(d.expected_balance.to_string(), "6047.10");
}

// Every row prints both amount cells, the other side as a zero ("$250.00" beside "-$0.00",
// "$0.00" beside "-$40.00"): the row's amount is the figure that is not zero, with its own sign,
// and each row is proven by the balance printed on its line, whether the line harvester reads
// the rows (the balances alone prove them) or the column engine does (the printed totals prove
// its columns).
TEST(OutsideStatements, AZeroInTheOtherAmountColumnIsNoAmount) {
    const struct {
        const char* name;
        const char* strategy;
    } cases[] = {{"ox_zero_other_column", "date_anchored"},
                 {"ox_zero_other_column_totals", "printed_totals"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CascadeTrace trace;
        static testing::FakeModel no_answers;
        const Statement st = parse_pdf(fixture(c.name), default_engines(no_answers), &trace);
        EXPECT_EQ(trace.strategy, c.strategy);
        expect_rows(st, c.name);
        const ParseResponse r = parse_route(c.name);
        ASSERT_TRUE(r.statement && r.verification) << r.error.value_or("");
        expect_rows(*r.statement, c.name);
        EXPECT_TRUE(r.verification->is_clean);
        EXPECT_FALSE(r.statement->balances_synthesised);
    }
}

// A statement that prints no year: its rows are read, but the year they were given came from
// no page, so the statement is not clean and the finding says so.
TEST(OutsideStatements, AYearNotPrintedIsNeverClean) {
    const ParseResponse r = parse_route("ox_year_nowhere");
    ASSERT_TRUE(r.statement) << r.error.value_or("");
    ASSERT_TRUE(r.verification);
    EXPECT_FALSE(r.verification->is_clean);
    EXPECT_TRUE(r.verification->requires_manual_confirmation);
    const auto& found = r.verification->discrepancies;
    EXPECT_TRUE(std::any_of(found.begin(), found.end(), [](const Discrepancy& d) {
        return d.transaction_id == "year" &&
               d.description.starts_with("Year not printed on the statement");
    }));
}

TEST(DateReader, YearsThePagePrints) {
    const struct {
        const char* text;
        std::set<int> years;
    } cases[] = {
        {"Statement period January 1 to January 31", {}},
        {"1/05 Payroll 2,100.00 Ending balance on 1/31", {}},
        {"Period 01.10.2025 to 31.10.2025", {2025}},
        {"15/01/24 Coffee", {2024}},
        {"14 Dec23 Card payment", {2023}},
        {"March 1 - March 31, 2024", {2024}},
        {"Account 12345678 balance 1234.56", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normaliser::printed_years(c.text), c.years) << c.text;
}

// What the parse route answers for a statement of other producers' habits, against its truth:
// every row, the holder's account number and the period, and a clean verification.
void expect_clean_truth(const std::string& name) {
    SCOPED_TRACE(name);
    const ParseResponse r = parse_route(name);
    ASSERT_TRUE(r.statement) << r.error.value_or("");
    ASSERT_TRUE(r.verification);
    EXPECT_TRUE(r.verification->is_clean);
    const Statement& st = *r.statement;
    expect_rows(st, name);
    const auto h = testing::truth(name)["header"];
    EXPECT_EQ(st.account_number.value_or(""), h["account_number"].get<std::string>());
    EXPECT_EQ(st.period_start.to_string(), h["period_start"].get<std::string>());
    EXPECT_EQ(st.period_end.to_string(), h["period_end"].get<std::string>());
    EXPECT_EQ(st.opening_balance.to_string(), truth_text(h["opening_balance"]));
}

// A printed total beside the table is no column of rows; the holder's account comes from the
// header, never from a counterparty under a row, and a description keeps its last word; a
// blank grouping the thousands is part of the figure; a watermark drawn across the table is
// no part of a description, and a description running on at the top of the next page is; a
// balance brought or carried forward under the columns is no row and its sums no column; a
// footer's small print laid across a row leaves the row its date and words; a table of checks
// printed side by side gives a row per check, and "n item(s) totaling" closes a section; an
// amount set at a slight tilt is its row's.
TEST(OutsideStatements, ReadAsPrintedAndVerified) {
    for (const char* name :
         {"ox_total_above_table", "ox_counterparty_ibans", "ox_counterparty_no_holder",
          "ox_space_thousands", "ox_next_page_watermark", "ox_carried_forward",
          "ox_footer_over_row", "ox_checks_side_by_side", "ox_tilted_figure"})
        expect_clean_truth(name);
}

// A card statement read by the line harvester: the line of figures under the summary's labels
// and the previous balance are no rows, purchases are money out, payments and refunds printed
// "(412.16)", "12.00 CR" or "-50.00" money in, and the rows are proven by what is owed before
// and after them (the balances owed, negative in the account's sense).
TEST(OutsideStatements, CardStatementReadAsWhatIsOwed) {
    const std::string name = "ox_card_lines";
    CascadeTrace trace;
    Statement st = parse_pdf(fixture(name), CascadeEngines{}, &trace);
    EXPECT_EQ(trace.strategy, "date_anchored");
    expect_rows(st, name);
    const auto h = testing::truth(name)["header"];
    EXPECT_EQ(st.opening_balance.to_string(), truth_text(h["opening_balance"]));
    EXPECT_EQ(st.closing_balance.to_string(), truth_text(h["closing_balance"]));
    EXPECT_TRUE(verify_statement(st).is_clean);
    // Whichever strategy reads it, the whole parse proves it the same way.
    expect_clean_truth(name);
}

// A current account whose footer advertises a credit card ("pay your credit card's minimum
// payment online") is no card statement: read as owed, every sign and balance would turn and
// still prove.
TEST(OutsideStatements, CardWordsInANoteMakeNoCardStatement) {
    expect_clean_truth("ox_card_words_in_a_note");
}

// A card statement that prints what is due but not what was owed before its rows proves
// nothing by its balances: it is never clean and asks to be confirmed.
TEST(OutsideStatements, ACardWithoutItsPreviousBalanceIsNeverClean) {
    Statement st = parse_pdf(fixture("ox_card_no_previous"), CascadeEngines{});
    ASSERT_FALSE(st.transactions.empty());
    const VerificationResult v = verify_statement(st);
    EXPECT_FALSE(v.is_clean);
    EXPECT_TRUE(v.requires_manual_confirmation);
    EXPECT_TRUE(std::any_of(v.discrepancies.begin(), v.discrepancies.end(), [](const auto& d) {
        return d.transaction_id == "previous_balance" &&
               d.description.starts_with("Previous balance not printed on the card statement");
    }));
    // It comes back with its rows, checked against the total amount due from nothing owed
    // before, and asks for confirmation.
    const ParseResponse r = parse_route("ox_card_no_previous");
    ASSERT_TRUE(r.statement && r.verification) << r.error.value_or("");
    expect_rows(*r.statement, "ox_card_no_previous");
    EXPECT_EQ(r.statement->closing_balance.to_string(),
              truth_text(testing::truth("ox_card_no_previous")["header"]["closing_balance"]));
    EXPECT_FALSE(r.verification->is_clean);
    EXPECT_TRUE(r.verification->requires_manual_confirmation);
    EXPECT_FALSE(r.verification->requires_manual_mapping);
    ASSERT_EQ(r.verification->discrepancies.size(), 1u);
    EXPECT_EQ(r.verification->discrepancies[0].transaction_id, "previous_balance");
}

// A table listing the newest row first is read in its printed order and proven from its last
// row, the oldest: by the column engine (debit and credit columns, or one signed column) and by
// the line harvester, each row's balance is the page's. One whose printed amount no longer
// fits its balances is flagged at that row.
TEST(OutsideStatements, NewestFirstIsProvenFromItsOldestRow) {
    static testing::FakeModel no_answers;
    struct Case {
        const char* name;
        bool line_harvester;  // read by the line harvester too
    };
    // Balances on every other row only: the column engine's rows between them follow from the
    // row below.
    for (const Case& c : {Case{"ox_newest_first", true}, Case{"ox_newest_first_signed", true},
                          Case{"ox_newest_first_some_balances", false}}) {
        const std::string name = c.name;
        for (const bool engine : {true, false}) {
            if (!engine && !c.line_harvester) continue;
            SCOPED_TRACE(name + (engine ? " column engine" : " line harvester"));
            CascadeTrace trace;
            Statement st = parse_pdf(
                fixture(name), engine ? default_engines(no_answers) : CascadeEngines{}, &trace);
            EXPECT_EQ(trace.strategy, engine ? "column_first" : "date_anchored");
            expect_rows(st, name);
            const auto want = testing::truth(name)["transactions"];
            for (size_t i = 0; i < want.size() && i < st.transactions.size(); ++i)
                EXPECT_EQ(st.transactions[i].balance.to_string(), truth_text(want[i]["balance"]))
                    << i;
            EXPECT_EQ(st.closing_balance_calculated, st.closing_balance);
            EXPECT_TRUE(verify_statement(st).is_clean);
        }
    }
    const ParseResponse r = parse_route("ox_newest_first_doctored");
    ASSERT_TRUE(r.statement) << r.error.value_or("");
    ASSERT_TRUE(r.verification);
    EXPECT_FALSE(r.verification->is_clean);
    ASSERT_EQ(r.verification->discrepancies.size(), 1u);
    const Discrepancy& d = r.verification->discrepancies[0];
    EXPECT_EQ(d.description, "Payroll run");
    EXPECT_EQ(d.difference.to_string(), "-100.00");
}

// A running balance raised by 100.00 on its own (amounts and closing balance as printed) is
// found at its row by either reader, whichever order the rows are listed in.
TEST(OutsideStatements, PrintedBalanceAlteredOnItsOwnIsFoundAtItsRow) {
    static testing::FakeModel no_answers;
    for (const char* name :
         {"ox_newest_first_balance_altered", "ox_oldest_first_balance_altered"}) {
        for (const bool engine : {true, false}) {
            SCOPED_TRACE(std::string(name) + (engine ? " column engine" : " line harvester"));
            CascadeTrace trace;
            Statement st = parse_pdf(
                fixture(name), engine ? default_engines(no_answers) : CascadeEngines{}, &trace);
            EXPECT_EQ(trace.strategy, engine ? "column_first" : "date_anchored");
            expect_rows(st, name);
            const VerificationResult v = verify_statement(st);
            EXPECT_FALSE(v.is_clean);
            // Walked from the oldest row, the altered balance breaks first; the row after it
            // breaks back.
            std::vector<Discrepancy> rows;
            for (const Discrepancy& d : v.discrepancies)
                if (d.position < static_cast<int>(st.transactions.size())) rows.push_back(d);
            ASSERT_FALSE(rows.empty());
            const auto first = std::min_element(
                rows.begin(), rows.end(), [&](const Discrepancy& a, const Discrepancy& b) {
                    return st.transactions[a.position].date < st.transactions[b.position].date;
                });
            EXPECT_EQ(first->description, "Client receipt Borealis");
            EXPECT_EQ(first->difference.to_string(), "100.00");
            EXPECT_EQ(first->printed_balance - first->expected_balance, first->difference);
        }
    }
}

// Figures right of the amounts that do not run with the rows (each amount in another currency)
// are no running balance: the column engine keeps none of them, so they make no finding.
TEST(OutsideStatements, FiguresThatDoNotRunWithTheRowsAreNoBalances) {
    static testing::FakeModel no_answers;
    const std::string name = "ox_amounts_in_another_currency";
    CascadeTrace trace;
    Statement st = parse_pdf(fixture(name), default_engines(no_answers), &trace);
    EXPECT_EQ(trace.strategy, "column_first");
    expect_rows(st, name);
    EXPECT_TRUE(st.balances_synthesised);
    EXPECT_TRUE(verify_statement(st).is_clean);
}

// The line harvester reads the page's printed lines: a watermark drawn across them is none.
TEST(OutsideStatements, WatermarkIsNoPrintedLine) {
    StatementText doc(fixture("ox_next_page_watermark"));
    const Harvest h = parse_date_anchored(doc, std::nullopt);
    ASSERT_FALSE(h.rows.empty());
    for (const RawRow& r : h.rows)
        EXPECT_EQ(r.description.value_or("").find("VOORBEELD"), std::string::npos)
            << r.description.value_or("");
}

// A statement printing "SGD" beside its balances is in Singapore dollars, its rows too, though
// its small print shows a "$" (inside "S$100,000" and bare): never summed with US dollars.
TEST(OutsideStatements, ADollarNamedByItsCodeIsThatDollar) {
    const ParseResponse r = parse_route("ox_carried_forward_small_print");
    ASSERT_TRUE(r.statement) << r.error.value_or("");
    ASSERT_TRUE(r.verification);
    EXPECT_TRUE(r.verification->is_clean);
    expect_rows(*r.statement, "ox_carried_forward_small_print");
    EXPECT_EQ(r.statement->currency_symbol.value_or(""), "S$");
    for (const Transaction& t : r.statement->transactions)
        EXPECT_EQ(t.currency_symbol.value_or(""), "S$") << t.description;
}

TEST(OutsideStatements, AmountsWithTheEuroSignAfterThem) {
    const ParseResponse r = parse_route("ox_space_thousands");
    ASSERT_TRUE(r.statement) << r.error.value_or("");
    EXPECT_EQ(r.statement->currency_position, "suffix");
    for (const Transaction& t : r.statement->transactions)
        EXPECT_EQ(t.currency_position.value_or(""), "suffix") << t.description;
}

// Printed signs and totals are evidence: a statement altered after printing keeps them, and
// the difference they leave is reported, never balanced away by flipping a printed sign.
TEST(OutsideStatements, AlteredStatementReportsItsDiscrepancy) {
    const std::string name = "ox_doctored_credit";
    const ParseResponse r = parse_route(name);
    ASSERT_TRUE(r.statement) << r.error.value_or("");
    ASSERT_TRUE(r.verification);
    EXPECT_FALSE(r.verification->is_clean);
    const Statement& st = *r.statement;
    expect_rows(st, name);
    const auto h = testing::truth(name)["header"];
    EXPECT_EQ(text(st.printed_total_credits), truth_text(h["printed_total_credits"]));
    EXPECT_EQ(text(st.printed_total_debits), truth_text(h["printed_total_debits"]));
    EXPECT_EQ(r.verification->total_variance.abs().to_string(),
              Decimal::from_string(h["discrepancy"].get<std::string>()).abs().to_string());
    ASSERT_EQ(r.verification->discrepancies.size(), 1u);
    const Discrepancy& d = r.verification->discrepancies[0];
    EXPECT_EQ(d.transaction_id, "closing_balance");
    EXPECT_EQ(d.difference.abs().to_string(), "1000.00");
}

TEST(AmountReader, SignsPrintedBesideTheFigure) {
    struct Case {
        const char* printed;
        const char* value;  // nullptr: not an amount
    };
    const Case cases[] = {
        {"(412.16)", "-412.16"},  {"( 1.234,56 )", "-1234.56"}, {"-24.73", "-24.73"},
        {"412,16 DR", "-412.16"}, {"412.16dr", "-412.16"},      {"412,16 CR", "412.16"},
        {"-412,16 CR", "412.16"}, {"750,00 S", "-750.00"},      {"2.500,00 H", "2500.00"},
        {"€ (3,00)", "-3.00"},    {"12,50-", "-12.50"},         {"DR", nullptr},
        {"S", nullptr},           {"(412.16", nullptr},         {"Jumbo", nullptr},
    };
    for (const Case& c : cases) {
        const auto v = normaliser::try_parse_amount(c.printed);
        EXPECT_EQ(v ? v->to_string() : "none", c.value ? c.value : "none") << c.printed;
    }
    EXPECT_THROW(normaliser::parse_amount("Jumbo"), normaliser::ValueError);
}

// A blank grouping the thousands is part of the figure in every text reader: the header
// figures, the line harvesters and the amount reader read the whole of it.
TEST(AmountReader, BlankGroupedThousands) {
    struct Case {
        const char* printed;
        const char* joined;
    };
    const Case cases[] = {
        {"Solde initial 10 750,00 $", "Solde initial 10.750,00 $"},
        {"1 200,45 $", "1.200,45 $"},
        {"-1 234 567,89 \u20ac", "-1.234.567,89 \u20ac"},
        {"Balance 12 345.67", "Balance 12,345.67"},
        {"10\u00a0750,00", "10.750,00"},
        {"10\u202f750,00", "10.750,00"},
        // Not one figure: a four-digit group, groups without decimals, a decimal before it.
        {"FR76 3000 6000 0112 3456 7890 189", "FR76 3000 6000 0112 3456 7890 189"},
        {"2024 100,00", "2024 100,00"},
        {"Ref 12 345", "Ref 12 345"},
        {"45,30 100,00", "45,30 100,00"},
        {"1 2345,00", "1 2345,00"},
        // A date or a reference before an amount: two numbers, never one figure.
        {"1/10 193.00 15,271.81", "1/10 193.00 15,271.81"},
        {"7/15 167.00", "7/15 167.00"},
        {"07-15 167.00", "07-15 167.00"},
        {"Jan 15 167.00", "Jan 15 167.00"},
        {"REF-12 345,00", "REF-12 345,00"},
        {"Invoice #12 345.00", "Invoice #12 345.00"},
        {"Paid - 1 200,45", "Paid - 1.200,45"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(normaliser::join_space_thousands(c.printed), c.joined) << c.printed;
        EXPECT_EQ(normaliser::join_space_thousands(c.joined), c.joined) << c.joined;
    }
    EXPECT_EQ(normaliser::parse_amount("10 750,00 $").to_string(), "10750.00");
    const SummaryFigures f = discover_metadata(synthesize_forensic_grid_from_pages(
        {"Solde initial 10 750,00 $\nTotal cr\u00e9dits 2 350,00 $\nTotal d\u00e9bits 1 219,25 "
         "$\nSolde final 11 880,75 $\nDate Description D\u00e9bit Cr\u00e9dit"}));
    EXPECT_EQ(text(f.opening_balance), "10750.00");
    EXPECT_EQ(text(f.total_credits), "2350.00");
    EXPECT_EQ(text(f.total_debits), "1219.25");
    EXPECT_EQ(text(f.closing_balance), "11880.75");
    EXPECT_EQ(normaliser::currency_position_in("Boulangerie -19,25 \u20ac"), "suffix");
    EXPECT_EQ(normaliser::currency_position_in("Coffee -$4.50 $1,230.06"), "prefix");
    EXPECT_EQ(normaliser::currency_position_in("Coffee 4,50 EUR"), "suffix");
}

TEST(DateReader, OrdinaryWordsAreNoDateAndAmountsAreNoDayMonth) {
    EXPECT_FALSE(normaliser::try_parse_date("Jumbo").has_value());
    EXPECT_FALSE(normaliser::try_parse_date("02 Jumbo").has_value());
    EXPECT_EQ(normaliser::try_parse_date("15/01", 2023)->to_string(), "2023-01-15");

    struct Case {
        const char* line;
        bool date;
    };
    const Case cases[] = {
        {"Opening balance 1.81", false},
        {"Deposits 16.37 this period", false},
        {"Fees $0.00", false},
        {"Fees $ 12.05", false},
        {"Interest 0.50%", false},
        {"Interest 1.05 %", false},
        {"Booked 02-01 coffee", true},
        {"Period 31.12.2023", true},
        {"12/25 rent", true},  // month first
        {"31.02 is no day", false},
        {"Total 1.234,56", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(normaliser::holds_numeric_date(c.line), c.date) << c.line;
}

}  // namespace
}  // namespace kestrova::ingestion
