// Word, row, span and table grouping on hand-made characters and rules.
#include <gtest/gtest.h>

#include <set>

#include "services/pdf/pdf_tables.h"
#include "services/pdf/pdf_text.h"
#include "services/pdf/pdf_types.h"

namespace {

namespace pdf = kestrova::pdf;

// A run of 5-pt-wide characters starting at x on the row whose top is `top`.
void put(std::vector<pdf::TextChar>& out, std::u32string_view s, double x, double top,
         uint32_t line = 0, bool upright = true) {
    for (char32_t c : s) {
        pdf::TextChar ch;
        ch.c = c;
        ch.box = pdf::Rect{x, top, x + 5, top + 10};
        ch.size = 10;
        ch.upright = upright;
        ch.line = line;
        out.push_back(ch);
        x += 5;
    }
}

std::vector<std::string> words_of(const std::vector<pdf::TextChar>& chars,
                                  pdf::WordOptions o = {2, 2, false}) {
    std::vector<std::string> out;
    for (const auto& w : pdf::group_words(chars, o))
        out.push_back(w.text);
    return out;
}

TEST(WordGrouping, GapsBlanksAndRows) {
    const struct {
        const char* what;
        double gap;  // between "ab" and "cd"
        double top;  // top of "cd"
        std::vector<std::string> expected;
    } cases[] = {
        {"touching", 0, 100, {"abcd"}},
        {"gap within tolerance", 1.5, 100, {"abcd"}},
        {"gap at tolerance", 2.0, 100, {"abcd"}},
        {"gap beyond tolerance", 2.5, 100, {"ab", "cd"}},
        {"slightly raised, same row", 0, 101.5, {"abcd"}},
        {"another row", 0, 112, {"ab", "cd"}},
    };
    for (const auto& c : cases) {
        std::vector<pdf::TextChar> chars;
        put(chars, U"ab", 10, 100);
        put(chars, U"cd", 20 + c.gap, c.top);
        EXPECT_EQ(words_of(chars), c.expected) << c.what;
    }
}

TEST(WordGrouping, BlanksEndWordsUnlessKept) {
    std::vector<pdf::TextChar> chars;
    put(chars, U"ab cd\u00A0ef", 10, 100);
    EXPECT_EQ(words_of(chars), (std::vector<std::string>{"ab", "cd", "ef"}));
    EXPECT_EQ(words_of(chars, {2, 2, true}), (std::vector<std::string>{"ab cd\u00A0ef"}));
}

TEST(WordGrouping, RowsTopToBottomThenLeftToRight) {
    std::vector<pdf::TextChar> chars;
    put(chars, U"right", 300, 50);
    put(chars, U"low", 10, 200);
    put(chars, U"left", 10, 50.5);
    put(chars, U"Ünï€", 100, 50);  // non-ASCII text keeps its code points
    EXPECT_EQ(words_of(chars), (std::vector<std::string>{"left", "Ünï€", "right", "low"}));
}

TEST(WordGrouping, ChainedRowTolerance) {
    // Tops 100, 101.8, 103.6: each within 2 of the previous, so one row, and one word.
    std::vector<pdf::TextChar> chars;
    put(chars, U"a", 10, 100);
    put(chars, U"b", 15, 101.8);
    put(chars, U"c", 20, 103.6);
    EXPECT_EQ(words_of(chars), (std::vector<std::string>{"abc"}));
}

// A line of `size`-pt characters, each `pitch` wide, on MuPDF line `line`, its baseline at
// 0.8 of its height.
void put_line(std::vector<pdf::TextChar>& out, std::u32string_view s, double x, double top,
              uint32_t line, float size, double pitch) {
    for (char32_t c : s) {
        if (c != U' ') {
            pdf::TextChar ch;
            ch.c = c;
            ch.box = pdf::Rect{x, top, x + pitch, top + size};
            ch.origin = pdf::Point{x, top + 0.8 * size};
            ch.size = size;
            ch.line = line;
            out.push_back(ch);
        }
        x += pitch;
    }
}

// A footer in a smaller font printed across a table row shares the row's tops: its words and
// the row's stay apart instead of interleaving letter by letter ("2N2o"); lines that only
// touch, as glyphs MuPDF set on lines of their own, still join into one word.
TEST(WordGrouping, LinesPrintedOverEachOtherKeepTheirOwnWords) {
    using Words = std::multiset<std::string>;
    {
        std::vector<pdf::TextChar> chars;
        put_line(chars, U"22 okt  HEMA", 40, 790.96, 1, 7.2F, 4.2);
        put_line(chars, U"No rights can", 40, 790.13, 2, 6.3F, 3.5);
        const auto words = words_of(chars);
        EXPECT_EQ(Words(words.begin(), words.end()),
                  (Words{"22", "okt", "HEMA", "No", "rights", "can"}));
    }
    {
        std::vector<pdf::TextChar> chars;
        put_line(chars, U"ab", 10, 100, 1, 10, 5);
        put_line(chars, U"cd", 20, 100, 2, 10, 5);
        EXPECT_EQ(words_of(chars), (std::vector<std::string>{"abcd"}));
    }
}

TEST(WordGrouping, VerticalTextFollowsItsLine) {
    std::vector<pdf::TextChar> chars;
    put(chars, U"row", 10, 100);
    // A label running upwards along the margin: MuPDF lists it in reading order.
    for (int i = 0; i < 4; ++i) {
        pdf::TextChar c;
        c.c = U"Side"[i];
        c.box = pdf::Rect{500, 400.0 - 5 * i, 510, 405.0 - 5 * i};
        c.upright = false;
        c.line = 7;
        chars.push_back(c);
    }
    const auto words = pdf::group_words(chars, {2, 2, false});
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[1].text, "Side");
    EXPECT_FALSE(words[1].upright);
    EXPECT_DOUBLE_EQ(words[1].box.y0, 385);
}

TEST(LineGrouping, WordsJoinedByOneBlank) {
    std::vector<pdf::TextChar> chars;
    put(chars, U"03-01", 10, 100);
    put(chars, U"Koffie", 100, 100.8);
    put(chars, U"3,50", 300, 99.6);
    put(chars, U"next", 10, 120);
    const pdf::WordOptions o{3, 3, false};
    const auto lines = pdf::group_lines(pdf::group_words(chars, o), o);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "03-01 Koffie 3,50");
    EXPECT_EQ(lines[0].words.size(), 3u);
    EXPECT_DOUBLE_EQ(lines[0].box.x0, 10);
    EXPECT_DOUBLE_EQ(lines[0].box.x1, 320);
    EXPECT_EQ(pdf::join_lines(lines), "03-01 Koffie 3,50\nnext");
}

TEST(SpanGrouping, CutAtFontSizeColourAndLine) {
    pdf::TextPage page;
    page.fonts = {"Helvetica", "Helvetica-Bold"};
    put(page.chars, U"ab", 0, 0, 0);
    put(page.chars, U"cd", 10, 0, 0);
    page.chars[2].font = page.chars[3].font = 1;
    put(page.chars, U"ef", 20, 0, 0);
    page.chars[5].color = 0xFF0000;
    put(page.chars, U"gh", 0, 20, 1);
    std::vector<std::string> got;
    for (const auto& s : pdf::group_spans(page))
        got.push_back(s.text + "/" + s.font);
    EXPECT_EQ(got, (std::vector<std::string>{"ab/Helvetica", "cd/Helvetica-Bold", "e/Helvetica",
                                             "f/Helvetica", "gh/Helvetica"}));
}

// ---------------------------------------------------------------- tables

pdf::Segment h(double y, double x0, double x1) {
    return {{x0, y}, {x1, y}};
}
pdf::Segment v(double x, double y0, double y1) {
    return {{x, y0}, {x, y1}};
}

// A grid with rows at `ys` and columns at `xs`, every rule spanning the whole grid.
std::vector<pdf::Segment> grid(const std::vector<double>& xs, const std::vector<double>& ys) {
    std::vector<pdf::Segment> out;
    for (double y : ys)
        out.push_back(h(y, xs.front(), xs.back()));
    for (double x : xs)
        out.push_back(v(x, ys.front(), ys.back()));
    return out;
}

TEST(TableFinder, CellsOfAGridWithTheirText) {
    pdf::TextPage text;
    text.geometry.number = 3;
    put(text.chars, U"Datum", 12, 12);
    put(text.chars, U"Bedrag", 112, 12);
    put(text.chars, U"12,50", 112, 32);
    put(text.chars, U"outside", 300, 300);
    const auto tables = pdf::find_tables(grid({10, 100, 200}, {10, 30, 50}), text, {});
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].page, 3);
    EXPECT_EQ(tables[0].texts(),
              (std::vector<std::vector<std::string>>{{"Datum", "Bedrag"}, {"", "12,50"}}));
    EXPECT_DOUBLE_EQ(tables[0].box.x1, 200);
    EXPECT_DOUBLE_EQ(tables[0].box.y1, 50);
}

TEST(TableFinder, WhatIsNotATable) {
    const pdf::TextPage text;
    const struct {
        const char* what;
        std::vector<pdf::Segment> rules;
    } cases[] = {
        {"nothing drawn", {}},
        {"horizontal rules only", {h(10, 0, 100), h(30, 0, 100), h(50, 0, 100)}},
        {"a lone frame", grid({10, 200}, {10, 60})},
        {"rules that never meet", {h(10, 0, 100), v(300, 0, 100)}},
        {"rules shorter than the minimum", grid({10, 11, 12}, {10, 11, 12})},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(pdf::find_tables(c.rules, text, {}).empty()) << c.what;
}

TEST(TableFinder, NearbyRulesSnapAndBrokenRulesJoin) {
    // Doubled rules 1 pt apart, a horizontal rule drawn in two pieces with a 2 pt break,
    // and verticals that stop 1 pt short of the outer rules.
    std::vector<pdf::Segment> rules = {h(10, 10, 100),  h(11, 10, 200), h(30, 10, 98),
                                       h(30, 100, 200), h(50, 10, 200), v(10, 11, 49),
                                       v(100, 10, 50),  v(200, 11, 50)};
    const auto tables = pdf::find_tables(rules, pdf::TextPage{}, {});
    ASSERT_EQ(tables.size(), 1u);
    ASSERT_EQ(tables[0].rows.size(), 2u);
    EXPECT_EQ(tables[0].rows[0].size(), 2u);
    EXPECT_NEAR(tables[0].rows[0][0]->box.y0, 10.5, 1e-9);
}

TEST(TableFinder, MergedCellsAndSeparateTables) {
    // Title row across both columns, then a 2x1 body; a second grid further down.
    std::vector<pdf::Segment> rules = {h(10, 10, 200), h(30, 10, 200), h(50, 10, 200),
                                       v(10, 10, 50),  v(200, 10, 50), v(100, 30, 50)};
    const auto second = grid({10, 60, 120}, {300, 320, 340});
    rules.insert(rules.end(), second.begin(), second.end());
    const auto tables = pdf::find_tables(rules, pdf::TextPage{}, {});
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(tables[0].columns, (std::vector<double>{10, 100}));
    ASSERT_EQ(tables[0].rows.size(), 2u);
    EXPECT_TRUE(tables[0].rows[0][0].has_value());
    EXPECT_FALSE(tables[0].rows[0][1].has_value());
    EXPECT_DOUBLE_EQ(tables[0].rows[0][0]->box.x1, 200);
    EXPECT_TRUE(tables[0].rows[1][1].has_value());
    EXPECT_DOUBLE_EQ(tables[1].box.y0, 300);
    EXPECT_EQ(tables[1].rows.size(), 2u);
}

TEST(TableFinder, HatchingIsNotSearched) {
    std::vector<double> xs, ys;
    for (int i = 0; i <= 60; ++i)
        xs.push_back(10 + 5.0 * i);
    for (int i = 0; i <= 60; ++i)
        ys.push_back(10 + 5.0 * i);
    pdf::TableOptions o;
    EXPECT_FALSE(pdf::find_tables(grid(xs, ys), pdf::TextPage{}, o).empty());
    o.max_rules = 50;
    EXPECT_TRUE(pdf::find_tables(grid(xs, ys), pdf::TextPage{}, o).empty());
}

}  // namespace
