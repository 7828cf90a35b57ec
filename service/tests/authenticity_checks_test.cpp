// The rule checks of the authenticity analysis as pure functions over gathered facts.
#include <gtest/gtest.h>

#include "services/forensics/amount_fonts.h"
#include "services/forensics/authenticity.h"

namespace kestrova::forensics {
namespace {

// The parser returns the time as written and the zone as a separate value. It does not convert,
// which leaves it to the caller to decide whether two dates can be compared in UTC.
TEST(ParsePdfDate, ReadsTheDigitsAndTheOffset) {
    using namespace std::chrono;
    // An empty local means that the text must be rejected. An empty offset means that the date is
    // valid but names no zone, which is not the same as an offset of zero.
    struct Row {
        const char* text;
        std::optional<sys_seconds> local;
        std::optional<minutes> offset;
    };
    const sys_seconds march = sys_days(2024y / 3 / 1) + 8h + 15min;
    // The first three rows share one local time although their zones differ; -05'30' becomes -(5 x
    // 60 + 30) = -330 minutes. The "D:" prefix and blanks around it are optional. Parts left out
    // take their lowest value, so "D:2024" is midnight on 1 January, but parts that are given must
    // form a real date.
    const std::vector<Row> rows = {
        {"D:20240301081500Z", march, minutes(0)},
        {"D:20240301081500+01'00'", march, minutes(60)},
        {"D:20240301081500-05'30'", march, minutes(-330)},
        {"  D: 202403010815", march, std::nullopt},
        {"20240301081500", march, std::nullopt},
        {"D:2024", sys_days(2024y / 1 / 1), std::nullopt},
        {"D:20241301", std::nullopt, std::nullopt},  // month 13
        {"D:20240230", std::nullopt, std::nullopt},  // 30 February
        {"", std::nullopt, std::nullopt},
        {"yesterday", std::nullopt, std::nullopt},
    };
    for (const Row& r : rows) {
        const auto d = parse_pdf_date(r.text);
        // Whether there is a result is compared first, and rejected rows stop here, because both
        // optionals are dereferenced below.
        ASSERT_EQ(d.has_value(), r.local.has_value()) << r.text;
        if (!d) continue;
        EXPECT_EQ(d->local, *r.local) << r.text;
        EXPECT_EQ(d->offset, r.offset) << r.text;
    }
}

// The folded name is what lists of known tools can be compared with, whatever marks and versions a
// producer writes. "pdf" goes only as a word by itself: "Nitro PDF Pro 13" becomes "nitro pro",
// while in "PDF24" it is part of the name. In "Skia/PDF m120" the slash stays, and so does "m120",
// which is not a bare number.
TEST(FoldToolName, DropsMarksVersionsAndTheWordPdf) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"Microsoft\u00AE Word 2010", "microsoft word"},
        {"Microsoft(R) Word", "microsoft word"},
        {"Acme Writer(TM) v9.5", "acme writer"},
        {"Acme\u2122  Writer", "acme writer"},
        {"Nitro PDF Pro 13", "nitro pro"},
        {"PDF24 Creator", "pdf24 creator"},
        {"Skia/PDF m120", "skia/ m120"},
        {"  ", ""},
    };
    for (const auto& [in, out] : rows)
        EXPECT_EQ(fold_tool_name(in), out) << in;
}

// This form goes further than fold_tool_name(): brackets disappear too, while the word inside them
// stays. Two versions of one program must come out equal, so that an upgrade does not look like a
// different tool.
TEST(NormaliseTool, DropsVersionsAndPunctuation) {
    EXPECT_EQ(normalise_tool("Acrobat Distiller 21.0 (Windows)"), "acrobat distiller windows");
    EXPECT_EQ(normalise_tool("Acme Writer 2.1"), normalise_tool("Acme Writer 3.0.4"));
    EXPECT_EQ(normalise_tool("  "), "");
}

// The names are tried in the order given, and an element is preferred to an attribute. Line breaks
// and runs of blanks inside a value shrink to one blank.
TEST(XmpField, ElementThenAttributeFormFirstValueWins) {
    const std::string xmp =
        "<rdf:Description pdf:Producer=\"Attr Tool\">\n"
        "<xmp:CreatorTool>  Bank\n   Export  </xmp:CreatorTool>\n"
        "<pdf:Producer>   </pdf:Producer>\n"
        "</rdf:Description>";
    EXPECT_EQ(xmp_field(xmp, {"xmp:CreatorTool"}), "Bank Export");
    EXPECT_EQ(xmp_field(xmp, {"pdf:Producer"}), "Attr Tool");  // blank element falls through
    // dc:title is not in the text, so the search moves on to the second name. When no name is
    // found the result is an empty string.
    EXPECT_EQ(xmp_field(xmp, {"dc:title", "xmp:CreatorTool"}), "Bank Export");
    EXPECT_EQ(xmp_field(xmp, {"pdf:Keywords"}), "");
}

// A document can record its tools twice, in the Info dictionary and in XMP. A difference counts
// only when both records name a tool and neither name contains the other.
TEST(MetadataMismatch, OnlyDifferentToolsInBothRecords) {
    struct Row {
        const char *info, *xmp;
        bool mismatch;
    };
    const std::vector<Row> rows = {
        {"Acme Writer 2.1", "Acme Writer 3.0", false},  // same identity
        {"Acme Writer", "Acme Writer Pro", false},      // one contains the other
        {"Acme Writer", "", false},
        {"Acme Writer", "Other Tool", true},
    };
    for (const Row& r : rows) {
        // The arguments are producer and creator from Info, then producer and creator from XMP.
        // The empty creators leave the outcome of these rows to the producers.
        const auto ev = detect_metadata_mismatch(r.info, "", r.xmp, "");
        EXPECT_EQ(ev.has_value(), r.mismatch) << r.info << " / " << r.xmp;
    }
    const std::string long_name(100, 'q');
    // Both roles differ here, and each gets its own entry, producer first. The name of 100 letters
    // is cut to 80 in the evidence, which keeps a very long metadata value from filling the
    // report.
    const auto ev = detect_metadata_mismatch("Bank Export", "Acme Writer", "Photo Tool", long_name);
    ASSERT_TRUE(ev);
    EXPECT_EQ(
        to_json(*ev),
        (Json{{"mismatches",
               {{{"role", "producer"}, {"info", "Bank Export"}, {"xmp", "Photo Tool"}},
                {{"role", "creator"}, {"info", "Acme Writer"}, {"xmp", std::string(80, 'q')}}}}}));
}

// Each save appended to a PDF ends with another %%EOF, so markers beyond the expected number point
// to later saves. One is expected for a plain file and two for a linearized one, plus those the
// caller can already explain.
TEST(IncrementalUpdates, CountsSaveGenerationsAboveTheBaseline) {
    const std::string lin = "%PDF-1.7\n1 0 obj << /Linearized 1 >> endobj\n";
    // explained is the number of markers the caller accounts for, and extra is what should be left
    // over, empty when there is nothing to report.
    struct Row {
        std::string bytes;
        int explained;
        std::optional<int> extra;
    };
    // Worked through: two markers in a plain file leave 2 - 1 = 1 extra, or none when one is
    // explained. A linearized file with three leaves 3 - 2 = 1. In the last row the word
    // /Linearized comes after 5000 blanks, so the plain baseline applies and 2 - 1 = 1 remains.
    const std::vector<Row> rows = {
        {"%PDF %%EOF", 0, std::nullopt},
        {"%PDF %%EOF %%EOF", 0, 1},
        {"%PDF %%EOF %%EOF", 1, std::nullopt},  // the second is a signature's own update
        {lin + "%%EOF %%EOF", 0, std::nullopt},
        {lin + "%%EOF %%EOF %%EOF", 0, 1},
        {std::string(5000, ' ') + "/Linearized %%EOF %%EOF", 0, 1},  // too far in to count
    };
    for (const Row& r : rows) {
        const auto ev = detect_incremental_updates(r.bytes, r.explained);
        // The message is limited to 40 characters because one row is over 5000 bytes long.
        ASSERT_EQ(ev.has_value(), r.extra.has_value()) << r.bytes.substr(0, 40);
        if (ev) {
            EXPECT_EQ(ev->find("extra_save_generations")->get<int>(), *r.extra);
        }
    }
    // Called without the second argument, which then explains no markers. The evidence gives the
    // raw count beside the surplus, so a reader can redo the sum.
    EXPECT_EQ(to_json(*detect_incremental_updates(lin + "%%EOF %%EOF %%EOF")),
              (Json{{"eof_markers", 3}, {"linearized", true}, {"extra_save_generations", 1}}));
}

// A file that uses both markers lists both, and "/JS" is recognised without the longer one. With
// no marker there is no value at all, so callers can test the result directly.
TEST(EmbeddedScripts, MarkersInOrder) {
    EXPECT_EQ(detect_embedded_scripts("<< /S /JavaScript /JS (app.alert(1)) >>"),
              (std::vector<std::string>{"/JavaScript", "/JS"}));
    EXPECT_EQ(detect_embedded_scripts("<< /JS 5 0 R >>"), (std::vector<std::string>{"/JS"}));
    EXPECT_FALSE(detect_embedded_scripts("<< /Type /Page >>"));
}

// The groups are tried in order of weight, and both metadata fields are searched for one group
// before the next is considered. In the first row the producer is an editor, yet the image editor
// in the creator field decides the code.
TEST(SoftwareCheck, ImageEditorsBeforeEditorsBeforeGenerators) {
    struct Row {
        const char *producer, *creator;
        std::optional<std::string> code, matched;
    };
    // matched is the known name that was recognised, in lower case, and not the text of the
    // document. It may still contain "pdf", as in "soda pdf", although fold_tool_name() drops that
    // word. "PDF-XChange Editor" and "PDF XChange Editor" are recognised through different
    // entries, because the hyphen makes "PDF" part of a longer word.
    const std::vector<Row> rows = {
        {"Microsoft Word", "Adobe Photoshop 24.0", "IMAGE_EDITOR_SOFTWARE", "photoshop"},
        {"iLovePDF", "", "PDF_EDITOR_SOFTWARE", "ilovepdf"},
        {"Skia/PDF m120", "Chromium", "GENERIC_GENERATOR", "skia/pdf"},
        {"", "Microsoft: Print To PDF", "GENERIC_GENERATOR", "microsoft: print to pdf"},
        {"Bank Statement Engine 4", "", std::nullopt, std::nullopt},
        // Names as producers write them: marks, versions and the word "PDF" in between.
        {"Microsoft\u00AE Word 2010", "Microsoft\u00AE Word 2010", "PDF_EDITOR_SOFTWARE",
         "microsoft word"},
        {"Microsoft(R) Word for Microsoft 365", "", "PDF_EDITOR_SOFTWARE", "microsoft word"},
        {"Nitro PDF Pro 13", "", "PDF_EDITOR_SOFTWARE", "nitro pro"},
        {"Adobe\u00AE Photoshop\u00AE CC 2019", "", "IMAGE_EDITOR_SOFTWARE", "photoshop"},
        {"Foxit PDF Editor 12.1.2.15332", "", "PDF_EDITOR_SOFTWARE", "foxit pdf editor"},
        {"PDF-XChange Editor 9.5.366", "", "PDF_EDITOR_SOFTWARE", "pdf-xchange editor"},
        {"PDF XChange Editor", "", "PDF_EDITOR_SOFTWARE", "xchange editor"},
        {"Adobe Acrobat Pro (64-bit) 23.6.20320", "", "PDF_EDITOR_SOFTWARE", "acrobat pro"},
        {"PDF24 Creator 11.15", "", "PDF_EDITOR_SOFTWARE", "pdf24"},
        {"Microsoft\u00AE Excel\u00AE for Microsoft 365", "", "PDF_EDITOR_SOFTWARE",
         "microsoft excel"},
        {"Photopea", "", "IMAGE_EDITOR_SOFTWARE", "photopea"},
        {"Soda PDF", "", "PDF_EDITOR_SOFTWARE", "soda pdf"},
        {"iText\u00AE 7.1.0 \u00A92000-2018 iText Group NV", "", "GENERIC_GENERATOR", "itext"},
        // Genuine bank generators stay unflagged once folded.
        {"Acrobat Distiller 21.0 (Windows)", "", std::nullopt, std::nullopt},
        {"Adobe PDF Library 17.11", "Adobe InDesign 18.0 (Windows)", std::nullopt, std::nullopt},
    };
    for (const Row& r : rows) {
        // Only the two tool fields are filled in, so the finding cannot depend on other facts
        // about the document.
        DocumentFacts f;
        f.producer = r.producer;
        f.creator = r.creator;
        const auto finding = check_software(f);
        ASSERT_EQ(finding.has_value(), r.code.has_value()) << r.producer;
        if (!finding) continue;
        EXPECT_EQ(finding->code, *r.code);
        EXPECT_EQ(finding->evidence.find("matched")->get<std::string>(), *r.matched);
        // The tool named is the producer, or the creator when there is none.
        const std::string tool = *r.producer ? r.producer : r.creator;
        // In the first row this means that the text names Microsoft Word, while the evidence names
        // photoshop, which was found in the creator.
        EXPECT_NE(finding->detail.find("\u201c" + tool + "\u201d"), std::string::npos);
    }
}

// The limit is exclusive: 60 seconds pass and 61 are reported. 08:15 in UTC and 09:15 at +01'00'
// are the same instant when both zones are known. If one date has no zone, the written times are
// compared, and the same hour then counts as 3600 seconds.
TEST(TimestampCheck, MoreThanAMinuteLaterAndInUtcWhenBothHaveOffsets) {
    struct Row {
        const char *created, *modified;
        std::optional<int64_t> delta;
    };
    const std::vector<Row> rows = {
        {"D:20240301081500", "D:20240301081600", std::nullopt},  // 60 s
        {"D:20240301081500", "D:20240301081601", 61},
        {"D:20240301081500Z", "D:20240301091500+01'00'", std::nullopt},  // the same instant
        {"D:20240301081500", "D:20240301091500+01'00'", 3600},  // one without a zone: as written
        {"D:20240301081500", "", std::nullopt},
    };
    for (const Row& r : rows) {
        DocumentFacts f;
        f.creation_date = r.created;
        f.mod_date = r.modified;
        const auto finding = check_timestamps(f);
        ASSERT_EQ(finding.has_value(), r.delta.has_value()) << r.created << " " << r.modified;
        if (finding) {
            EXPECT_EQ(finding->evidence.find("delta_seconds")->get<int64_t>(), *r.delta);
        }
    }
    // One day is 86400 seconds, and from 08:15:00 to 09:15:30 is another 3630, which makes 90030.
    DocumentFacts f;
    f.creation_date = "D:20240301081500";
    f.mod_date = "D:20240302091530";
    const auto finding = check_timestamps(f);
    ASSERT_TRUE(finding);
    EXPECT_EQ(finding->severity, "critical");
    EXPECT_EQ(to_json(finding->evidence), (Json{{"created", "2024-03-01T08:15:00"},
                                                {"modified", "2024-03-02T09:15:30"},
                                                {"delta_seconds", 90030}}));
    // The sentence for the reader stops at minutes, while the evidence keeps the seconds.
    EXPECT_NE(finding->detail.find("timestamp (2024-03-02 09:15) is later than its creation "
                                   "timestamp (2024-03-01 08:15)"),
              std::string::npos);
}

// "Stamp" is given first and twice but must come out once and after "FreeText". The wording then
// does not depend on the order in which annotations were met.
TEST(AnnotationCheck, SortedTypesInEvidenceAndDetail) {
    DocumentFacts f;
    f.annotation_types = {"Stamp", "FreeText", "Stamp"};
    const auto finding = check_annotations(f);
    ASSERT_TRUE(finding);
    EXPECT_EQ(to_json(finding->evidence), (Json{{"annotation_types", {"FreeText", "Stamp"}}}));
    EXPECT_NE(finding->detail.find("(FreeText, Stamp)"), std::string::npos);
    EXPECT_FALSE(check_annotations(DocumentFacts{}));
}

// Builds one figure by way of amount_spans(), so that its subset, base and family are derived as
// for a real page. The text must read as an amount, since at(0) throws when nothing was
// recognised. y sets the height on the page, which lets tests place figures on separate rows.
AmountSpan amount(const std::string& font, int page, const std::string& text, double y) {
    std::vector<pdf::Span> spans{
        pdf::Span{text, pdf::Rect{400, y, 440, y + 10}, {}, font, 9, 0, 0}};
    return amount_spans(spans, page).at(0);
}

// Two decimals are required, with a sign, brackets or a currency mark allowed around them. "2024"
// has no decimals and "Saldo 12,50" has a word in the same span, so neither counts.
TEST(AmountSpans, WholeSpanMustReadAsAnAmount) {
    const std::vector<std::pair<std::string, bool>> rows = {
        {"1.234,56", true},        {"-45,10", true},    {"(12.50)", true},
        {"\u20ac 1 234,56", true}, {"$1,234.56", true}, {"12,5", false},
        {"Saldo 12,50", false},    {"2024", false},     {"12,50-", true},
        {"1234567,89", true},
    };
    for (const auto& [text, is_amount] : rows) {
        std::vector<pdf::Span> spans{pdf::Span{text, {}, {}, "F", 9, 0, 0}};
        EXPECT_EQ(amount_spans(spans, 0).size(), is_amount ? 1u : 0u) << text;
    }
    // The line is every span of the MuPDF line, joined by blanks.
    std::vector<pdf::Span> line{pdf::Span{"Huur ", {}, {}, "F", 9, 0, 3},
                                pdf::Span{" ", {}, {}, "F", 9, 0, 3},
                                pdf::Span{"850,00", {}, {}, "ABCDEF+Arial-BoldMT", 9, 0, 3}};
    // The span holding just a blank adds no second space, so the line reads "Huur 850,00". The
    // font name is split at the plus sign into the subset tag and the base name, and the family is
    // the base without its style words.
    const auto spans = amount_spans(line, 2);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].line, "Huur 850,00");
    EXPECT_EQ(spans[0].subset, "ABCDEF");
    EXPECT_EQ(spans[0].base, "Arial-BoldMT");
    EXPECT_EQ(spans[0].family, "arial");
}

// Over several lines, each figure keeps its own line's text and its own font's parts, however
// the fonts alternate between the lines.
TEST(AmountSpans, EachFigureHasItsLineAndFont) {
    const std::vector<pdf::Span> page{pdf::Span{"Rent", {}, {}, "Helvetica", 9, 0, 0},
                                      pdf::Span{"850,00", {}, {}, "ABCDEF+Arial-BoldMT", 9, 0, 0},
                                      pdf::Span{"Opening balance", {}, {}, "Helvetica", 9, 0, 1},
                                      pdf::Span{"Coffee", {}, {}, "Helvetica", 9, 0, 2},
                                      pdf::Span{"3,50", {}, {}, "Helvetica", 9, 0, 2},
                                      pdf::Span{"12,00", {}, {}, "GHIJKL+Arial-BoldMT", 9, 0, 2},
                                      pdf::Span{"7,25", {}, {}, "ABCDEF+Arial-BoldMT", 9, 0, 3}};
    struct Expected {
        const char* text;
        const char* line;
        const char* subset;  // "" for none
        const char* base;
        const char* family;
    };
    const Expected expected[] = {
        {"850,00", "Rent 850,00", "ABCDEF", "Arial-BoldMT", "arial"},
        {"3,50", "Coffee 3,50 12,00", "", "Helvetica", "helvetica"},
        {"12,00", "Coffee 3,50 12,00", "GHIJKL", "Arial-BoldMT", "arial"},
        {"7,25", "7,25", "ABCDEF", "Arial-BoldMT", "arial"},
    };
    const auto spans = amount_spans(page, 0);
    // The sizes must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(spans.size(), std::size(expected));
    for (size_t i = 0; i < spans.size(); ++i) {
        SCOPED_TRACE(expected[i].text);
        EXPECT_EQ(spans[i].text, expected[i].text);
        EXPECT_EQ(spans[i].line, expected[i].line);
        // A font without a subset tag has no value here and is read as an empty string, to match
        // the table.
        EXPECT_EQ(spans[i].subset.value_or(""), expected[i].subset);
        EXPECT_EQ(spans[i].base, expected[i].base);
        EXPECT_EQ(spans[i].family, expected[i].family);
    }
}

// The key lets regular, bold and oblique cuts of one typeface count as the same family. "Roman" is
// removed as a style word too, which is why Times New Roman becomes "timesnew". A name made up of
// style words alone keeps its own text, so the key is not empty.
TEST(FontFamilyKey, StyleWordsAndPunctuationRemoved) {
    EXPECT_EQ(font_family_key("ArialMT"), font_family_key("Arial-BoldMT"));
    EXPECT_EQ(font_family_key("ABCDEF+Helvetica-Oblique"), "helvetica");
    EXPECT_EQ(font_family_key("TimesNewRomanPS-BoldItalicMT"), "timesnew");
    EXPECT_EQ(font_family_key("Bold"), "bold");  // nothing left: the base name itself
}

// One font embedded under two subset tags on a single page can mean that figures were added later.
// The check needs at least six amounts before it draws any conclusion.
TEST(AmountFonts, SubsetVariantsOnOnePage) {
    std::vector<AmountSpan> spans;
    for (int i = 0; i < 5; ++i)
        spans.push_back(
            amount("ABCDEF+Helvetica", 0, "1" + std::to_string(i) + ",00", 100.0 + i * 12));
    EXPECT_FALSE(evaluate_amount_fonts(spans));  // five amounts are too few
    // This sixth figure brings the count up to the minimum and is also the first with another
    // subset tag.
    spans.push_back(amount("GHIJKL+Helvetica", 0, "99,00", 200));
    const auto ev = evaluate_amount_fonts(spans);
    ASSERT_TRUE(ev);
    // Both subsets belong to Helvetica, so the family counts 6, and the suspect is the single
    // figure in the rarer subset. Pages are numbered from 0 in the spans but from 1 in the
    // evidence. The line equals the figure because amount() creates a span with no neighbours.
    EXPECT_EQ(
        to_json(*ev),
        (Json{
            {"amount_tokens", 6},
            {"distinct_amount_fonts", 2},
            {"primary_signal", "subset_variants"},
            {"dominant_amount_font", {{"family", "helvetica"}, {"count", 6}}},
            {"suspect_count", 1},
            {"suspect_lines",
             {{{"page", 1}, {"figure", "99,00"}, {"font", "GHIJKL+Helvetica"}, {"line", "99,00"}}}},
            {"subset_variants", {{"Helvetica", {"ABCDEF", "GHIJKL"}}}},
            {"subset_variant_pages", {1}}}));
    // The same two subsets on different pages are two consistent pages.
    spans.back().page = 1;
    EXPECT_FALSE(evaluate_amount_fonts(spans));
}

TEST(AmountFonts, MixedFamiliesNeedEnoughAmountsAndAMinorityOnTheSamePage) {
    // Twelve figures alternate between Arial and Arial bold, and the given number in another
    // typeface follows. They begin at height 400, well below the last Arial row at 100 + 11 x 12 =
    // 232, so no two figures share a place.
    auto statement = [](int minority, int minority_page) {
        std::vector<AmountSpan> spans;
        for (int i = 0; i < 12; ++i)
            spans.push_back(amount(i % 2 ? "ArialMT" : "Arial-BoldMT", 0,
                                   "1" + std::to_string(i) + ",00", 100.0 + i * 12));
        for (int i = 0; i < minority; ++i)
            spans.push_back(amount("CourierNewPSMT", minority_page, "7" + std::to_string(i) + ",00",
                                   400.0 + i * 12));
        return spans;
    };
    EXPECT_FALSE(evaluate_amount_fonts(statement(0, 0)));  // Arial and Arial bold are one family
    EXPECT_FALSE(evaluate_amount_fonts(statement(1, 0)));  // a single stray figure
    EXPECT_FALSE(evaluate_amount_fonts(statement(2, 1)));  // the minority is on another page
    const auto ev = evaluate_amount_fonts(statement(2, 0));
    ASSERT_TRUE(ev);
    // find() returns a pointer to the value, or a null pointer for an absent key. That is also how
    // the missing subset_variants entry is checked below.
    EXPECT_EQ(*ev->find("primary_signal"), "mixed_fonts");
    EXPECT_EQ(*ev->find("suspect_count"), 2);
    EXPECT_EQ(to_json(*ev->find("minority_amount_font")),
              (Json{{"family", "couriernew"}, {"count", 2}, {"examples", {"70,00", "71,00"}}}));
    EXPECT_EQ(ev->find("subset_variants"), nullptr);
    // The evidence is passed on as the only fact given, which tests how the finding's sentence is
    // put together from the count and the dominant family.
    const auto finding = check_fonts(DocumentFacts{.font_evidence = ev});
    ASSERT_TRUE(finding);
    EXPECT_NE(
        finding->detail.find("2 of the figures are drawn in a different font from the rest of "
                             "the amounts (most are 'arial') on the same page"),
        std::string::npos);
}

// The 40 figures in the first subset outnumber the 30 in the second, so the second is the suspect
// one.
TEST(AmountFonts, SuspectLinesAreDedupedAndCapped) {
    std::vector<AmountSpan> spans;
    for (int i = 0; i < 40; ++i)
        spans.push_back(amount("ABCDEF+Helvetica", 0, "1,00", 100.0 + i));
    // i % 25 repeats the heights of the first five figures, which leaves 25 different suspects out
    // of 30.
    for (int i = 0; i < 30; ++i)
        spans.push_back(amount("GHIJKL+Helvetica", 0, "2,00", 300.0 + (i % 25)));  // 5 repeats
    const auto ev = evaluate_amount_fonts(spans);
    ASSERT_TRUE(ev);
    // The count is the length of the capped list: neither the 30 figures drawn nor the 25 distinct
    // ones, but 20.
    EXPECT_EQ(*ev->find("suspect_count"), 20);
    EXPECT_EQ(ev->find("suspect_lines")->size(), 20u);
}

}  // namespace
}  // namespace kestrova::forensics
