/*
 * Checks the path from page text to header figures: page texts are condensed into one layout grid,
 * and the figure finder then reads balances and totals from that grid. The first tests feed
 * literal page strings, so every kept, dropped or tagged line shows in the expected text. Later
 * ones check the text rewrites and the total-line test on single strings, then run generated PDF
 * fixtures through the file-based entry point and compare the figures with each fixture's recorded
 * truth.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf_fixtures.h"
#include "services/ingestion/harvesters/header_grid.h"
#include "services/ingestion/harvesters/summary_figures.h"

using namespace kestrova;
using namespace kestrova::ingestion;

// The cut-off hides transactions, not totals: the rows of 05-01 and 08-01 vanish, yet "Total
// debits 730,45" below them is kept. "Balance on 31-01-2024" stays but gets no tag.
TEST(HeaderGrid, StopsBeforeTheThirdTransactionRowAndTagsBalanceRows) {
    const std::string page1 =
        "Demo Bank N.V.\n"
        "Period: 01-01-2024 - 31-01-2024\n"
        "Opening balance 1.000,00\n"
        "Total credits 1.250,00\n"
        "\n"
        "Closing balance 1.519,55\n"
        "Balance on 31-01-2024 1.519,55\n"
        "Date Description Debit Credit\n"
        "02-01-2024 Salary ACME 1.100,00\n"
        "03-01-2024 Rent January 500,00\n"
        "\n"
        "05-01-2024 Albert Heijn 1234 45,95\n"
        "08-01-2024 Coffee bar 3,50\n"
        "Total debits 730,45\n";
    // Later pages add only total lines the grid does not hold yet: the bank name is no total, and
    // "Total credits 1.250,00" already stands on page 1, so only "Total amount" enters.
    const std::string page2 =
        "Demo Bank N.V.\nTotal amount 730,45 1.250,00\nTotal credits 1.250,00\n";
    // A line opening with a date counts as a transaction even when it contains "Total", so the
    // refund must stay out.
    const std::string page3 = "Totaal afgeschreven 200,00\n15-01-2024 Total refund 10,00\n";
    EXPECT_EQ(synthesize_forensic_grid_from_pages({page1, page2, page3}),
              "STATEMENT LAYOUT GRID (Surgical DNA)\n"
              "Demo Bank N.V.\n"
              "Period: 01-01-2024 - 31-01-2024\n"
              "[OPENING_BALANCE] Opening balance 1.000,00\n"
              "Total credits 1.250,00\n"
              "\n"
              "[CLOSING_BALANCE] Closing balance 1.519,55\n"
              "Balance on 31-01-2024 1.519,55\n"
              "Date Description Debit Credit\n"
              "02-01-2024 Salary ACME 1.100,00\n"
              "03-01-2024 Rent January 500,00\n"
              "\n"
              "Total debits 730,45\n"
              "Total amount 730,45 1.250,00\n"
              "Totaal afgeschreven 200,00\n");
}

// Under a memo each set of page texts keeps its own grid, asked for in any order: two views of
// one statement share their first page and differ after it (a second account's summary).
TEST(HeaderGrid, GridsUnderAMemoAreEachPagesOwn) {
    const std::string first =
        "Demo Bank N.V.\nOpening balance 1.000,00\nClosing balance 1.519,55\n";
    // The second and third views differ by one digit on page 2, and the second is the start of the
    // fourth. A memo keyed on the first page or the page count would hand back the wrong grid.
    const std::vector<std::vector<std::string>> views = {
        {first},
        {first, "Total credits 1.250,00\n"},
        {first, "Total credits 2.250,00\n"},
        {first, "Total credits 1.250,00\n", "Totaal afgeschreven 200,00\n"},
        {},
    };
    // These reference grids must be built before the memo exists, or the comparison would test the
    // memo against itself.
    std::vector<std::string> alone;
    for (const auto& pages : views)
        alone.push_back(synthesize_forensic_grid_from_pages(pages));
    const GridMemo memo;
    // The second round asks again for sets already seen, and the reverse order puts longer views
    // ahead of their own beginnings.
    for (int round = 0; round < 2; ++round)
        for (size_t i = views.size(); i-- > 0;) {
            SCOPED_TRACE(i);
            EXPECT_EQ(synthesize_forensic_grid_from_pages(views[i]), alone[i]);
        }
}

TEST(HeaderGrid, EmptyForABlankFirstPage) {
    EXPECT_EQ(synthesize_forensic_grid_from_pages({}), "");
    // A total on page 2 does not make up for a blank first page.
    EXPECT_EQ(synthesize_forensic_grid_from_pages({"  \n", "Total credits 5,00\n"}), "");
    EXPECT_EQ(synthesize_forensic_grid("/nonexistent/statement.pdf"), "");
}

TEST(HeaderGrid, TextRewrites) {
    struct Case {
        const char* in;
        const char* space_decimals;
        const char* to_us;
        const char* finalised;
    };
    // Two digits after a blank become decimals before a currency or a line end, so "12 50" reads
    // 12.50 while the postcode "105 34 Athens" stays. The US rewrite needs the euro sign:
    // "1.234,56 x" is left alone.
    const std::vector<Case> cases = {
        {"Saldo 1,890 00 €", "Saldo 1,890.00 €", "Saldo 1,890 00 €", "Saldo 1,890 00 €"},
        {"105 34 Athens", "105 34 Athens", "105 34 Athens", "105 34 Athens"},
        {"Total 12 50\nnext", "Total 12.50\nnext", "Total 12 50\nnext", "Total 12 50\nnext"},
        {"Due 7,000 25 EUR", "Due 7,000.25 EUR", "Due 7,000 25 EUR", "Due 7,000 25 EUR"},
        {"x 1.234,56 €", "x 1.234,56 €", "x 1234.56 €", "x 1.234,56 €"},
        {"1.234,56 x", "1.234,56 x", "1.234,56 x", "1.234,56 x"},
        {"Ref AB12CD\ttab\u00a0nbsp", "Ref AB12CD\ttab\u00a0nbsp", "Ref AB12CD\ttab\u00a0nbsp",
         "Ref AB 12 CDtabnbsp"},
    };
    // Each rewrite gets the raw input, not the previous one's output.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(normalize_space_decimals(c.in), c.space_decimals);
        EXPECT_EQ(normalize_amounts_to_us(c.in), c.to_us);
        EXPECT_EQ(finalize_forensic_text(c.in), c.finalised);
    }
}

TEST(HeaderGrid, PerTableTotals) {
    struct Case {
        const char* line;
        bool total;
    };
    // A total needs both a leading total word and a figure; "Subtotals" shows that the word must
    // not merely be contained.
    const std::vector<Case> cases = {
        {"Total amount 730,45 1.250,00", true},
        {"Totaal bijgeschreven 1.250,00", true},
        {"ΠΙΣΤΩΣΕΙΣ 500,00", true},
        {"Eingänge 12,00", true},
        {"Total amount", false},
        {"02-01 Deposit 12,00", false},
        {"Subtotals 12,00", false},
        {"   ", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(is_per_table_total(c.line), c.total) << c.line;
}

TEST(HeaderGrid, GeneratedStatement) {
    ::testing::internal::CaptureStderr();
    const std::string grid =
        synthesize_forensic_grid(kestrova::testing::fixture("cf_two_col_totals"));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(grid.substr(0, grid.find('\n')), "STATEMENT LAYOUT GRID (Surgical DNA)");
    EXPECT_NE(grid.find("\n[OPENING_BALANCE] Opening balance 1.000,00\n"), std::string::npos)
        << grid;
    EXPECT_NE(grid.find("\n[CLOSING_BALANCE] Closing balance 1.519,55\n"), std::string::npos);
    EXPECT_NE(grid.find("Salary ACME"), std::string::npos);
    EXPECT_NE(grid.find("Rent January"), std::string::npos);
    EXPECT_EQ(grid.find("Albert Heijn"), std::string::npos);
    EXPECT_TRUE(grid.ends_with("\nTotal amount 730,45 1.250,00\n")) << grid;
}

TEST(HeaderGrid, HeaderFiguresOfEveryEngineLayout) {
    for (const char* name :
         {"cf_two_col_totals", "cf_split_words", "cf_split_words_eu", "cf_sections",
          "cf_signed_column", "cf_credit_left", "cf_footer_totals", "cf_continuation",
          "cf_year_end", "cf_year_end_printed", "cf_after_footer", "cf_missing_txn"}) {
        SCOPED_TRACE(name);
        ::testing::internal::CaptureStdout();
        const SummaryFigures f =
            discover_metadata(synthesize_forensic_grid(kestrova::testing::fixture(name)));
        const std::string log = ::testing::internal::GetCapturedStdout();
        Json expected = kestrova::testing::truth(name)["summary_figures"];
        // These three fields are set here because the finder is expected to give fixed values for
        // them, whatever the fixture's truth says.
        expected["iban"] = nullptr;
        expected["account_holder"] = nullptr;
        expected["bank_name"] = "Math Brain";
        EXPECT_EQ(f.to_json(), expected) << log;
    }
}
