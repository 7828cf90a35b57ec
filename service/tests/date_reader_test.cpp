// One date reader for every caller: each printed form gives the same day through the
// normaliser, the column engine's word tests and date lanes, the row loop of a drawn mapping,
// the header grid's dated-line test and the date-anchored line harvester.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text.h"
#include "drawn_statement.h"
#include "engine_fakes.h"
#include "services/ingestion/column_engine/column_detection.h"
#include "services/ingestion/column_engine/engine_words.h"
#include "services/ingestion/column_engine/row_extraction.h"
#include "services/ingestion/harvesters/harvesters.h"
#include "services/ingestion/normaliser/normaliser.h"

using namespace kestrova;
using namespace kestrova::ingestion;
using kestrova::testing::DrawnStatement;
using kestrova::testing::FakeModel;
using kestrova::testing::LayoutBuilder;
using kestrova::testing::ScratchDir;

namespace {

namespace nm = kestrova::normaliser;

struct Form {
    const char* printed;
    const char* iso;  // in a statement of 2024
};

// Day first, in the order of their days, so one statement can print them all.
const std::vector<Form> kDayFirstForms = {
    {"02-01", "2024-01-02"},
    {"03 Jan", "2024-01-03"},
    {"12th Feb", "2024-02-12"},
    {"Feb 13th", "2024-02-13"},
    {"1st Mar 2024", "2024-03-01"},
    {"03 avr. 25", "2025-04-03"},
    {"5 mei", "2024-05-05"},
    {"02.10", "2024-10-02"},
    {"2 okt", "2024-10-02"},
    {"16 okt", "2024-10-16"},
    {"3 févr. 2024", "2024-02-03"},
    {"21/11", "2024-11-21"},
    // A day and month ending in the dot of a German date; a year glued to its month word.
    {"19.01.", "2024-01-19"},
    {"14 Dec23", "2023-12-14"},
};
// A US statement: month first.
const std::vector<Form> kMonthFirstForms = {
    {"02-01", "2024-02-01"},
    {"02/05", "2024-02-05"},
    {"12/13", "2024-12-13"},
};

constexpr const char* kHeading = "Statement 01-01-2024 - 31-12-2024";

// The printed words of a form, each its own word as a PDF prints them.
std::vector<std::string> words_of(const char* printed) {
    return kestrova::text::split_whitespace(printed);
}

bool dotted(const char* printed) {
    return std::string(printed).find('.') == 2 && std::string(printed).size() == 5;
}

// The row loop of a drawn mapping: one line with the date in the drawn date lane.
std::string row_loop_date(const Form& f, std::string_view order) {
    LayoutBuilder b;
    b.page(1).text(0.084, 0.27, "Date").text(0.3, 0.27, "Description");
    b.text(0.084, 0.3, f.printed).text(0.3, 0.3, "Coffee corner").right(0.706, 0.3, "12,50");
    InteractiveMappingRequest req;
    req.file_path = "synthetic.pdf";
    req.date_format = std::string(order);
    req.date_column_bbox = BoundingBox{1, 0.07, 0.28, 0.25, 1.0};
    req.description_column_bbox = BoundingBox{1, 0.25, 0.28, 0.55, 1.0};
    req.debit_column_bbox = BoundingBox{1, 0.6, 0.28, 0.72, 1.0};
    EngineInput in;
    in.pages = b.build();
    in.grid = std::string(kHeading) + "\n";
    in.date_words = kestrova::testing::layout_date_words();
    FakeModel model;
    ::testing::internal::CaptureStderr();
    const EngineResult r = parse_user_defined(req, std::move(in), model);
    ::testing::internal::GetCapturedStderr();
    if (r.rows.size() != 1) return "rows: " + std::to_string(r.rows.size());
    EXPECT_EQ(r.rows[0].description, "Coffee corner") << f.printed;
    return r.rows[0].date;
}

void expect_every_reader(const std::vector<Form>& forms, std::string_view order) {
    ScratchDir dir;
    DrawnStatement lines;
    lines.line(kHeading);
    for (const Form& f : forms) {
        SCOPED_TRACE(std::string(f.printed) + " " + std::string(order));
        // The normaliser.
        EXPECT_EQ(nm::parse_date(f.printed, 2024, order).to_string(), f.iso);
        // The column engine's word test; a dotted day and month only where a date stands.
        EXPECT_EQ(is_date_word(f.printed, true), !dotted(f.printed));
        // A line's printed words, one date however many words it takes.
        LayoutBuilder b;
        b.page(1).text(0.084, 0.3, f.printed).text(0.3, 0.3, "Coffee").right(0.706, 0.3, "12,50");
        const PageLayout page = b.build();
        const auto spans = page_date_spans(page[0].words, {false, DottedPairs::kFirstWord, true});
        ASSERT_EQ(spans.size(), 1u);
        EXPECT_EQ(spans[0].words.size(), words_of(f.printed).size());
        EXPECT_EQ(nm::parse_date(spans[0].text, 2024, order).to_string(), f.iso);
        // The row loop of a drawn mapping.
        EXPECT_EQ(row_loop_date(f, order), f.iso);
        // The header grid's dated-line test.
        EXPECT_TRUE(nm::holds_date(std::string(f.printed) + " Coffee corner 12,50"));
        lines.line(std::string(f.printed) + " Coffee corner 12,50");
    }
    // The date-anchored line harvester, over one statement printing every form.
    StatementText doc(lines.write(dir, "forms"));
    ::testing::internal::CaptureStderr();
    const Harvest h = parse_date_anchored(doc, std::nullopt, order);
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(h.rows.size(), forms.size());
    for (size_t i = 0; i < forms.size(); ++i) {
        SCOPED_TRACE(forms[i].printed);
        EXPECT_EQ(nm::parse_date(*h.rows[i].date, std::nullopt, order).to_string(), forms[i].iso);
        EXPECT_EQ(*h.rows[i].description, "Coffee corner");
    }
}

TEST(DateReader, EveryFormGivesTheSameDayThroughEveryReader) {
    expect_every_reader(kDayFirstForms, nm::kDayFirst);
    expect_every_reader(kMonthFirstForms, nm::kMonthFirst);
}

TEST(DateReader, WordsThatAreNoDate) {
    struct Case {
        std::vector<std::string> words;
        size_t date_words;  // how many of them read as one date
    };
    const Case cases[] = {
        {{"03", "Jan", "Coffee"}, 2},
        {{"03", "Jan", "2024", "Coffee"}, 3},
        // A two-digit year far from the statement's is the description's first word.
        {{"03", "Jan", "12", "Coffee"}, 2},
        {{"03", "Jan", "24", "Coffee"}, 3},
        {{"Feb", "3,", "2023"}, 0},
        {{"9.99", "Coffee"}, 0},  // a dotted pair is no date taken alone
        {{"15.25"}, 0},
        {{"31/02"}, 0},  // no such day
        {{"Jumbo", "12"}, 0},
        {{"12", "Xyz"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(kestrova::text::join(c.words, " "));
        EXPECT_EQ(nm::date_phrase_length(c.words, 0, {2024, nm::kDayFirst, false}), c.date_words);
    }
    // Where a date stands, a dotted day and month is one; an amount-shaped pair that names no
    // day is not.
    EXPECT_EQ(nm::date_phrase_length({"02.10"}, 0, {2024, nm::kDayFirst, true}), 1u);
    EXPECT_EQ(nm::date_phrase_length({"15.25"}, 0, {2024, nm::kDayFirst, true}), 0u);
    EXPECT_FALSE(nm::holds_date("Opening balance 1.234,56 on account 15.25"));
    EXPECT_FALSE(nm::holds_date("Interest 0.50% paid"));
}

// Words far apart on a line are no date: a day at the left and a month word in the
// description.
TEST(DateReader, DateWordsStandTogether) {
    LayoutBuilder b;
    b.page(1).text(0.084, 0.3, "03").text(0.3, 0.3, "Jan").text(0.5, 0.3, "2 okt");
    const PageLayout page = b.build();
    const auto spans = page_date_spans(page[0].words, {false, DottedPairs::kNever, false});
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].text, "2 okt");
}

}  // namespace

// A loose reading also takes a date followed by punctuation or printed at the start of a word of
// several parts ("02/01/2024," "02/01 ref"); a strict one only a word that is a date.
TEST(DateReader, LooseSpansTakeDatesWithTheirTrail) {
    struct Case {
        const char* word;
        const char* loose;   // the span's text in a loose reading, "" for none
        const char* strict;  // the same in a strict one
    };
    const Case cases[] = {
        {"02/01/2024,", "02/01/2024,", ""},
        {"02/01/2024;", "02/01/2024;", ""},
        {"31/12/2023)", "31/12/2023)", ""},
        {"02/01/2024", "02/01/2024", "02/01/2024"},
        {"02/01 ref", "02/01 ref", ""},
        {"02/01/2024x", "", ""},
        {"Coffee,", "", ""},
        {"Sept.", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        const std::vector<PdfWord> words = {{c.word, 0.084, 0.3, 0.2, 0.31},
                                            {"Coffee", 0.4, 0.3, 0.46, 0.31},
                                            {"12,50", 0.66, 0.3, 0.706, 0.31}};
        for (const bool loose : {true, false}) {
            SCOPED_TRACE(loose ? "loose" : "strict");
            const auto spans = page_date_spans(words, {false, DottedPairs::kFirstWord, loose});
            const std::string expected = loose ? c.loose : c.strict;
            ASSERT_EQ(spans.size(), expected.empty() ? 0u : 1u);
            if (!expected.empty()) {
                EXPECT_EQ(spans[0].text, expected);
            }
        }
    }
}

// A word is only matched against the shapes its characters allow: the numeric shapes take
// digits and [-./] alone, the month-word shapes three letters of any script and a blank or
// hyphen, and the ordinal's suffix goes before the shape is judged. Texts at each edge read as
// the shapes say.
TEST(DateReader, EachShapeReadsAtTheEdgesOfItsCharacters) {
    struct Case {
        const char* text;
        const char* iso;  // "" for no date
        bool year_printed;
    };
    const Case cases[] = {
        {"31.12.", "2024-12-31", false},
        {"2024-01-15.", "2024-01-15", true},
        {"15/01/24", "2024-01-15", true},
        {"2024-1-5", "2024-01-05", true},
        {"5/1/2024", "2024-01-05", true},
        {"100.00", "", false},
        {"12.50", "", false},  // a day and month that name no day
        {"12,50", "", false},
        {"15-01 ", "2024-01-15", false},
        // The suffix goes first, the rest is numeric; upper-case suffixes too.
        {"2ND-03-2024", "2024-03-02", true},
        {"1ST MAR 2024", "2024-03-01", true},
        {"2nd/03/2024", "", false},  // a suffix is followed by a blank, comma or hyphen
        {"03-Jan-2024", "2024-01-03", true},
        {"Jan 3", "2024-01-03", false},
        {"Jan 3 2024", "2024-01-03", true},
        {"Feb 3,2023", "2023-02-03", true},
        {"03 Jan Coffee", "", false},
        {"Jan3", "", false},
        {"3 Ab", "", false},
        // Letters beyond ASCII make a month word.
        {"3 Ιαν 2024", "2024-01-03", true},
        {"3 Ιουν", "2024-06-03", false},
        {"3 Μάρ", "2024-03-03", false},
        {"03 déc. 23", "2023-12-03", true},
        {"3\tJan", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto r = nm::try_read_date(c.text, 2024);
        ASSERT_EQ(r.has_value(), *c.iso != '\0');
        if (!r) continue;
        EXPECT_EQ(r->date.to_string(), c.iso);
        EXPECT_EQ(r->year_printed, c.year_printed);
    }
}
