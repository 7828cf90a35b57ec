// The statement built from the same rows and header values by the automatic read and by the
// manual mapping: both go through one assembly, so totals, period, balances and flags agree.
#include "services/ingestion/cascade/statement_assembly.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "drawn_statement.h"
#include "pdf_fixtures.h"
#include "services/ingestion/cascade/extraction_cascade.h"
#include "services/ingestion/normaliser/balance_verifier.h"
#include "services/ingestion/parse_service.h"

namespace kestrova::ingestion {
namespace {

using testing::DrawnStatement;
using testing::ScratchDir;

struct Row {
    const char* date;
    const char* amount;
    const char* balance;  // nullptr: none printed
};

struct Case {
    const char* name;
    std::vector<Row> rows;
    const char* opening;  // printed on the page and typed in the mapping; nullptr: neither
    const char* closing;
};

// Letters only: a number in a description would be read as an amount by the line readers.
std::string description(int n) {
    return std::string("Entry ") + static_cast<char>('A' + n - 1);
}

std::vector<RawRow> raw_rows(const Case& c) {
    std::vector<RawRow> out;
    int n = 0;
    for (const Row& r : c.rows) {
        RawRow raw;
        raw.id = "txn_" + std::to_string(++n);
        raw.date = r.date;
        raw.description = description(n);
        raw.amount = r.amount;
        if (r.balance) raw.balance = r.balance;
        raw.page_number = 1;
        raw.row_number = n;
        out.push_back(raw);
    }
    return out;
}

// The rows as dated lines, under the header figures of the case. With both balances the four
// printed figures balance, so the automatic read hands the rows to the column-first engine;
// without them both routes read the lines with the date-anchored harvester.
std::filesystem::path statement_pdf(const ScratchDir& dir, const Case& c) {
    DrawnStatement page;
    page.line("Statement of account for the current account of the holder named below");
    page.line("Every figure on this page is printed by the bank in euro and cents");
    if (c.opening) page.line(std::string("Opening balance ") + c.opening);
    if (c.closing) page.line(std::string("Closing balance ") + c.closing);
    if (c.opening && c.closing) {
        Decimal debits, credits;
        for (const Row& r : c.rows) {
            const Decimal a = normaliser::parse_amount(r.amount);
            (a.is_negative() ? debits : credits) += a.abs();
        }
        page.line("Total debits " + debits.to_string());
        page.line("Total credits " + credits.to_string());
    }
    int n = 0;
    for (const Row& r : c.rows) {
        const std::string amount = r.amount[0] == '-' ? r.amount : std::string("+") + r.amount;
        std::string line = std::string(r.date) + " " + description(++n) + " " + amount;
        if (r.balance) line += std::string(" ") + r.balance;
        page.line(line);
    }
    return page.write(dir, c.name);
}

ColumnEngine engine_giving(std::vector<RawRow> rows) {
    return [rows](const InteractiveMappingRequest&) {
        ColumnEngineResult r;
        r.rows = rows;
        r.confidence = 1.0;
        r.signs_proven = true;
        return r;
    };
}

// Money compared as text, so a failure shows both figures.
std::string text(const Decimal& d) {
    return d.to_string();
}

void expect_same(const Statement& a, const Statement& b) {
    EXPECT_EQ(text(a.opening_balance), text(b.opening_balance));
    EXPECT_EQ(text(a.closing_balance), text(b.closing_balance));
    EXPECT_EQ(text(a.closing_balance_calculated), text(b.closing_balance_calculated));
    EXPECT_EQ(a.closing_balance_detected, b.closing_balance_detected);
    EXPECT_EQ(a.balances_synthesised, b.balances_synthesised);
    EXPECT_EQ(text(a.total_credits), text(b.total_credits));
    EXPECT_EQ(text(a.total_debits), text(b.total_debits));
    EXPECT_EQ(a.period_start.to_string(), b.period_start.to_string());
    EXPECT_EQ(a.period_end.to_string(), b.period_end.to_string());
    EXPECT_EQ(a.file_hash, b.file_hash);
    // The manual mapping orders its rows by date; the automatic read keeps the printed order,
    // and with it running balances in that order.
    std::vector<Transaction> x = a.transactions, y = b.transactions;
    auto by_date = [](const Transaction& l, const Transaction& r) { return l.date < r.date; };
    const bool printed_in_date_order = std::is_sorted(x.begin(), x.end(), by_date);
    std::stable_sort(x.begin(), x.end(), by_date);
    std::stable_sort(y.begin(), y.end(), by_date);
    ASSERT_EQ(x.size(), y.size());
    for (size_t i = 0; i < x.size(); ++i) {
        EXPECT_EQ(x[i].description, y[i].description) << i;
        EXPECT_EQ(text(x[i].amount), text(y[i].amount)) << i;
        if (printed_in_date_order) {
            EXPECT_EQ(text(x[i].balance), text(y[i].balance)) << i;
        }
    }
}

// A sign the page gives is evidence: the solver settles only the rows whose sign it leaves
// open, and a difference the printed signs leave stays for verification.
TEST(StatementAssembly, PrintedSignsAreNeverSolvedAway) {
    struct Case {
        const char* name;
        bool printed[3];         // per row: the page gives its sign
        const char* amounts[3];  // after the sign passes
    };
    // Flipping the transfer of 500,00 would close the gap of 1.000,00.
    const Case cases[] = {
        {"every sign printed", {true, true, true}, {"2100.00", "-950.00", "-500.00"}},
        {"no sign printed", {false, false, false}, {"2100.00", "-950.00", "500.00"}},
        {"the open one solved", {true, true, false}, {"2100.00", "-950.00", "500.00"}},
        {"the open one cannot close it", {true, false, true}, {"2100.00", "-950.00", "-500.00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AssemblyInput in;
        const char* printed_amounts[] = {"2100.00", "-950.00", "-500.00"};
        for (int i = 0; i < 3; ++i) {
            RawRow r;
            r.date = "0" + std::to_string(i + 1) + "-05-2024";
            r.description = description(i + 1);
            r.amount = printed_amounts[i];
            r.sign_printed = c.printed[i];
            in.rows.push_back(r);
        }
        in.file = testing::fixture("two_lane_nl");
        in.opening_balance = Decimal::from_string("1500.00");
        in.closing_balance = Decimal::from_string("3150.00");
        in.sign_passes = true;
        const Statement st = assemble_statement(std::move(in));
        ASSERT_EQ(st.transactions.size(), 3u);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(text(st.transactions[i].amount), c.amounts[i]) << i;
    }
}

TEST(StatementAssembly, AutomaticReadAndManualMappingAgree) {
    const std::vector<Case> cases = {
        {"printed_chain",
         {{"02-01-2024", "-45,30", "954,70"}, {"15-01-2024", "1.200,00", "2.154,70"}},
         "1.000,00",
         "2.154,70"},
        {"synthesised_to_printed_closing",
         {{"02-01-2024", "-45,30", nullptr}, {"20-01-2024", "12,50", nullptr}},
         "1.000,00",
         "967,20"},
        {"synthesised_without_closing",
         {{"03-02-2024", "-3,50", nullptr}, {"09-02-2024", "10,00", nullptr}},
         "100,00",
         nullptr},
        {"no_printed_balances_at_all",
         {{"03-02-2024", "25,00", nullptr}, {"04-02-2024", "-5,00", nullptr}},
         nullptr,
         nullptr},
        {"trailing_minus_and_thousands",
         {{"01-03-2024", "1.234,56", nullptr}, {"05-03-2024", "12,50-", nullptr}},
         "0,00",
         "1.222,06"},
        {"rows_out_of_date_order",
         {{"20-01-2024", "-20,00", nullptr}, {"05-01-2024", "50,00", nullptr}},
         "10,00",
         "40,00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const auto pdf = statement_pdf(dir, c);
        const bool engine = c.opening && c.closing;
        CascadeEngines engines;
        if (engine) engines.column_engine = engine_giving(raw_rows(c));

        CascadeTrace trace;
        const Statement automatic = parse_pdf(pdf, engines, &trace);
        if (engine) {
            ASSERT_EQ(trace.strategy, "printed_totals");
        } else {
            ASSERT_FALSE(trace.strategy.empty());
        }

        InteractiveMappingRequest req;
        req.file_path = pdf.string();
        if (c.opening) req.opening_balance = c.opening;
        if (c.closing) req.closing_balance = c.closing;
        const ParseResponse mapped = parse_interactive(req, engines);
        ASSERT_TRUE(mapped.statement) << mapped.error.value_or("");

        expect_same(automatic, *mapped.statement);
        EXPECT_EQ(automatic.closing_balance_detected, c.closing != nullptr);
        EXPECT_EQ(automatic.balances_synthesised, c.rows.front().balance == nullptr);
    }
}

// Rows whose date was filled in are named in the parser metadata with the period ends taken
// from them; the verification lists each and asks to be confirmed.
TEST(StatementAssembly, FilledInDatesAndPeriodAreNeverClean) {
    struct Dated {
        const char* date;
        bool read;
    };
    struct Want {
        std::vector<Dated> rows;
        std::vector<std::string> findings;
    };
    const Want cases[] = {
        {{{"2024-03-02", true}, {"2024-03-03", true}, {"2024-03-04", true}}, {}},
        // A neighbour's date: the period's start is still read on the first row.
        {{{"2024-03-02", true}, {"2024-03-02", false}, {"2024-03-04", true}}, {"txn_2"}},
        // The statement year's first day is the period's start, and nothing read dates it.
        {{{"2024-03-02", true}, {"2024-03-03", true}, {"2024-01-01", false}},
         {"txn_3", "period_start"}},
        {{{"2024-01-01", false}, {"2024-01-01", false}, {"2024-01-01", false}},
         {"txn_1", "txn_2", "txn_3", "period_start", "period_end"}},
        // Read rows of one day, no period printed: a one-day period is no statement's period.
        {{{"2024-03-05", true}, {"2024-03-05", true}, {"2024-03-05", true}},
         {"period_start", "period_end"}},
    };
    for (const Want& w : cases) {
        AssemblyInput in;
        for (size_t i = 0; i < w.rows.size(); ++i) {
            RawRow r;
            r.id = "txn_" + std::to_string(i + 1);
            r.date = w.rows[i].date;
            r.description = description(static_cast<int>(i) + 1);
            r.amount = "-1.00";
            r.date_read = w.rows[i].read;
            in.rows.push_back(r);
        }
        in.file = testing::fixture("two_lane_nl");
        in.file_hash = "hash";
        in.opening_balance = Decimal::from_string("10.00");
        in.closing_balance = Decimal::from_string("7.00");
        Statement st = assemble_statement(in);
        VerificationResult v = verify_statement(st, false);
        std::vector<std::string> got;
        for (const Discrepancy& d : v.discrepancies)
            got.push_back(d.transaction_id);
        EXPECT_EQ(got, w.findings);
        EXPECT_EQ(v.is_clean, w.findings.empty());
        EXPECT_EQ(v.requires_manual_confirmation, !w.findings.empty());
        for (const Discrepancy& d : v.discrepancies)
            EXPECT_NE(d.description.find("not read from the statement"), std::string::npos)
                << d.description;
    }
}

// A period the page gave that does not hold the rows (a card's payment due date read as its
// end) is a finding, never a statement passed as clean; a period made from the rows holds them.
TEST(StatementAssembly, RowsOutsideTheGivenPeriodAreNeverClean) {
    struct Want {
        const char* start;  // nullptr: no period given
        const char* end;
        std::vector<const char*> dates;
        int outside;  // rows outside the period
    };
    const Want cases[] = {
        {"2023-07-01", "2023-07-31", {"2023-07-02", "2023-07-15", "2023-07-31"}, 0},
        {"2023-07-01", "2023-07-24", {"2023-07-02", "2023-07-25", "2023-07-31"}, 2},
        {"2023-07-05", "2023-07-31", {"2023-07-02", "2023-07-15", "2023-07-31"}, 1},
        {nullptr, nullptr, {"2023-07-02", "2023-07-15", "2023-07-31"}, 0},
    };
    for (const Want& w : cases) {
        SCOPED_TRACE(std::string(w.start ? w.start : "none") + " " + (w.end ? w.end : "none"));
        AssemblyInput in;
        for (size_t i = 0; i < w.dates.size(); ++i) {
            RawRow r;
            r.id = "txn_" + std::to_string(i + 1);
            r.date = w.dates[i];
            r.description = description(static_cast<int>(i) + 1);
            r.amount = "-1.00";
            in.rows.push_back(r);
        }
        in.file = testing::fixture("two_lane_nl");
        in.file_hash = "hash";
        in.opening_balance = Decimal::from_string("10.00");
        in.closing_balance = Decimal::from_string("7.00");
        if (w.start) in.period_start = Date::parse(w.start);
        if (w.end) in.period_end = Date::parse(w.end);
        Statement st = assemble_statement(in);
        const VerificationResult v = verify_statement(st, false);
        EXPECT_EQ(v.is_clean, w.outside == 0);
        EXPECT_EQ(v.requires_manual_confirmation, w.outside > 0);
        const std::string text =
            std::to_string(w.outside) + " row(s) dated outside the statement's period";
        const bool found =
            std::any_of(v.discrepancies.begin(), v.discrepancies.end(), [&](const Discrepancy& d) {
                return d.transaction_id == "period" && d.description.starts_with(text);
            });
        EXPECT_EQ(found, w.outside > 0);
    }
}

}  // namespace
}  // namespace kestrova::ingestion
