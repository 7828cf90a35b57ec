/*
 * Checks column detection by drawing small synthetic statements, running the engine on them and
 * comparing both the columns it returns and the lines it logs. A Sheet describes a page, build()
 * lays it out as positioned words, and detect() runs auto_detect_columns with stderr captured, so
 * a test can tell which route led to a result or a refusal. The amounts are chosen so that opening
 * balance plus credits less debits gives the closing balance, except where a test needs a
 * mismatch. The later tests skip detection and feed tables of cases to the word-fusing passes,
 * which change pages in place, and to the predicates that classify words and lines.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fakes.h"
#include "services/ingestion/column_engine/column_detection.h"
#include "services/ingestion/column_engine/engine_words.h"

using namespace kestrova;
using namespace kestrova::ingestion;
using kestrova::testing::FakeModel;
using kestrova::testing::LayoutBuilder;

namespace {

// Takes text rather than a double, so a cent value such as 730.45 is never rounded to binary
// before a tolerance of a few cents is tested.
Decimal D(const char* s) {
    return Decimal::from_string(s);
}

// Amounts are the text as printed, such as "1.100,00", so the engine's own number reading is
// exercised. Neither amount may be null, because build() looks at the first character to decide
// whether to print it.
struct Txn {
    const char* date;
    const char* description;
    const char* debit;   // "" when none
    const char* credit;  // "" when none
};

// Page 1: a summary block, a column header and rows; amounts right-aligned in two lanes.
struct Sheet {
    // Printed from 0.16 downwards in steps of 0.018, while the column header stays at 0.27. Six
    // lines end at 0.25; a seventh would land at 0.268, practically on the header.
    std::vector<std::pair<const char*, const char*>> summary;
    std::vector<Txn> rows;
    // Right edges shared by the column heads and the amounts below them, so figures of different
    // widths still line up in one lane.
    double debit_right = 0.706;
    double credit_right = 0.857;
    const char* debit_head = "Debit";
    const char* credit_head = "Credit";
    // Must be sorted by top, as build() walks the list once. The top is a threshold and not an
    // exact position: a heading is printed on the first free line at or below it, and one that
    // falls due after the last row is not printed.
    std::vector<std::pair<double, const char*>> headings;  // (top, text) in the date column
    // Either empty or at least three entries: once it is non-empty, build() reads indexes 0, 1 and
    // 2.
    std::vector<std::string> footer;                       // label, debit total, credit total
};

// Moves one cursor, y, down the page, so a heading pushes the rows after it down by a line. The
// result is a plain value that tests go on to edit, by renaming header words or adding figures and
// pages.
PageLayout build(const Sheet& s) {
    LayoutBuilder b;
    b.page(1).text(0.084, 0.07, "Demo Bank N.V.");
    double y = 0.16;
    for (const auto& [label, value] : s.summary) {
        b.text(0.084, y, label).right(0.42, y, value);
        y += 0.018;
    }
    // The header and the first line below it have fixed places whatever the summary holds, which
    // lets tests expect a body start of 0.297.
    b.text(0.084, 0.27, "Date").text(0.2, 0.27, "Description");
    b.right(s.debit_right, 0.27, s.debit_head).right(s.credit_right, 0.27, s.credit_head);
    y = 0.297;
    size_t h = 0;
    for (const Txn& t : s.rows) {
        // A loop and not a single check, because printing one heading moves y and may make the
        // next one due before the row is drawn.
        while (h < s.headings.size() && s.headings[h].first <= y) {
            b.text(0.084, y, s.headings[h].second);
            y += 0.019;
            ++h;
        }
        b.text(0.084, y, t.date).text(0.2, y, t.description);
        // An empty side adds no word at all, so a lane holds just the amounts that belong to it.
        if (*t.debit) b.right(s.debit_right, y, t.debit);
        if (*t.credit) b.right(s.credit_right, y, t.credit);
        y += 0.019;
    }
    if (!s.footer.empty()) {
        // Sets the footer 0.029 below the last row instead of the usual 0.019.
        y += 0.01;
        b.text(0.2, y, s.footer[0]).right(s.debit_right, y, s.footer[1]);
        b.right(s.credit_right, y, s.footer[2]);
    }
    return b.build();
}

// Debits are 500.00 + 45.95 + 3.50 + 168.50 + 12.50 = 730.45 and credits 1100.00 + 150.00 =
// 1250.00, so an opening balance of 1000.00 closes at 1519.55. Many tests below rely on these sums
// and on the counts of five and two; changing a row means changing them all.
const std::vector<Txn> kRows = {
    {"02-01-2024", "Salary ACME", "", "1.100,00"},    {"03-01-2024", "Rent January", "500,00", ""},
    {"05-01-2024", "Albert Heijn 1234", "45,95", ""}, {"08-01-2024", "Coffee bar", "3,50", ""},
    {"15-01-2024", "Refund webshop", "", "150,00"},   {"20-01-2024", "Energy bill", "168,50", ""},
    {"28-01-2024", "Parking garage", "12,50", ""},
};

// An empty result means that no pair of columns was proven; the log then tells why, which is what
// most refusals are checked by.
struct Detected {
    std::optional<ColumnDetection> result;
    std::string log;
};

// The pages come by value, so one layout can be passed to several runs. Without a model a local
// fake stands in; a test that wants to count the calls has to pass its own.
Detected detect(PageLayout pages, DetectionInput input, FakeModel* model = nullptr) {
    FakeModel none;
    ::testing::internal::CaptureStderr();
    // The capture must already be running here. GoogleTest allows one stderr capture at a time, so
    // it is also closed before returning, or the next detect() could not start its own.
    auto r = auto_detect_columns(pages, input, kestrova::testing::layout_date_words(),
                                 model ? *model : none);
    return {r, ::testing::internal::GetCapturedStderr()};
}

std::string sum(const std::vector<AmountItem>& items) {
    Decimal s = D("0.00");
    for (const auto& i : items)
        s += i.value;
    return s.to_string() + " (" + std::to_string(items.size()) + ")";
}

}  // namespace

// Both totals stand in the summary and again in the footer. If the footer were counted as a row,
// the debits would come to 1460.90 (6) and the credits to 2500.00 (3).
TEST(ColumnDetection, PrintedTotalsAnchorThePairAndEchoesAreFiltered) {
    Sheet s;
    s.summary = {{"Opening balance", "1.000,00"},
                 {"Total credits", "1.250,00"},
                 {"Total debits", "730,45"},
                 {"Closing balance", "1.519,55"}};
    s.rows = kRows;
    s.footer = {"Total amount", "730,45", "1.250,00"};
    // The input order is opening balance, closing balance, debit total, credit total: 1000.00 +
    // 1250.00 - 730.45 = 1519.55.
    Detected d = detect(build(s), {D("1000.00"), D("1519.55"), D("730.45"), D("1250.00")});
    ASSERT_TRUE(d.result) << d.log;
    EXPECT_EQ(sum(d.result->credit_amounts), "1250.00 (2)");
    EXPECT_EQ(sum(d.result->debit_amounts), "730.45 (5)");
    EXPECT_LT(d.result->debit.x0, d.result->credit.x0);
    EXPECT_LT(d.result->debit.x1, d.result->credit.x1);
    ASSERT_TRUE(d.result->date);
    // The dates are drawn at 0.084, so the detected column is expected to begin 0.010 to the left
    // of them.
    EXPECT_NEAR(d.result->date->x0, 0.074, 1e-9);
    ASSERT_TRUE(d.result->description);
    // The description column starts exactly where the date column ends, with neither gap nor
    // overlap.
    EXPECT_NEAR(d.result->description->x0, d.result->date->x1, 1e-9);
    EXPECT_EQ(d.result->sign_map.entries.size(), 7u);
    EXPECT_EQ(d.result->y_start_page, 1);
    // This is the top of the first row, not the 0.275 at which the body band opens under the
    // header.
    EXPECT_NEAR(d.result->y_start, 0.297, 1e-9);
    // Matched as fragments anywhere in the log, so their order is not checked, and the footer line
    // is given without its position.
    for (const char* line :
         {("[sidecar] COLUMN-FIRST: Tier 1 column-header anchored at y=0.270 (body starts at "
           "y=0.275)."),
          "[sidecar] COLUMN-FIRST [Tier1]: Position-filtered 2 echo(es) outside body band.",
          "[sidecar] COLUMN-FIRST [Tier1]: Anchored by printed totals (TD, TC).",
          "[sidecar] COLUMN-FIRST: ✓ SOLVED!", "Tier 1 footer anchored at y=",
          "[sidecar] ROBUST DATES: Locked date spine at x=0.084 (7 items)"})
        EXPECT_NE(d.log.find(line), std::string::npos) << line << "\n" << d.log;
}

TEST(ColumnDetection, TotalsToleranceIsSixCents) {
    // The rows' credits come to 1250.00, so the first two totals are off by 0.06 on either side
    // and the third by 0.07. The debit total is exact throughout, which leaves the credit side to
    // decide.
    for (const auto& [credits, proven] : std::vector<std::pair<const char*, bool>>{
             {"1250.06", true}, {"1249.94", true}, {"1250.07", false}}) {
        SCOPED_TRACE(credits);
        Sheet s;
        s.rows = kRows;
        // Closing - opening does not match either, so only the totals can prove.
        Detected d = detect(build(s), {D("0"), D("0"), D("730.45"), D(credits)});
        EXPECT_EQ(d.result.has_value(), proven) << d.log;
    }
}

TEST(ColumnDetection, WithoutTotalsTheBalanceDifferenceOrientsThePair) {
    // Credits ("Bij") print left of debits ("Af"); a left-is-debit guess reverses every sign.
    Sheet s;
    // The sheet's fields name lanes, not meanings: "debit" is the left lane and "credit" the
    // right. Here the left lane is headed "Bij", so the incoming amounts sit in the rows' debit
    // field.
    s.debit_head = "Bij";
    s.credit_head = "Af";
    s.rows = {
        {"02-01-2024", "Salary part", "30,00", ""}, {"03-01-2024", "Supermarket", "", "12,50"},
        {"05-01-2024", "Gift", "25,00", ""},        {"08-01-2024", "Train", "", "20,00"},
        {"12-01-2024", "Refund", "10,00", ""},      {"15-01-2024", "Coffee", "", "5,00"}};
    // The balance rises by 27.50. The left lane sums to 65.00 and the right to 37.50, and 65.00 -
    // 37.50 = 27.50 makes the left one the credits; the other way round gives -27.50.
    Detected d = detect(build(s), {D("100.00"), D("127.50"), std::nullopt, std::nullopt});
    ASSERT_TRUE(d.result) << d.log;
    EXPECT_EQ(sum(d.result->credit_amounts), "65.00 (3)");
    EXPECT_EQ(sum(d.result->debit_amounts), "37.50 (3)");
    EXPECT_LT(d.result->credit.x1, d.result->debit.x1);
    EXPECT_NE(d.log.find("Net off target by 0.00 cent(s)"), std::string::npos);

    // 0.06 off the target no longer proves anything; and no model is asked without totals.
    FakeModel model;
    // The target becomes 27.56 against a net of 27.50.
    Detected off = detect(build(s), {D("100.00"), D("127.56"), std::nullopt, std::nullopt}, &model);
    EXPECT_FALSE(off.result);
    EXPECT_EQ(model.layout_calls, 0);
    // A miss of 0.05 is still accepted, so this route is a cent stricter than the comparison with
    // printed totals, which accepts 0.06.
    Detected near = detect(build(s), {D("100.00"), D("127.55"), std::nullopt, std::nullopt});
    EXPECT_TRUE(near.result);
}

TEST(ColumnDetection, SectionHeadingsSplitASingleColumn) {
    Sheet s;
    s.summary = {{"Opening balance", "1.000,00"}, {"Total deposits", "1.250,00"}};
    // With no debit head and all amounts in the credit field, the page has one amount lane, and
    // position cannot tell the two kinds apart.
    s.debit_head = "";
    s.credit_head = "Amount";
    s.rows = {{"02-01-2024", "Salary ACME", "", "1.100,00"},
              {"15-01-2024", "Refund webshop", "", "150,00"},
              {"03-01-2024", "Rent January", "", "500,00"},
              {"05-01-2024", "Albert Heijn 1234", "", "45,95"},
              {"08-01-2024", "Coffee bar", "", "3,50"},
              {"20-01-2024", "Energy bill", "", "168,50"},
              {"28-01-2024", "Parking garage", "", "12,50"}};
    // "Deposits" takes the line at 0.297 and two rows follow at 0.316 and 0.335. The cursor then
    // stands at 0.354, so "Withdrawals" is printed before the third row: two credits above it,
    // five debits below.
    s.headings = {{0.297, "Deposits"}, {0.354, "Withdrawals"}};
    Detected d = detect(build(s), {D("1000.00"), D("1519.55"), D("730.45"), D("1250.00")});
    ASSERT_TRUE(d.result) << d.log;
    EXPECT_EQ(sum(d.result->credit_amounts), "1250.00 (2)");
    EXPECT_EQ(sum(d.result->debit_amounts), "730.45 (5)");
    EXPECT_NE(d.log.find("Section-aware fallback split single cluster into credit=2 debit=5."),
              std::string::npos);

    // A row equal to the opening balance is left out of the split (and so the sums fail).
    s.rows[3].credit = "1.000,00";
    // The debits left are 500.00 + 3.50 + 168.50 + 12.50 = 684.50, which is 45.95 short of the
    // total given.
    Detected excluded = detect(build(s), {D("1000.00"), D("1519.55"), D("730.45"), D("1250.00")});
    EXPECT_FALSE(excluded.result);
    EXPECT_NE(excluded.log.find("credit=2 debit=4."), std::string::npos);

    // Without both kinds of heading the single column proves nothing.
    s.headings = {{0.297, "Deposits"}};
    // The row of 1.000,00 set above is still in the sheet, so the log line is what shows that this
    // refusal comes from the missing debit heading.
    Detected one_kind = detect(build(s), {D("1000.00"), D("1519.55"), D("730.45"), D("1250.00")});
    EXPECT_FALSE(one_kind.result);
    EXPECT_NE(one_kind.log.find("section markers cover only credit kind(s). Need both."),
              std::string::npos);
}

TEST(ColumnDetection, SignedSingleColumnIsSplitBySign) {
    Sheet s;
    s.debit_head = "";
    s.credit_head = "Amount";
    s.rows = {{"02-01-2024", "Salary", "", "30,00"}, {"03-01-2024", "Shop", "", "-12,50"},
              {"05-01-2024", "Gift", "", "25,00"},   {"08-01-2024", "Train", "", "-20,00"},
              {"12-01-2024", "Refund", "", "10,00"}, {"15-01-2024", "Coffee", "", "-5,00"}};
    // Both balances are zero and so do not fit the net of 27.50; the split has to be proven by the
    // totals.
    Detected d = detect(build(s), {D("0"), D("0"), D("37.50"), D("65.00")});
    ASSERT_TRUE(d.result) << d.log;
    EXPECT_EQ(sum(d.result->credit_amounts), "65.00 (3)");
    // The printed amounts are -12,50, -20,00 and -5,00, but the debits are reported without their
    // sign.
    EXPECT_EQ(sum(d.result->debit_amounts), "37.50 (3)");
    EXPECT_NE(d.log.find("Sign-aware sub-cluster 0:"), std::string::npos);
    EXPECT_NE(d.log.find("Sign-aware sub-cluster 1:"), std::string::npos);
}

TEST(ColumnDetection, ALoneSummaryFigureNeverBeatsAColumnOfRows) {
    // No column header is recognised, so the debit total printed left of the table is a
    // one-figure cluster whose sum ties with the real debit column.
    for (const char* label : {"Total debits", "Paid out this month"}) {
        SCOPED_TRACE(label);
        Sheet s;
        s.summary = {{label, "730,45"}};
        s.rows = kRows;
        PageLayout pages = build(s);
        // Renaming this one word is enough to keep the header row from being recognised, which
        // removes the upper bound that would otherwise cut the summary off.
        for (auto& w : pages.front().words)
            if (w.text == "Description") w.text = "Text";
        Detected d = detect(pages, {D("1000.00"), D("1519.55"), D("730.45"), D("1250.00")});
        ASSERT_TRUE(d.result) << d.log;
        // The sum alone would not tell the columns apart, since the summary figure is 730.45 too;
        // the count of five does.
        EXPECT_EQ(sum(d.result->debit_amounts), "730.45 (5)");
        EXPECT_EQ(sum(d.result->credit_amounts), "1250.00 (2)");
    }
}

// A totals line under rows that print no date first (checks listed by number) is no row: its
// figures stay out of the column sums.
TEST(ColumnDetection, ATotalsLineIsNoColumnOfRows) {
    Sheet s;
    for (size_t i = 0; i < kRows.size(); ++i) {
        // Works on a copy, as kRows is shared by the other tests.
        Txn t = kRows[i];
        t.date = i % 2 ? "Check" : "Ref";
        s.rows.push_back(t);
    }
    // Counting this line would double both columns, to 1460.90 (6) and 2500.00 (3).
    s.footer = {"Totals", "730,45", "1.250,00"};
    Detected d = detect(build(s), {D("1000.00"), D("1519.55"), D("730.45"), D("1250.00")});
    ASSERT_TRUE(d.result) << d.log;
    EXPECT_EQ(sum(d.result->debit_amounts), "730.45 (5)");
    EXPECT_EQ(sum(d.result->credit_amounts), "1250.00 (2)");
}

TEST(ColumnDetection, TooFewAmounts) {
    Sheet s;
    s.rows = {kRows[0], kRows[1]};
    // The two rows net 1100.00 - 500.00 = 600.00, exactly the balance difference, so it is the
    // number of amounts and not the arithmetic that refuses them.
    Detected d = detect(build(s), {D("0"), D("600.00"), std::nullopt, std::nullopt});
    EXPECT_FALSE(d.result);
    EXPECT_NE(d.log.find("Only 2 amount(s) after filter — too few."), std::string::npos);
}

TEST(ColumnDetection, TooFewAmountsForAnyBandAskNoModel) {
    // With printed totals Tier 2 would try the model's bands, but no band holds more amounts
    // than the two Tier 1 saw.
    Sheet s;
    s.rows = {kRows[0], kRows[1]};
    FakeModel model;
    // Labels each row a column header, so the model would offer plenty of bands if it were asked.
    // That keeps the zero calls below from being explained by a model with nothing to say.
    model.layout = [](const std::vector<llm::LayoutRow>& rows) {
        llm::PageLabels l;
        for (const auto& r : rows)
            l[r.index] = "column_header";
        return l;
    };
    // The totals 100.00 and 700.00 also differ by 600.00 but match neither lane, so Tier 1 cannot
    // settle the matter by the totals.
    Detected d = detect(build(s), {D("0"), D("600.00"), D("100.00"), D("700.00")}, &model);
    EXPECT_FALSE(d.result);
    EXPECT_EQ(model.layout_calls, 0);
    EXPECT_NE(d.log.find("Tier 2 not asked"), std::string::npos) << d.log;
}

TEST(ColumnDetection, TheTableStartsOnTheFirstPageWithProvenAmounts) {
    // Page 2's rows start higher than page 1's; the start is page 1's first row, not a mix.
    Sheet s;
    s.rows = {kRows[0], kRows[1], kRows[2]};
    PageLayout pages = build(s);
    LayoutBuilder b2;
    // Uses the same x positions as build(), so the row joins the columns of page 1. Its top of
    // 0.12 is less than 0.297, and taking the smallest top over both pages would pair page 1 with
    // a height from page 2.
    b2.page(2).text(0.084, 0.12, "15-01-2024").text(0.2, 0.12, "Refund webshop");
    b2.right(0.857, 0.12, "150,00");
    pages.push_back(b2.build().front());
    // Page 2 is needed for the proof: the credits are 1100.00 + 150.00 = 1250.00, the debits
    // 500.00 + 45.95 = 545.95, and the net is 704.05.
    Detected d = detect(pages, {D("0"), D("704.05"), D("545.95"), D("1250.00")});
    ASSERT_TRUE(d.result) << d.log;
    EXPECT_EQ(d.result->y_start_page, 1);
    EXPECT_NEAR(d.result->y_start, 0.297, 1e-9);
}

TEST(ColumnDetection, LayoutClassifierWindows) {
    // The printed totals also stand in the amount lanes above the table and no column-header
    // row is recognised, so Tier 1 counts them; a window starting below the header does not.
    Sheet s;
    s.rows = kRows;
    PageLayout pages = build(s);
    LayoutBuilder extra;
    // These right edges match the two amount lanes, so no x position separates the figures from
    // the rows; just their height of 0.2, above the header at 0.27, does.
    extra.page(1).right(0.706, 0.2, "730,45").right(0.857, 0.2, "1.250,00");
    const PageLayout figures = extra.build();
    // Copied into the existing page, because adding the built layout as it is would make a second
    // page.
    for (const auto& w : figures.front().words)
        pages.front().words.push_back(w);
    for (auto& w : pages.front().words)
        if (w.text == "Description") w.text = "Text";

    struct Case {
        const char* name;
        std::function<llm::PageLabels(const std::vector<llm::LayoutRow>&)> labels;
        bool proven;
        const char* log;
    };
    const std::vector<Case> cases = {
        {"no labels", nullptr, false, "Tier 2 returned no labels. Honest fail."},
        {"column header found",
         [](const std::vector<llm::LayoutRow>& rows) {
             // A position of 0 demands that the row text begins with "Date", which picks out the
             // column header at 0.27. The window then opens at 0.275, below the extra figures at
             // 0.2.
             llm::PageLabels l;
             for (const auto& r : rows)
                 if (r.text.find("Date") == 0) l[r.index] = "column_header";
             return l;
         },
         true, "Tier 2 reconciled with bounds pg1 y≥0.275, pg1 y≤"},
        {"nothing useful",
         [](const std::vector<llm::LayoutRow>& rows) {
             // Labels are present but mark no start or end, which has to end in a different
             // message from a reply without labels.
             llm::PageLabels l;
             for (const auto& r : rows)
                 l[r.index] = "body";
             return l;
         },
         false, "without reconciliation. Honest fail."},
        {"classifier throws",
         [](const std::vector<llm::LayoutRow>&) -> llm::PageLabels {
             // The exception must not leave auto_detect_columns; it becomes an empty result with
             // its text in the log.
             throw std::runtime_error("model gone");
         },
         false, "Tier 2 escalation unavailable (model gone). Honest fail."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for each case keeps the call count from adding up over the loop.
        FakeModel model;
        model.layout = c.labels;
        Detected d = detect(pages, {D("1000.00"), D("1519.55"), D("730.45"), D("1250.00")}, &model);
        EXPECT_EQ(d.result.has_value(), c.proven) << d.log;
        // One call is expected in each case, so neither an empty reply nor an exception leads to
        // another attempt.
        EXPECT_EQ(model.layout_calls, 1);
        EXPECT_NE(d.log.find(c.log), std::string::npos) << d.log;
    }
}

TEST(ColumnDetection, ClassifierWindowOrderAndCap) {
    // Many labelled starts and ends: windows go start ascending, end descending, skip those
    // lower than 0.1 and stop at 12.
    Sheet s;
    s.rows = kRows;
    PageLayout pages = build(s);
    for (auto& w : pages.front().words)
        if (w.text == "Description") w.text = "Text";
    FakeModel model;
    // The table runs from 0.297 to 0.411, so the split at 0.4 makes the last row a footer and
    // everything above it a possible start.
    model.layout = [](const std::vector<llm::LayoutRow>& rows) {
        llm::PageLabels l;
        for (const auto& r : rows)
            l[r.index] = r.y < 0.4 ? "column_header" : "footer";
        return l;
    };
    // Totals of 1.00 and 2.00 match no set of rows, so no window can succeed early and the search
    // goes on to its cap.
    Detected d = detect(pages, {D("0"), D("0"), D("1.00"), D("2.00")}, &model);
    EXPECT_FALSE(d.result);
    std::vector<std::string> windows;
    size_t at = 0;
    while ((at = d.log.find("[Tier2-AI s=", at)) != std::string::npos) {
        const size_t end = d.log.find(']', at);
        const std::string w = d.log.substr(at + 1, end - at - 1);
        // Several log lines can carry the same window tag, so a tag equal to the one before it is
        // taken once.
        if (windows.empty() || windows.back() != w) windows.push_back(w);
        at = end;
    }
    ASSERT_EQ(windows.size(), 12u) << d.log;
    // The whole page comes first: the earliest start with the latest end.
    EXPECT_EQ(windows.front(), "Tier2-AI s=0.000 e=1.000");
    EXPECT_NE(d.log.find("Tier 2 exhausted 12 window(s) without reconciliation. Honest fail."),
              std::string::npos);
    for (const auto& w : windows) {
        // The offsets rely on the exact tag "Tier2-AI s=0.000 e=1.000": the start's five
        // characters begin at 11 and the end's at 19.
        const double s0 = std::stod(w.substr(11, 5)), e0 = std::stod(w.substr(19, 5));
        EXPECT_GE(e0 - s0, 0.1) << w;
    }
}

TEST(WordFusing, SplitDecimals) {
    struct Case {
        const char* name;
        std::vector<std::tuple<const char*, double, double>> words;  // text, x0, x1
        std::vector<std::string> expected;
    };
    // The gap runs from the right edge of the whole part to the left edge of the decimals: 0.689 -
    // 0.65 = 0.039 joins, 0.041 does not. The inserted mark is the opposite of the thousands mark,
    // and a dot when there is none. A single digit meets stricter terms: it must start right of
    // 0.4, have a smaller gap and be followed by an amount, or a stray digit in a description
    // would turn into money.
    const std::vector<Case> cases = {
        {"gap just under 0.04", {{"1,890", 0.60, 0.65}, {"00", 0.689, 0.70}}, {"1,890.00"}},
        {"gap just over 0.04", {{"1,890", 0.60, 0.65}, {"00", 0.691, 0.70}}, {"1,890", "00"}},
        {"dot thousands take a decimal comma",
         {{"1.890", 0.60, 0.65}, {"00", 0.66, 0.68}},
         {"1.890,00"}},
        {"signed whole part", {{"-168", 0.60, 0.64}, {"50", 0.65, 0.67}}, {"-168.50"}},
        {"single digit right of 0.4 before an amount",
         {{"5", 0.41, 0.42}, {"00", 0.425, 0.44}, {"12,50", 0.6, 0.65}},
         {"5.00", "12,50"}},
        {"single digit at 0.4",
         {{"5", 0.40, 0.41}, {"00", 0.415, 0.43}, {"12,50", 0.6, 0.65}},
         {"5", "00", "12,50"}},
        {"single digit, no amount after", {{"5", 0.41, 0.42}, {"00", 0.425, 0.44}}, {"5", "00"}},
        {"single digit, gap 0.012",
         {{"5", 0.41, 0.42}, {"00", 0.432, 0.44}, {"12,50", 0.6, 0.65}},
         {"5", "00", "12,50"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LayoutBuilder b;
        b.page(1);
        PageLayout pages = b.build();
        for (const auto& [t, x0, x1] : c.words)
            pages[0].words.push_back(PdfWord{t, x0, 0.3, x1, 0.31});
        merge_space_decimal_words(pages);
        std::vector<std::string> got;
        for (const auto& w : pages[0].words)
            got.push_back(w.text);
        EXPECT_EQ(got, c.expected);
        // In the cases that fuse, it is the first two words that do, so the result must reach to
        // the right edge of the second one.
        if (got.size() < c.words.size()) {
            EXPECT_DOUBLE_EQ(pages[0].words[0].x1, std::get<2>(c.words[1]));
        }
    }
}

TEST(WordFusing, SpacedThousands) {
    struct Case {
        const char* name;
        std::vector<std::tuple<const char*, double, double>> words;  // text, x0, x1
        std::vector<std::string> expected;
    };
    // The last group's decimal mark decides the thousands mark: "567,89" gives dots and "345.67"
    // gives commas. The head may have at most three digits, and the chain must end in decimals, so
    // that neighbouring numbers such as "1" and "234" stay apart.
    const std::vector<Case> cases = {
        {"groups and a decimal comma",
         {{"1", 0.60, 0.61}, {"234", 0.615, 0.64}, {"567,89", 0.645, 0.68}},
         {"1.234.567,89"}},
        {"minus sign", {{"-12", 0.60, 0.62}, {"345.67", 0.625, 0.66}}, {"-12,345.67"}},
        {"plus sign", {{"+5", 0.60, 0.61}, {"000,00", 0.615, 0.65}}, {"+5.000,00"}},
        {"digits of another script",
         {{"\u0661", 0.60, 0.61}, {"\u0662\u0663\u0664,\u0665\u0666", 0.615, 0.65}},
         {"\u0661.\u0662\u0663\u0664,\u0665\u0666"}},
        {"a word before the groups",
         {{"Ref", 0.50, 0.52}, {"12", 0.525, 0.54}, {"345,67", 0.545, 0.58}},
         {"Ref", "12.345,67"}},
        {"four digits are no head",
         {{"1234", 0.60, 0.63}, {"567,89", 0.635, 0.67}},
         {"1234", "567,89"}},
        {"no decimals at the end", {{"1", 0.60, 0.61}, {"234", 0.615, 0.64}}, {"1", "234"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PageLayout pages = LayoutBuilder().page(1).build();
        for (const auto& [t, x0, x1] : c.words)
            pages[0].words.push_back(PdfWord{t, x0, 0.3, x1, 0.31});
        merge_space_thousands_words(pages);
        std::vector<std::string> got;
        for (const auto& w : pages[0].words)
            got.push_back(w.text);
        EXPECT_EQ(got, c.expected);
    }
}

TEST(WordFusing, WrappedDates) {
    struct Case {
        const char* name;
        std::vector<std::tuple<const char*, double, double>> words;  // text, x0, top
        std::vector<std::string> expected;
    };
    // Two date parts and 37 fillers take indexes 0 to 38, so a year appended next stands 39 places
    // after the first part. One more filler makes it 40, which is too far.
    std::vector<std::tuple<const char*, double, double>> many_between = {{"02.", 0.08, 0.30},
                                                                         {"01.", 0.11, 0.30}};
    for (int i = 0; i < 37; ++i)
        many_between.emplace_back("x", 0.2 + 0.01 * i, 0.30);
    auto at_39 = many_between;
    at_39.emplace_back("2025", 0.085, 0.31);
    auto at_40 = many_between;
    at_40.emplace_back("x", 0.9, 0.30);
    at_40.emplace_back("2025", 0.085, 0.31);
    // The fused date takes the place of its first part, and the fillers keep their order behind
    // it.
    std::vector<std::string> joined_39 = {"02.01.2025"};
    for (int i = 0; i < 37; ++i)
        joined_39.push_back("x");
    // Without a year in reach nothing is fused, so "02." and "01." stay two words as well.
    std::vector<std::string> kept_40 = {"02.", "01."};
    for (int i = 0; i < 38; ++i)
        kept_40.push_back("x");
    kept_40.push_back("2025");
    // The lower part may lie 0.024 below the first but not 0.026. It must also start near the same
    // left edge: 0.082 against 0.08 is accepted, 0.095 is not.
    const std::vector<Case> cases = {
        {"year digit on the next line",
         {{"02-01-202", 0.08, 0.30}, {"5", 0.082, 0.324}},
         {"02-01-2025"}},
        {"too far below", {{"02-01-202", 0.08, 0.30}, {"5", 0.082, 0.326}}, {"02-01-202", "5"}},
        {"not below the first part",
         {{"02-01-202", 0.08, 0.30}, {"5", 0.095, 0.31}},
         {"02-01-202", "5"}},
        {"day and month dotted",
         {{"02.", 0.08, 0.30}, {"01.", 0.11, 0.30}, {"2025", 0.085, 0.31}},
         {"02.01.2025"}},
        {"year 39 places on", at_39, joined_39},
        {"year 40 places on", at_40, kept_40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PageLayout pages = LayoutBuilder().page(1).build();
        for (const auto& [t, x0, top] : c.words)
            pages[0].words.push_back(PdfWord{t, x0, top, x0 + 0.02, top + 0.014});
        merge_partial_date_words(pages);
        std::vector<std::string> got;
        for (const auto& w : pages[0].words)
            got.push_back(w.text);
        EXPECT_EQ(got, c.expected);
    }
    // The fused date sits on the row of its last part.
    PageLayout pages = LayoutBuilder().page(1).build();
    // The parts have different widths on purpose: the box has to keep the larger right edge, 0.17,
    // and not take 0.09 from the last part.
    pages[0].words = {PdfWord{"02-01-202", 0.08, 0.30, 0.17, 0.314},
                      PdfWord{"5", 0.082, 0.31, 0.09, 0.324}};
    merge_partial_date_words(pages);
    ASSERT_EQ(pages[0].words.size(), 1u);
    EXPECT_DOUBLE_EQ(pages[0].words[0].top, 0.31);
    EXPECT_DOUBLE_EQ(pages[0].words[0].x0, 0.08);
    EXPECT_DOUBLE_EQ(pages[0].words[0].x1, 0.17);
}

TEST(EngineWords, BlankTexts) {
    struct Case {
        const char* text;
        bool blank;
    };
    // The no-break space and the em space take several bytes in UTF-8, so a test byte by byte for
    // ASCII blanks would miss them. The euro sign shares its first byte with the em space, which
    // rules out deciding by that byte.
    const std::vector<Case> cases = {
        {"", true},        {" ", true},  {"\t \n", true}, {"\u00a0", true},
        {"\u2003 ", true}, {"a", false}, {" a", false},   {"\u00a0x", false},
        {"\u20ac", false}, {"~", false}, {"!", false},    {"\x7f", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_blank_text(c.text), c.blank) << '"' << c.text << '"';
}

TEST(EngineWords, LinesOfNoRow) {
    // What each line is: a total, a total or a balance, a daily balances heading, dates and
    // balances only, a header naming the descriptions.
    struct Case {
        const char* text;
        bool total, total_or_balance, daily, pairs, description;
    };
    const std::vector<Case> cases = {
        {"Total deposits 1,523.13", true, true, false, false, false},
        {"  TOTALS $1,523.13", true, true, false, false, false},
        {"** Subtotal 12.00", true, true, false, false, false},
        {"8 item(s) totaling $354,396.39", true, true, false, false, false},
        {"12  ITEMS TOTAL 5.00", true, true, false, false, false},
        {"02 items total", true, true, false, false, false},
        {"02 Jan Totals", false, false, false, false, false},
        {"8items total", false, false, false, false, false},
        {"Totaal afgeschreven", true, true, false, false, false},
        {"SUMME 12,00", true, true, false, false, false},
        {"\u017Fumme 12,00", true, true, false, false, false},
        {"Grand total 5.00", false, false, false, false, false},
        {"Closing Balance 5.00", false, true, false, false, false},
        {"BALANCE BROUGHT FORWARD 7.00", false, true, false, false, false},
        {"Balance 7.00", false, false, false, false, false},
        {"Opening balance 1.00", false, true, false, false, false},
        {"ENDING BALANCE", false, true, false, false, false},
        {"beginning balance", false, true, false, false, false},
        {"\tStarting balance 2.00", false, true, false, false, false},
        {"Final balance 2.00", false, false, false, false, false},
        {"Daily ending balance", false, false, true, false, false},
        {" DAILY CLOSING BALANCES SUMMARY", false, false, true, false, false},
        {"Daily interest", false, false, false, false, false},
        {"  02-01 2.01 03-15 3.50", false, false, false, true, false},
        {"\u0660\u0662-\u0660\u0661 \u0662.\u0660\u0661 \u0660\u0663-\u0661\u0665 "
         "\u0663.\u0665\u0660",
         false, false, false, true, false},
        {"On 02-01 2.01 03-15 3.50", false, false, false, false, false},
        {"2-01 2.01 3/15 3.50", false, false, false, true, false},
        {"002-01 2.01 03-15 3.50", false, false, false, false, false},
        {"02 01 2.01 03-15 3.50", false, false, false, false, false},
        {"\u0660\u0662-\u0660\u0661 2.01 \u0660\u0663-\u0661\u0665 3.50", false, false, false, true,
         false},
        {"0\u0662-\u0660\u0661 2.01 03-15 3.50", false, false, false, true, false},
        {"Date Description Amount", false, false, false, false, true},
        {"DATUM OMSCHRIJVING BEDRAG", false, false, false, false, true},
        {"Transaction Details", false, false, false, false, true},
        {"Descriptions", false, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(is_total_line(c.text), c.total);
        EXPECT_EQ(is_total_or_balance_line(c.text), c.total_or_balance);
        EXPECT_EQ(is_daily_balance_heading(c.text), c.daily);
        // The whole line must consist of dates and amounts, so a leading "On" spoils it. A day or
        // month has one or two digits of any script, and the two need a separator other than a
        // space.
        EXPECT_EQ(is_date_balance_pairs(c.text), c.pairs);
        EXPECT_EQ(names_description_column(c.text), c.description);
    }
}

TEST(EngineWords, AmountShapes) {
    struct Case {
        const char* text;
        bool monetary;
    };
    // Exactly two decimals are required, and a sign may stand in front but not behind. The
    // thousands and decimal marks may be the same, as in "1.234.56", but a space between digit
    // groups is refused.
    const std::vector<Case> cases = {
        {"1.234.567,89", true}, {"1.234.56", true}, {"+1,23", true},     {"- 1.234,56", true},
        {"12.00 $", true},      {"1..00", false},   {"1.00.", false},    {"1,234.567", false},
        {"1.23.45", false},     {"--1.00", false},  {"1 234,56", false}, {"12.3a", false},
        {"1.234,5", false},     {"0,00", true},     {"+12", false},      {"1,234.56-", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_monetary_word(c.text), c.monetary) << c.text;
}

TEST(EngineWords, NumbersDatesAndSections) {
    struct Num {
        const char* text;
        const char* value;
        bool monetary;
        bool date;
    };
    // Reading a value and counting as money are separate questions: "1234.56" has a value but
    // lacks grouping, and "12,50-" reads as -12.50 though its sign trails. Three digits after a
    // lone mark are thousands, so "1.234" is 1234 while "12,5" is 12.5. Dates and the eleven-digit
    // number read as 0.00.
    const std::vector<Num> nums = {
        {"1.234,56", "1234.56", true, false},    {"1,234.56", "1234.56", true, false},
        {"1.234", "1234", false, false},         {"12,5", "12.5", false, false},
        {"9.99", "9.99", true, false},           {"44.95", "44.95", true, false},
        {"02-01-2025", "0.00", false, true},     {"12345678901", "0.00", false, false},
        {"12,50-", "-12.50", false, false},      {"€ -12,50", "-12.50", true, false},
        {"1234.56", "1234.56", false, false},    {"12", "12", false, false},
        {"2024-01-02", "0.00", false, true},     {"$ 1,234.56", "1234.56", true, false},
        {"$-1,234.56", "-1234.56", true, false}, {"1,234.56 $", "1234.56", true, false},
        {"£1,234.56", "1234.56", true, false},   {"$1,234.5", "1234.5", false, false},
    };
    for (const auto& n : nums) {
        SCOPED_TRACE(n.text);
        EXPECT_EQ(read_column_amount(n.text).to_string(), n.value);
        EXPECT_EQ(is_monetary_word(n.text), n.monetary);
        EXPECT_EQ(is_date_word(n.text, true), n.date);
    }
    EXPECT_TRUE(is_date_word("2 Jan 2024", true));
    // The flag asks for the whole text to be a date; without it, a date at the start is enough.
    EXPECT_TRUE(is_date_word("02/01 ref", false));
    EXPECT_FALSE(is_date_word("02/01 ref", true));
    EXPECT_TRUE(looks_like_header_line("Page 2 of 3"));
    EXPECT_FALSE(looks_like_header_line("Banking fee"));

    struct Sec {
        const char* text;
        const char* kind;
    };
    // A heading must name one kind alone. An amount or a date on the same line makes it no
    // heading, so a total such as "Deposits 12,50" cannot open a section.
    const std::vector<Sec> sections = {
        {"Deposits", "credit"},           {"WITHDRAWALS", "debit"},
        {"ΠΙΣΤΩΣΕΙΣ", "credit"},          {"ΧΡΕΩΣΕΙΣ", "debit"},
        {"EINGÄNGE", "credit"},           {"Ausgänge", "debit"},
        {"Deposits and withdrawals", ""}, {"Deposits 12,50", ""},
        {"Deposits 02/01", ""},           {"", ""},
    };
    for (const auto& s : sections)
        EXPECT_EQ(section_kind(s.text).value_or(""), s.kind) << s.text;
}
