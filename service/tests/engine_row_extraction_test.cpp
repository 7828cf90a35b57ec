// Row extraction on synthetic word layouts: lanes, dates, rollover, backfill and repair.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/date.h"
#include "engine_fakes.h"
#include "services/ingestion/cascade/statement_assembly.h"
#include "services/ingestion/column_engine/row_extraction.h"
#include "services/ingestion/normaliser/balance_verifier.h"
#include "services/ingestion/normaliser/normaliser.h"

using namespace kestrova;
using namespace kestrova::ingestion;
using kestrova::testing::FakeModel;
using kestrova::testing::LayoutBuilder;

namespace {

constexpr double kDate = 0.084, kDesc = 0.2, kDebitRight = 0.706, kCreditRight = 0.857;

struct Line {
    std::string date, description, debit, credit;
};

// Rows 0.019 apart from y = 0.3, in the drawn lanes below.
PageLayout rows_layout(const std::vector<Line>& lines) {
    LayoutBuilder b;
    b.page(1).text(kDate, 0.27, "Date").text(kDesc, 0.27, "Description");
    double y = 0.3;
    for (const Line& l : lines) {
        if (!l.date.empty()) b.text(kDate, y, l.date);
        if (!l.description.empty()) b.text(kDesc, y, l.description);
        if (!l.debit.empty()) b.right(kDebitRight, y, l.debit);
        if (!l.credit.empty()) b.right(kCreditRight, y, l.credit);
        y += 0.019;
    }
    return b.build();
}

InteractiveMappingRequest drawn(const char* opening = "100.00", const char* closing = "100.00") {
    InteractiveMappingRequest req;
    req.file_path = "synthetic.pdf";
    req.opening_balance = opening;
    req.closing_balance = closing;
    req.date_column_bbox = BoundingBox{1, 0.07, 0.28, 0.19, 1.0};
    req.description_column_bbox = BoundingBox{1, 0.19, 0.28, 0.55, 1.0};
    req.debit_column_bbox = BoundingBox{1, 0.6, 0.28, 0.72, 1.0};
    req.credit_column_bbox = BoundingBox{1, 0.75, 0.28, 0.87, 1.0};
    return req;
}

struct Parsed {
    EngineResult result;
    std::string log;
};

Parsed parse(const InteractiveMappingRequest& req, PageLayout pages, FakeModel& model,
             std::string grid = "Statement 01-01-2024 - 31-01-2024\n") {
    EngineInput in;
    in.pages = std::move(pages);
    in.grid = std::move(grid);
    in.date_words = kestrova::testing::layout_date_words();
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    EngineResult r = parse_user_defined(req, std::move(in), model);
    ::testing::internal::GetCapturedStdout();
    return {std::move(r), ::testing::internal::GetCapturedStderr()};
}

std::vector<std::string> summary(const EngineResult& r) {
    std::vector<std::string> out;
    for (const auto& row : r.rows)
        out.push_back(row.date + " " + row.description + " " + row.amount.to_string());
    return out;
}

}  // namespace

TEST(RowExtraction, ContextYear) {
    struct Case {
        const char* header;
        std::optional<int> model;
        int year;
        const char* pages = "";
    };
    const int this_year = Date::today_local().year;
    const std::vector<Case> cases = {
        {"Printed 01.02.2024 and 01.02.2024, period from 31.12.2023", std::nullopt, 2024},
        {"From 31-12-2023 to 15-01-2024", std::nullopt, 2023},  // a tie: the first met
        {"Statement of account", 2019, 2019},
        {"Statement 2021 and 2022", std::nullopt, 2021},
        {"Issued 15/01/24", std::nullopt, 2024},
        // A short year is read by the date reader's one rule, not always in this century.
        {"Issued 15/01/99", std::nullopt, 1999},
        // A year-less day and month, a reference: no year is printed.
        {"Ref-24 issued", std::nullopt, this_year},
        {"Statement 1/01 to 1/31, fee on 1/80", std::nullopt, this_year},
        // The header's figures name only a note's year; the pages print the period's dates.
        {"Total interest paid in 2021 $0.81", std::nullopt, 2022,
         "1/10 193.00 Fee period 01/01/2022 - 01/31/2022"},
        {"Printed 05-02-2024", std::nullopt, 2024, "Fee period 01/01/2022 - 01/31/2022"},
    };
    for (const auto& c : cases) {
        FakeModel model;
        model.year = c.model;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(detect_statement_year(c.header, model, c.pages), c.year) << c.header;
        ::testing::internal::GetCapturedStderr();
    }
    // The model is asked only when no full date anchors the year.
    FakeModel model;
    model.year = 1999;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(detect_statement_year("On 02-01-2024", model), 2024);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(model.year_calls, 0);
}

TEST(RowExtraction, YearRolloverAndItsCooldown) {
    // December into January rolls the year; the next nine dated rows cannot roll it again, the
    // tenth can. Printed years are never rolled.
    auto dated = [](std::vector<std::string> dates) {
        std::vector<Line> lines;
        for (const auto& d : dates)
            lines.push_back({d, "Card", "1,00", ""});
        return lines;
    };
    struct Case {
        const char* name;
        std::vector<std::string> dates;
        std::vector<std::string> years;  // of the first, the rolled and the last rows
    };
    const std::vector<Case> cases = {
        {"back within nine rows stays",
         {"30-12", "02-01", "03-01", "04-01", "05-01", "06-01", "07-01", "08-01", "09-01", "10-01",
          "31-12"},
         {"2023-12-30", "2024-01-02", "2024-12-31"}},
        {"back at the tenth row rolls",
         {"30-12", "02-01", "03-01", "04-01", "05-01", "06-01", "07-01", "08-01", "09-01", "10-01",
          "11-01", "31-12"},
         {"2023-12-30", "2024-01-02", "2023-12-31"}},
        {"printed years stand",
         {"28-12-2023", "02-01-2024", "03-01-2024"},
         {"2023-12-28", "2024-01-02", "2024-01-03"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeModel model;
        Parsed p = parse(drawn(), rows_layout(dated(c.dates)), model,
                         "Period 15-12-2023 - 15-01-2024 printed 16-01-2023\n");
        ASSERT_EQ(p.result.rows.size(), c.dates.size()) << p.log;
        EXPECT_EQ(p.result.rows.front().date, c.years[0]);
        EXPECT_EQ(p.result.rows[1].date, c.years[1]);
        EXPECT_EQ(p.result.rows.back().date, c.years[2]);
    }
}

TEST(RowExtraction, LanesSidesAndDates) {
    FakeModel model;
    LayoutBuilder b;
    b.page(1).text(kDate, 0.27, "Date");
    // A dash makes a debit even in the credit lane.
    b.text(kDate, 0.30, "02-01-2024")
        .text(kDesc, 0.30, "Refund")
        .right(kCreditRight, 0.30, "-5,00");
    b.text(kDate, 0.32, "03-01-2024")
        .text(kDesc, 0.32, "Deposit")
        .right(kCreditRight, 0.32, "7,00");
    // A day and month left of the amounts, before a large amount, is no amount.
    b.text(kDate, 0.34, "04-01-2024").text(kDesc, 0.34, "Transfer").add("12.05", 0.585, 0.34);
    b.right(kDebitRight, 0.34, "1.234,56");
    // No date column entry: the first description words read as a date.
    b.text(kDesc, 0.36, "5 Jan 2024 Bakery").right(kDebitRight, 0.36, "3,10");
    // Two dates in the lane (booking and value date): the first one dates the row.
    b.text(kDate, 0.38, "06-01").add("07-01", 0.13, 0.38).text(kDesc, 0.38, "Train");
    b.right(kDebitRight, 0.38, "2,00");
    // A continuation line joins the row above; a header-like one does not.
    b.text(kDesc, 0.392, "Station Utrecht");
    b.text(kDesc, 0.404, "Page 1 of 2");
    Parsed p = parse(drawn("0.00", "-1234.66"), b.build(), model);
    EXPECT_EQ(summary(p.result),
              (std::vector<std::string>{"2024-01-02 Refund -5.00", "2024-01-03 Deposit 7.00",
                                        "2024-01-04 Transfer -1234.56", "2024-01-05 Bakery -3.10",
                                        "2024-01-06 Train Station Utrecht -2.00"}))
        << p.log;
    EXPECT_NE(p.log.find("SKIP_LINE: Filtered header-like text."), std::string::npos);
}

TEST(RowExtraction, SpaceGroupedThousandsInDrawnLanes) {
    FakeModel model;
    LayoutBuilder b;
    b.page(1).text(kDate, 0.30, "02-01-2024").text(kDesc, 0.30, "Car");
    b.right(kDebitRight - 0.06, 0.30, "1").right(kDebitRight, 0.30, "234,56");
    Parsed p = parse(drawn("2000.00", "765.44"), b.build(), model);
    EXPECT_EQ(summary(p.result), (std::vector<std::string>{"2024-01-02 Car -1234.56"})) << p.log;
}

// Typed balances are read by the amount reader, however long; a text that is no amount is
// not read, and no reconciliation is reported against it.
TEST(RowExtraction, TypedBalancesAreReadByTheAmountReader) {
    struct Case {
        const char* opening;
        const char* closing;
        std::optional<std::string> opening_read, discrepancy;
    };
    const std::vector<Case> cases = {
        {"123.456.789.012,34", "123.456.789.062,34", "123456789012.34", "0.00"},
        {"123,456,789,012.34", "123,456,789,062.34", "123456789012.34", "0.00"},
        {"100,00", "150,00", "100.00", "0.00"},
        {"no amount", "150,00", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opening);
        FakeModel model;
        Parsed p = parse(drawn(c.opening, c.closing),
                         rows_layout({{"02-01-2024", "Salary", "", "50,00"}}), model);
        ASSERT_EQ(p.result.rows.size(), 1u) << p.log;
        const std::optional<Decimal> opening = p.result.meta.opening_balance;
        EXPECT_EQ(opening ? std::optional(opening->to_string()) : std::nullopt, c.opening_read);
        const auto& gap = p.result.meta.reconciliation_discrepancy;
        EXPECT_EQ(gap ? std::optional(gap->to_string()) : std::nullopt, c.discrepancy);
    }
}

// Typed totals are read by the amount reader, however long; one that is no amount stays
// unread, and only a total not typed is taken from the page's summary.
TEST(RowExtraction, TypedTotalsAreReadByTheAmountReader) {
    struct Case {
        std::optional<std::string> typed;
        std::optional<std::string> debits_read, credits_read;
    };
    const std::vector<Case> cases = {
        {"123.456.789.012,34", "123456789012.34", "123456789012.34"},
        {"123,456,789,012.34", "123456789012.34", "123456789012.34"},
        {"730,45", "730.45", "730.45"},
        {"page 2", std::nullopt, std::nullopt},
        {"no amount", std::nullopt, std::nullopt},
        {std::nullopt, "200.00", "500.00"},
    };
    // The summary the page prints, which the header-figure finder reads only as a whole.
    const std::string grid =
        "Statement 01-01-2024 - 31-01-2024\nOpening balance 1.000,00\nTotal credits 500,00\n"
        "Total debits 200,00\nClosing balance 1.300,00\n";
    auto text = [](const std::optional<Decimal>& d) {
        return d ? std::optional(d->to_string()) : std::nullopt;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.value_or("(not typed)"));
        InteractiveMappingRequest req = drawn();
        req.total_debits = c.typed;
        req.total_credits = c.typed;
        FakeModel model;
        Parsed p = parse(req, rows_layout({{"02-01-2024", "Salary", "", "50,00"}}), model, grid);
        EXPECT_EQ(text(p.result.meta.total_debits), c.debits_read) << p.log;
        EXPECT_EQ(text(p.result.meta.total_credits), c.credits_read) << p.log;
    }
}

// Unmapped lanes are proven by the balances' difference only when both balances are given:
// columns whose net movement is nil prove nothing against balances that are not.
TEST(RowExtraction, DetectedLanesNeedTheBalancesTheyAreProvenBy) {
    struct Case {
        std::optional<std::string> opening, closing;
        bool proven;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, false},
        {"100,00", std::nullopt, false},
        {"100,00", "100,00", true},
    };
    // Credits and debits of 1.250,00 each.
    const PageLayout pages = rows_layout({{"02-01-2024", "Salary", "", "1.000,00"},
                                          {"03-01-2024", "Rent", "500,00", ""},
                                          {"05-01-2024", "Groceries", "600,00", ""},
                                          {"15-01-2024", "Refund", "", "170,00"},
                                          {"20-01-2024", "Energy", "120,00", ""},
                                          {"24-01-2024", "Interest", "", "80,00"},
                                          {"28-01-2024", "Parking", "30,00", ""}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opening.value_or("-") + " / " + c.closing.value_or("-"));
        InteractiveMappingRequest req;
        req.file_path = "synthetic.pdf";
        req.opening_balance = c.opening;
        req.closing_balance = c.closing;
        FakeModel model;
        Parsed p = parse(req, pages, model);
        EXPECT_EQ(p.result.columns_proven, c.proven) << p.log;
        EXPECT_EQ(p.result.rows.size(), c.proven ? 7u : 0u) << p.log;
    }
}

TEST(RowExtraction, ModelRecoveredRowsMustBePrinted) {
    // A row whose amount lies outside every lane: the gap goes to the model with the words no
    // lane took, and only what the page prints may come back.
    auto layout = [] {
        LayoutBuilder b;
        b.page(1).text(kDate, 0.30, "02-01-2024").text(kDesc, 0.30, "Salary");
        b.right(kCreditRight, 0.30, "50,00");
        b.text(0.88, 0.33, "03-01-2024 Supermarket 12,50");
        b.text(0.88, 0.35, "ABNANL2A");
        return b.build();
    };
    FakeModel model;
    model.repair = {
        Json{{"date", "2024-01-03"}, {"description", "Supermarket"}, {"amount", "-12.50"}},
        Json{{"date", "2024-01-04"}, {"description", "Invented"}, {"amount", "-12.50"}},
        Json{{"date", "2024-01-03"}, {"description", "Invented"}, {"amount", "-99.00"}},
        Json{{"description", "Undated"}, {"amount", "12.50"}},
    };
    Parsed p = parse(drawn("100.00", "137.50"), layout(), model);
    ASSERT_EQ(model.repair_calls.size(), 1u);
    const std::string& text = model.repair_calls[0].first;
    EXPECT_NE(text.find("[Page 1 Y="), std::string::npos);
    EXPECT_NE(text.find("Supermarket 12,50"), std::string::npos) << text;  // long words stay
    EXPECT_EQ(text.find("ABNANL2A"), std::string::npos);                   // a BIC does not
    EXPECT_DOUBLE_EQ(model.repair_calls[0].second, -12.5);
    EXPECT_EQ(summary(p.result),
              (std::vector<std::string>{"2024-01-02 Salary 50.00",
                                        "2024-01-02 [AI RECOVERED] Undated 12.50",
                                        "2024-01-03 [AI RECOVERED] Supermarket -12.50"}))
        << p.log;
    for (const auto& row : p.result.rows) {
        if (row.description.starts_with("[AI RECOVERED]")) {
            EXPECT_TRUE(row.is_ai_recovered);
            EXPECT_TRUE(row.audit_note.has_value());
        }
    }
    // The mark survives into the statement's transactions.
    const auto txns = normaliser::normalise_transactions(to_raw_rows(p.result.rows),
                                                         Decimal::from_string("100.00"));
    ASSERT_EQ(txns.size(), 3u);
    EXPECT_FALSE(txns[0].audit_note.has_value());
    EXPECT_TRUE(txns[2].audit_note.has_value());
    EXPECT_NE(p.log.find("AI SUCCESS: Recovered 2 transactions from trash buffer."),
              std::string::npos);
    EXPECT_NE(p.log.find("its date is not in the page text"), std::string::npos);
    EXPECT_NE(p.log.find("its amount is not in the page text"), std::string::npos);

    // Without a model answer nothing is added and nothing fails.
    FakeModel silent;
    Parsed q = parse(drawn("100.00", "137.50"), layout(), silent);
    EXPECT_EQ(q.result.rows.size(), 1u);
    EXPECT_EQ(q.log.find("AI SUCCESS"), std::string::npos);
}

// A row the model leaves undated (no date, or a blank one as its prompt asks) takes the date
// of the row read before it and is marked as filled in, so the statement lists it and is never
// clean on it; a date the model gives that does not read as one printed refuses the row.
TEST(RowExtraction, AModelRowLeftUndatedIsMarkedAsFilledIn) {
    LayoutBuilder b;
    b.page(1).text(kDate, 0.30, "02-01-2024").text(kDesc, 0.30, "Salary");
    b.right(kCreditRight, 0.30, "50,00");
    b.text(0.88, 0.33, "Supermarket 12,50");
    const PageLayout layout = b.build();
    struct Case {
        const char* name;
        std::optional<Json> date;  // none: the key is left out
        bool enters;
    };
    const std::vector<Case> cases = {
        {"no date", std::nullopt, true},
        {"null", Json(), true},
        {"empty", Json(""), true},
        {"blank", Json("  "), true},
        {"no date shape", Json("unknown"), false},
        {"impossible", Json("2024-02-30"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeModel model;
        Json proposed{{"description", "Supermarket"}, {"amount", "-12.50"}, {"page", 1}};
        if (c.date) proposed["date"] = *c.date;
        model.repair = {proposed};
        Parsed p = parse(drawn("100.00", "137.50"), layout, model);
        ASSERT_EQ(p.result.rows.size(), c.enters ? 2u : 1u) << p.log;
        if (!c.enters) continue;
        const EngineRow& recovered = p.result.rows[1];
        EXPECT_EQ(recovered.date, "2024-01-02");
        EXPECT_FALSE(recovered.date_read);

        AssemblyInput in;
        in.rows = to_raw_rows(p.result.rows);
        in.file = "synthetic.pdf";
        in.file_hash = "hash";
        in.opening_balance = Decimal::from_string("100.00");
        in.closing_balance = Decimal::from_string("137.50");
        // The period as a statement prints it: the rows of one day bound none.
        in.period_start = Date{2024, 1, 1};
        in.period_end = Date{2024, 1, 31};
        Statement st = assemble_statement(in);
        const VerificationResult v = verify_statement(st);
        EXPECT_FALSE(v.is_clean);
        ASSERT_EQ(v.discrepancies.size(), 1u);
        EXPECT_EQ(v.discrepancies[0].transaction_id, recovered.id);
        EXPECT_EQ(v.discrepancies[0].description.rfind("Date not read from the statement", 0), 0u);
    }
}

TEST(RowExtraction, NoRepairTowardBalancesThatWereNotFound) {
    LayoutBuilder b;
    b.page(1).text(kDate, 0.30, "02-01-2024").text(kDesc, 0.30, "Salary");
    b.right(kCreditRight, 0.30, "50,00");
    b.text(0.88, 0.33, "stray 12,50");
    FakeModel model;
    InteractiveMappingRequest req = drawn();
    req.opening_balance.reset();
    req.closing_balance.reset();
    Parsed p = parse(req, b.build(), model);
    EXPECT_TRUE(model.repair_calls.empty());
    EXPECT_EQ(p.result.rows.size(), 1u);
}
