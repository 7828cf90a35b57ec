// Page-text readers and the small readers of the harvesters.
#include <gtest/gtest.h>

#include "core/text.h"
#include "drawn_statement.h"
#include "pdf_fixtures.h"
#include "services/ingestion/harvesters/harvesters.h"

namespace kestrova::ingestion {
namespace {

using testing::DrawnStatement;
using testing::ScratchDir;

TEST(AutodetectDateFormat, DecidesOnlyWhenOneSideExceedsTwelve) {
    struct Case {
        const char* text;
        std::optional<std::string> order;
    };
    const Case cases[] = {
        {"13/01/2024 a 02/01/2024 b", "DD/MM"},
        {"01/13/2024 a 01/02/2024 b", "MM/DD"},
        {"01/02/2024 a 03/04/2024 b", std::nullopt},
        {"", std::nullopt},
        // Year-first dates are left out: 2024-01-31 alone decides nothing.
        {"2024-01-31 and 2024-02-15", std::nullopt},
        {"2024-01-31 then 05/20", "MM/DD"},
        // Amounts are no day-month pairs: 5.20 and 4.31 leave the order to 13/01/2024, and
        // 15.25 does not undecide a US statement's own dates.
        {"13/01/2024 paid 5.20 and 4.31", "DD/MM"},
        {"02/05 coffee 15.25 and 02/13 rent 19.30", "MM/DD"},
        {"02-01 coffee 15.25 and 13-01 rent", "DD/MM"},
        // A dotted date with its year still counts.
        {"31.01.2024 and 02.05.2024", "DD/MM"},
        // Numbers outside 1..31 are not counted.
        {"00/13 and 45/02", std::nullopt},
        // The rows' own dates outvote one stray date in a footer; an even split decides nothing.
        {"11/24 a 11/29 b 12/13 c 12/20 d, form 17/03/26", "MM/DD"},
        {"13/01 a 01/13 b", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(autodetect_date_format(c.text), c.order) << c.text;
}

TEST(DetectContextYear, MostFrequentAndLaterOnTie) {
    EXPECT_EQ(detect_context_year("2023 2024 2023 2024"), 2024);
    EXPECT_EQ(detect_context_year("1999 1999 2024"), 1999);
    EXPECT_EQ(detect_context_year("ref 120245 and 12024"), std::nullopt);  // whole words only
    EXPECT_EQ(detect_context_year("no years"), std::nullopt);
}

TEST(DateAnchoredSign, SignThenLastMarker) {
    const Decimal m = Decimal::from_string("500.00");
    struct Case {
        const char* line;
        const char* token;
        const char* expected;
    };
    const Case cases[] = {
        {"Rent 500,00 Af", "500,00", "-500.00"},
        {"Salary 500,00 Bij", "500,00", "500.00"},
        {"Credit then debit 500,00 DR", "500,00", "-500.00"},  // the last marker wins
        {"Af then Bij 500,00", "500,00", "500.00"},
        {"Refund 500,00 Af", "+500,00", "500.00"},  // the token's own sign first
        {"Salary 500,00 Bij", " -500,00", "-500.00"},
        {"Nothing", "500,00", "-500.00"},      // no signal: a debit
        {"Bijzonder cr", "500,00", "500.00"},  // whole words only: "cr" counts
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(
            date_anchored_sign(c.line, c.token, m).identical(Decimal::from_string(c.expected)))
            << c.line << " / " << c.token;
    }
}

TEST(PageTexts, ReadingOrderRowsAndPlainText) {
    ScratchDir dir;
    const auto pdf = DrawnStatement()
                         .row({{300, "right"}, {50, "left"}})
                         .line("second row")
                         .line("page two", 2)
                         .write(dir, "order");
    StatementText doc(pdf);
    ASSERT_EQ(doc.page_count(), 2);
    EXPECT_EQ(all_text(doc), "left right second row\npage two");

    const auto rows = layout_page_texts(doc);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].page, 1);
    EXPECT_EQ(rows[0].text, "left right\nsecond row");
    EXPECT_EQ(rows[1].text, "page two");

    const auto plain = page_texts(doc);
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_NE(plain[0].text.find("second row"), std::string::npos);
    EXPECT_EQ(plain[1].page, 2);
}

TEST(PageTexts, ImageOnlyPagesFallBackToPlainText) {
    StatementText doc(testing::fixture("image_only_nl"));
    const auto rows = layout_page_texts(doc);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(text::strip(rows[0].text), "");
    EXPECT_EQ(all_text(doc), "\n");
}

}  // namespace
}  // namespace kestrova::ingestion
