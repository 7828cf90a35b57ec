// What the PDF layer reads besides page text: Info entries, the XMP packet, annotations and
// the line each span lies on.
#include <gtest/gtest.h>

#include "services/pdf/pdf_document.h"
#include "services/pdf/pdf_types.h"
#include "support/raw_pdf.h"

namespace kestrova::pdf {
namespace {

using namespace kestrova::testing;

TEST(DocumentInfo, InfoEntriesAndXmpPacket) {
    RawPdf raw = text_pages({{"Saldo 12,50"}});
    raw.info = {{"Producer", "Acme Writer 2.1"}, {"CreationDate", "D:20240301081500Z"}};
    // The XMP producer says 3.0 while the Info entry says 2.1, so a reader that took one source
    // for the other would fail the checks below.
    raw.xmp = "<x:xmpmeta><pdf:Producer>Acme Writer 3.0</pdf:Producer></x:xmpmeta>";
    const Document doc = Document::open_memory(write_raw_pdf(raw));
    EXPECT_EQ(doc.info("Producer"), "Acme Writer 2.1");
    EXPECT_EQ(doc.info("CreationDate"), "D:20240301081500Z");
    // A key missing from the Info entries reads as an empty string, so callers cannot tell it from
    // an entry that is present but empty.
    EXPECT_EQ(doc.info("Creator"), "");
    EXPECT_EQ(doc.xmp_metadata(), raw.xmp);

    const Document bare = Document::open_memory(write_raw_pdf(text_pages({{"x"}})));
    EXPECT_EQ(bare.info("Producer"), "");
    EXPECT_EQ(bare.xmp_metadata(), "");
}

TEST(DocumentInfo, AnnotationTypesLeaveOutWidgets) {
    RawPdf raw = text_pages({{"Saldo 12,50"}});
    raw.pages[0].annotations = {
        "<< /Type /Annot /Subtype /FreeText /Rect [10 10 90 30] /Contents (1.000,00) >>",
        "<< /Type /Annot /Subtype /Link /Rect [10 40 90 60] >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /Rect [10 70 90 90] >>",
    };
    const Document doc = Document::open_memory(write_raw_pdf(raw));
    // The vectors compare in order, so the types must come back as the page lists them, with the
    // widget dropped from the end.
    EXPECT_EQ(doc.page(0).annotation_types(), (std::vector<std::string>{"FreeText", "Link"}));
}

TEST(DocumentInfo, SpansKnowTheirLine) {
    RawPdf raw;
    raw.fonts = {{"F1", "Helvetica"}, {"F2", "Courier"}};
    // The font change at height 800 splits "Saldo" and "12,50" into two spans on one line;
    // "Totaal", 100 lower, starts another.
    raw.pages.push_back(RawPage{
        {{50, 800, "F1", 10, "Saldo"}, {80, 800, "F2", 10, "12,50"}, {50, 700, "F1", 10, "Totaal"}},
        {}});
    const std::vector<Span> spans = Document::open_memory(write_raw_pdf(raw)).page(0).spans();
    // Stops the test here on a wrong count, since the checks below index up to spans[2].
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_EQ(spans[0].line, spans[1].line);
    EXPECT_NE(spans[1].line, spans[2].line);
}

}  // namespace
}  // namespace kestrova::pdf
