// The three fallback harvesters on generated pages: ruled tables, whole-line shapes and the
// date-anchored reader.
#include <gtest/gtest.h>

#include "drawn_statement.h"
#include "pdf_fixtures.h"
#include "services/ingestion/harvesters/harvesters.h"

namespace kestrova::ingestion {
namespace {

using testing::DrawnStatement;
using testing::ScratchDir;

// An empty string stands for a field the harvester left unset, and page 0 for an unset page,
// because expect_rows unwraps each optional with those defaults. Dates and amounts are compared as
// text, so "12.5" would not match "12.50".
struct Expected {
    std::string date, description, amount, balance;
    int page;
};

// Compares in order, so a right set of rows in the wrong sequence fails. The size check is an
// ASSERT because the loop indexes both vectors by the same i; when it fails it leaves this helper
// only, and the calling test carries on.
void expect_rows(const std::vector<RawRow>& rows, const std::vector<Expected>& expected) {
    ASSERT_EQ(rows.size(), expected.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        EXPECT_EQ(rows[i].date.value_or(""), expected[i].date);
        EXPECT_EQ(rows[i].description.value_or(""), expected[i].description);
        EXPECT_EQ(rows[i].amount.value_or(""), expected[i].amount);
        EXPECT_EQ(rows[i].balance.value_or(""), expected[i].balance);
        EXPECT_EQ(rows[i].page_number.value_or(0), expected[i].page);
    }
}

// Numeric dates and dates in month words ("5 feb 2024") alike.
TEST(ExtractTables, ReadsTheRuledTableBelowItsTitleRow) {
    for (const char* name : {"ruled_nl", "ruled_nl_months"}) {
        SCOPED_TRACE(name);
        StatementText doc(testing::fixture(name));
        const Harvest h = extract_tables(doc);
        EXPECT_EQ(h.confidence, 0.85);
        // The truth's table rows after the title and header rows, less the row without amount.
        std::vector<Expected> expected;
        // Declared outside the table loop, so the count runs on if the truth lists more than one
        // table.
        int row_number = 0;
        std::vector<int> numbers;
        const auto truth = testing::truth(name);
        for (const auto& table : truth["tables"]) {
            const auto& rows = table["rows"];
            for (size_t r = 2; r < rows.size(); ++r) {
                // Counted before the skip below, so a row without an amount still uses up its
                // number. If the third row had none, the expected numbers would be 1, 2, 4, 5.
                ++row_number;
                if (rows[r][2].get<std::string>().empty()) continue;
                expected.push_back({rows[r][0], rows[r][1], rows[r][2], rows[r][3], table["page"]});
                numbers.push_back(row_number);
            }
        }
        // Guards against a truth file that yields nothing: with no expected rows, a harvester that
        // finds none would pass unnoticed.
        ASSERT_EQ(expected.size(), 4u);
        expect_rows(h.rows, expected);
        for (size_t i = 0; i < h.rows.size(); ++i)
            EXPECT_EQ(h.rows[i].row_number, numbers[i]);  // numbered within the table
    }
}

// A page without a ruled table must give an empty harvest with confidence 0.0, not the 0.85 that
// goes with rows read from a table.
TEST(ExtractTables, NoRulesNoTable) {
    StatementText doc(testing::fixture("two_lane_nl"));
    const Harvest h = extract_tables(doc);
    EXPECT_TRUE(h.rows.empty());
    EXPECT_EQ(h.confidence, 0.0);
}

TEST(ParseGeneric, WholeLineShapesInOrder) {
    ScratchDir dir;
    // The 31 February line and the totals line are there to be rejected, the first for its
    // impossible date and the second for having no date. The second argument of line() puts the
    // text on that page; without it the text lands on page 1.
    const auto pdf = DrawnStatement()
                         .line("Rekening NL91ABNA0417164300")
                         .line("2024-02-01 Groceries store 12,50 987,50")
                         .line("03/02/2024 Coffee 3,50 1.234,56")
                         // Three numbers of at most 15 characters read as shape 2.
                         .line("04/02/2024 Transfer 100,00 0,00 1.134,56")
                         // A longer number makes shape 3: credit minus debit.
                         .line("05/02/2024 Payout 1,00 1234567890123,45 1.134,56")
                         .line("06/02/24 Parking -2,50")
                         .line("07/02/2024 Zero balance 1,00 0,00")
                         .line("31/02/2024 Impossible date 1,00 2,00")
                         .line("Totals 5,00 6,00")
                         .line("08/02/2024 Next page 9,99 1.000,00", 2)
                         .write(dir, "lines");
    StatementText doc(pdf);
    const Harvest h = parse_generic(doc);
    EXPECT_EQ(h.confidence, 0.6);
    EXPECT_EQ(h.meta.account_number, "NL91ABNA0417164300");
    EXPECT_EQ(h.meta.account_number_masked, "4300");
    // Dates stay as printed while figures are normalised, so 1.234,56 becomes 1234.56. In the
    // Transfer line the last two numbers are taken as amount and balance, which leaves 100,00 in
    // the description. For Payout, 1234567890123,45 has 16 characters, so the amount is
    // 1234567890123.45 - 1.00 = 1234567890122.45. A printed balance of 0,00 comes out as no
    // balance.
    expect_rows(h.rows, {
                            {"2024-02-01", "Groceries store", "12.50", "987.50", 1},
                            {"03/02/2024", "Coffee", "3.50", "1234.56", 1},
                            {"04/02/2024", "Transfer 100,00", "0.00", "1134.56", 1},
                            {"05/02/2024", "Payout", "1234567890122.45", "1134.56", 1},
                            {"06/02/24", "Parking", "-2.50", "", 1},
                            {"07/02/2024", "Zero balance", "1.00", "", 1},
                            {"08/02/2024", "Next page", "9.99", "1000.00", 2},
                        });
    // Rejected lines take no number and a new page does not restart the count, so the row on page
    // 2 is number 7.
    for (size_t i = 0; i < h.rows.size(); ++i)
        EXPECT_EQ(h.rows[i].row_number, static_cast<int>(i) + 1);
}

TEST(ParseDateAnchored, TextualMonthsMarkersWrapsAndFooters) {
    ScratchDir dir;
    // The first three lines must not start a row, even though one of them holds an amount. "Feb 3,
    // 2023" is a date inside wrapped text and must not open a new row either. On page 2 the
    // "Registered office" line ends the wrapping, so neither it nor the legal text below may join
    // the Groceries description.
    const auto pdf = DrawnStatement()
                         .line("Rekeningoverzicht februari 2023")
                         .line("Intro text before the first transaction 1,00")
                         .line("Datum Omschrijving Bedrag")
                         .line("3 Feb 2023 Rent 500,00 Af")
                         .line("IBAN NL91 ABNA 0417 1643 00")
                         .line("5 Feb 2023 Salary payment - 2.000,00 Bij")
                         .line("Employer Ltd")
                         .line("Feb 3, 2023 late note")
                         .line("12,00")
                         .line("7 Feb 2023 Coffee \xE2\x82\xAC 3,50")
                         .line("8 Feb 2023 No amount on this line")
                         .line("Pagina 1 van 2")
                         .line("Datum Omschrijving Bedrag", 2)
                         .line("10 Feb 2023 Groceries 45,10 Af", 2)
                         .line("Registered office Amsterdam", 2)
                         .line("Legal text that is no description", 2)
                         .line("11 Feb 2023 Refund +7,25 Af", 2)
                         .write(dir, "months");
    StatementText doc(pdf);
    const Harvest h = parse_date_anchored(doc, std::nullopt);
    EXPECT_EQ(h.confidence, 0.5);
    // Af makes an amount negative and Bij positive. Coffee has neither and comes out negative, and
    // the plus printed before 7,25 outweighs the Af behind it. The spaced IBAN is closed up and
    // put in brackets, the bare 12,00 line is dropped from the Salary text, and the 8 Feb line
    // gives no row because it has no amount.
    expect_rows(h.rows, {
                            {"3 Feb 2023", "Rent (IBAN NL91ABNA0417164300)", "-500.00", "", 1},
                            {"5 Feb 2023", "Salary payment Employer Ltd Feb 3, 2023 late note",
                             "2000.00", "", 1},
                            {"7 Feb 2023", "Coffee", "-3.50", "", 1},
                            {"10 Feb 2023", "Groceries", "-45.10", "", 2},
                            {"11 Feb 2023", "Refund", "7.25", "", 2},
                        });
}

TEST(ParseDateAnchored, RunningBalanceLayoutIsSignedByMovement) {
    ScratchDir dir;
    const auto pdf = DrawnStatement()
                         .line("01-03-2023 Shop 10,00 990,00")
                         .line("02-03-2023 Refund 5,00 Af 995,00")
                         .line("03-03-2023 Rent 500,00 495,00")
                         .line("04-03-2023 Salary 1.000,00 1.495,00")
                         .write(dir, "running");
    StatementText doc(pdf);
    // With two figures on a line the last is the balance, and its change from the previous one
    // gives the sign. From 1000.00 to 990.00 Shop is -10.00; from 990.00 to 995.00 Refund is +5.00
    // despite its Af marker.
    expect_rows(parse_date_anchored(doc, Decimal::from_string("1000.00")).rows,
                {
                    {"01-03-2023", "Shop", "-10.00", "990.00", 1},
                    {"02-03-2023", "Refund", "5.00", "995.00", 1},
                    {"03-03-2023", "Rent", "-500.00", "495.00", 1},
                    {"04-03-2023", "Salary", "1000.00", "1495.00", 1},
                });
    // Without an opening balance the first row takes its sign from its markers.
    const auto rows = parse_date_anchored(doc, std::nullopt).rows;
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].amount, "-10.00");
    // Only the first row depends on the opening balance. This one still has the printed 990.00
    // before it, so the rise to 995.00 overrules Af as before.
    EXPECT_EQ(rows[1].amount, "5.00");
}

// Where the printed balance jumps (a deposit the page leaves out), a figure that prints its
// own sign keeps it; only an unsigned figure takes the balances' movement.
TEST(ParseDateAnchored, APrintedSignHoldsWhereTheBalanceJumps) {
    ScratchDir dir;
    const auto pdf = DrawnStatement()
                         .line("02-05-2024 Coffee Corner -$4.50 $1,225.56")
                         .line("06-05-2024 Refund Grocery Mart $100.00 $1,325.56")
                         .line("10-05-2024 Book Store -$20.00 $1,683.56")
                         .line("14-05-2024 Pharmacy $15.00 $1,668.56")
                         .write(dir, "jump");
    StatementText doc(pdf);
    // Between Refund and Book Store the balance rises by 358.00, from 1325.56 to 1683.56, so
    // movement alone would make the purchase positive; its printed minus keeps it at -20.00.
    // Pharmacy prints no sign and takes it from the fall of 15.00 to 1668.56. The figures use a
    // decimal point and comma thousands here, unlike the other statements.
    expect_rows(parse_date_anchored(doc, Decimal::from_string("1230.06")).rows,
                {
                    {"02-05-2024", "Coffee Corner", "-4.50", "1225.56", 1},
                    {"06-05-2024", "Refund Grocery Mart", "100.00", "1325.56", 1},
                    {"10-05-2024", "Book Store", "-20.00", "1683.56", 1},
                    {"14-05-2024", "Pharmacy", "-15.00", "1668.56", 1},
                });
}

TEST(ParseDateAnchored, MonthFirstOrderAndNoRows) {
    ScratchDir dir;
    const auto pdf = DrawnStatement()
                         .line("01/13/2024 Lunch 12,00")
                         .line("13/01/2024 Not a date in month-first order 3,00")
                         .write(dir, "us");
    StatementText doc(pdf);
    // The third argument sets the order in which numeric dates are read. 01/13/2024 is valid only
    // with the month first, while 13/01/2024 has no month 13 and still has to yield a row.
    const auto rows = parse_date_anchored(doc, std::nullopt, "MM/DD").rows;
    ASSERT_EQ(rows.size(), 2u);  // parse_date swaps an impossible month back
    // The row keeps the date text as printed; the order hint does not rewrite it.
    EXPECT_EQ(rows[0].date, "01/13/2024");

    // Written under another name because it shares the scratch directory with the first statement.
    // Text without a date gives no row to anchor, so confidence falls to 0.0 instead of the usual
    // 0.5.
    StatementText prose(DrawnStatement().line("Just some prose, no dates.").write(dir, "prose"));
    const Harvest none = parse_date_anchored(prose, std::nullopt);
    EXPECT_TRUE(none.rows.empty());
    EXPECT_EQ(none.confidence, 0.0);
}

}  // namespace
}  // namespace kestrova::ingestion
