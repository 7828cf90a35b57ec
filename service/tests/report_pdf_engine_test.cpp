// The report PDF engine read back by poppler and qpdf: text stays text in the shipped fonts,
// every font is embedded, tables split with their header repeated, markup is lenient about a
// bare "&", charts are vectors, images are fitted, rotated and size-checked.
#include <gtest/gtest.h>

#include <filesystem>

#include "report_images.h"
#include "services/reports/engine/pdf/charts.h"
#include "services/reports/engine/pdf/document.h"
#include "services/reports/engine/pdf/flowables.h"
#include "services/reports/engine/pdf/markup.h"
#include "services/reports/engine/pdf/table.h"
#include "services/reports/images/image_info.h"
#include "support/report_readers.h"
#include "support/sidecar_process.h"

namespace kestrova::reports::pdf {
namespace {

namespace fs = std::filesystem;

int count(const std::string& hay, const std::string& needle) {
    int n = 0;
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1))
        ++n;
    return n;
}

class PdfEngine : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = testing::make_temp_dir("kestrova-pdf-"); }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string dir_;
};

TEST(Markup, LenientAmpersandAndReportTags) {
    EXPECT_EQ(to_pango_markup("Methodology & Chain of Custody"),
              "Methodology &amp; Chain of Custody");
    EXPECT_EQ(to_pango_markup("A &amp; B &lt;x&gt; &#8594; &#x2192; &nbsp"),
              "A &amp; B &lt;x&gt; &#8594; &#x2192; &amp;nbsp");
    EXPECT_EQ(to_pango_markup("<b>one</b><br/>two"), "<b>one</b>\ntwo");
    EXPECT_EQ(to_pango_markup("<font color=\"#9B1F2D\" face=\"Courier\" size=\"6\">ab</font>"),
              "<span foreground=\"#9B1F2D\" font_family=\"Liberation Mono, DejaVu Sans\" "
              "size=\"6pt\">ab</span>");
    EXPECT_EQ(markup_plain_text("<b>A</b> &amp; B<br/>C"), "A & B\nC");
}

TEST_F(PdfEngine, TextTablesAndChartsReadBackInAnotherReader) {
    Story story;
    TextStyle h1;
    h1.size = 18;
    h1.bold = true;
    h1.color = Rgb::hex(0x1E3A5F);
    story.push_back(paragraph("Methodology & Chain of Custody", h1));
    story.push_back(
        paragraph("Saldo → <b>gecontroleerd</b> ≥ 50 · Δ 0.06 ⟨missing⟩ Ελλάδα Київ", {}));
    story.push_back(text_paragraph("A&B <x>.pdf", {}));
    story.push_back(rule(1.2, Rgb::hex(0xB08D57), 4, 4));

    TableSpec spec;
    spec.column_widths = {4 * kCm, 6 * kCm, 4 * kCm};
    spec.header_rows = 1;
    spec.style.header_background = Rgb::hex(0x1E3A5F);
    TextStyle white;
    white.bold = true;
    white.color = kWhite;
    spec.style.header_text = white;
    spec.style.zebra = Rgb::hex(0xF1F5F9);
    spec.style.line_below_rows = Line{0.25, Rgb::hex(0xCBD5E0)};
    spec.rows.push_back({"Categorie", "Omschrijving", "Bedrag"});
    for (int i = 1; i <= 120; ++i)
        spec.rows.push_back({"Row " + std::to_string(i), "Boodschappen & meer", "EUR -12.50"});
    story.push_back(table(std::move(spec)));

    auto drawing = std::make_unique<Drawing>(16 * kCm, 7 * kCm);
    BarChart bars;
    bars.box = {40, 10, 300, 140};
    bars.categories = {"Jan", "Feb", "Mar"};
    bars.series = {{"Inflows", {1200, 900, 1500}, Rgb::hex(0x1E3A5F)},
                   {"Outflows", {800, 1100, 700}, Rgb::hex(0xB08D57)}};
    bars.value_labels = true;
    drawing->add(bars);
    PieChart pie;
    pie.x = 360;
    pie.y = 20;
    pie.diameter = 90;
    pie.slices = {{"Wonen", 50, Rgb::hex(0x1E3A5F)},
                  {"Eten", 30, Rgb::hex(0xB08D57)},
                  {"Overig", 20, Rgb::hex(0x6B7280)}};
    drawing->add(pie);
    drawing->add(Legend{.x = 40, .y = 175, .items = {{"Inflows", Rgb::hex(0x1E3A5F)}}});
    story.push_back(std::move(drawing));

    LineChart line;
    line.box = {40, 10, 400, 120};
    for (int m = 1; m <= 24; ++m)
        line.categories.push_back("M" + std::to_string(m));
    line.series = {{"Balance", std::vector<double>(24, 100.0), Rgb::hex(0x15803D), 1.5}};
    line.labels.angle = 45;
    line.labels.every = 3;
    auto line_drawing = std::make_unique<Drawing>(16 * kCm, 6 * kCm);
    line_drawing->add(line);
    story.push_back(std::move(line_drawing));

    int footer_pages = 0;
    DocumentOptions opt;
    opt.title = "Forensisch Onderzoeksrapport";
    opt.subject = "Test";
    opt.author = "Kestrova";
    opt.on_page = [&](cairo_t* cr, const PageInfo& p) {
        ++footer_pages;
        TextStyle small;
        small.size = 8;
        draw_text(cr, "Vertrouwelijk · Page " + std::to_string(p.number), small, p.width / 2,
                  p.height - 1.2 * kCm, Align::Center);
    };
    const std::string path = dir_ + "/engine.pdf";
    const int pages = build_pdf(path, opt, std::move(story));
    EXPECT_GE(pages, 3);
    EXPECT_EQ(footer_pages, pages);

    std::string check;
    EXPECT_TRUE(testing::qpdf_check(path, &check)) << check;
    const auto info = testing::pdf_info(path);
    EXPECT_EQ(info.at("Title"), "Forensisch Onderzoeksrapport");
    EXPECT_EQ(info.at("Author"), "Kestrova");
    EXPECT_EQ(info.at("Pages"), std::to_string(pages));
    const auto fonts = testing::pdf_fonts(path);
    ASSERT_FALSE(fonts.empty());
    for (const auto& f : fonts) {
        EXPECT_TRUE(f.embedded) << f.name;
        EXPECT_TRUE(f.name.find("Liberation") != std::string::npos ||
                    f.name.find("DejaVu") != std::string::npos)
            << f.name;
    }

    const std::string all = testing::pdf_text(path);
    EXPECT_NE(all.find("Methodology & Chain of Custody"), std::string::npos);
    EXPECT_NE(all.find("Saldo → gecontroleerd ≥ 50 · Δ 0.06 ⟨missing⟩ Ελλάδα Київ"),
              std::string::npos)
        << all.substr(0, 400);
    EXPECT_NE(all.find("A&B <x>.pdf"), std::string::npos);
    for (int i : {1, 60, 120})
        EXPECT_EQ(count(all, "Row " + std::to_string(i) + "\n"), 1) << i;
    // The header row heads every page the table covers.
    const std::string p2 = testing::pdf_text(path, 2);
    EXPECT_NE(p2.find("Categorie"), std::string::npos);
    EXPECT_NE(p2.find("Row "), std::string::npos);
    EXPECT_NE(p2.find("Page 2"), std::string::npos);
    EXPECT_NE(all.find("Wonen"), std::string::npos);  // pie side label
    // Charts are drawn as vectors, not images.
    const auto images = testing::run_command({"pdfimages", "-list", path}).output;
    EXPECT_EQ(count(images, "\n"), 2) << images;  // the two heading lines only
}

TEST_F(PdfEngine, ImagesFitRotateAndRefuseOversizedHeaders) {
    const std::string png = testing::real_png(2000, 1200);
    EXPECT_EQ(image(testing::png_header(60000, 60000), 100, 100), nullptr);
    EXPECT_EQ(rotated_full_frame_image(testing::png_header(60000, 60000)), nullptr);
    EXPECT_EQ(image("not an image", 100, 100), nullptr);

    auto logo = image(testing::real_png(200, 100), 80, 80);
    ASSERT_NE(logo, nullptr);
    EXPECT_DOUBLE_EQ(logo->wrap(400, 800), 40);  // the longer side fits 80, aspect kept

    auto rotated = rotated_full_frame_image(png);
    ASSERT_NE(rotated, nullptr);
    EXPECT_DOUBLE_EQ(rotated->wrap(450, 700), 700);  // claims the whole frame

    Story story;
    story.push_back(paragraph("Cash flow", {}));
    story.push_back(page_break());
    story.push_back(std::move(rotated));
    const std::string path = dir_ + "/img.pdf";
    EXPECT_EQ(build_pdf(path, {}, std::move(story)), 2);
    EXPECT_TRUE(testing::qpdf_check(path));
    const auto list = testing::run_command({"pdfimages", "-list", path}).output;
    // One image, on page 2, at its full 2000 × 1200 pixels, with its transparency as a mask.
    EXPECT_NE(list.find("   2     0 image    2000  1200"), std::string::npos) << list;
    EXPECT_NE(list.find("smask"), std::string::npos) << list;
}

// A logo's header is checked before decoding; its body is only read by libjpeg, which gives up
// on a broken table by jumping out of the decoder, before or after the rows are drawn.
TEST_F(PdfEngine, JpegBodiesDecodeOrAreRefusedCleanly) {
    const std::string good = testing::real_jpeg(200, 100);
    std::string bad_dc_table = good;
    bad_dc_table[good.find("\xFF\xC4") + 21] = '\x20';  // a DC symbol beyond 15
    // After the scan, in place of the end marker: a table of 4,080 codes, then the end.
    const std::string bad_table_after_scan = good.substr(0, good.size() - 2) +
                                             std::string("\xFF\xC4\x00\x13\x00", 5) +
                                             std::string(16, '\xFF') + "\xFF\xD9";
    struct Case {
        const char* name;
        std::string bytes;
        bool decodes;
    };
    const Case cases[] = {
        {"whole", good, true},
        {"cut inside the scan (libjpeg warns and pads)", good.substr(0, good.size() * 3 / 4), true},
        {"bad table before the scan", bad_dc_table, false},
        {"bad table after the scan", bad_table_after_scan, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto info = read_image_info(c.bytes);  // the header alone passes
        ASSERT_TRUE(info && info->kind == ImageKind::Jpeg && image_size_allowed(*info));
        auto logo = image(c.bytes, 80, 80);
        if (!c.decodes) {
            EXPECT_EQ(logo, nullptr);
            continue;
        }
        ASSERT_NE(logo, nullptr);
        EXPECT_DOUBLE_EQ(logo->wrap(400, 800), 40);
    }

    // The PDF holds the JPEG's own bytes, not a re-encoded copy.
    Story story;
    story.push_back(image(good, 80, 80));
    const std::string path = dir_ + "/jpeg.pdf";
    EXPECT_EQ(build_pdf(path, {}, std::move(story)), 1);
    const auto list = testing::run_command({"pdfimages", "-list", path}).output;
    EXPECT_NE(list.find("image     200   100  rgb     3   8  jpeg"), std::string::npos) << list;
}

TEST_F(PdfEngine, ParagraphsSplitBetweenLinesAndOversizedElementsStillEnd) {
    Story story;
    std::string long_text;
    for (int i = 1000; i < 1400; ++i)
        long_text += "regel" + std::to_string(i) + " van de tekst. ";
    story.push_back(paragraph(long_text, {}));
    // Taller than a frame and not splittable: drawn clipped on its own page, layout goes on.
    story.push_back(std::make_unique<Drawing>(100, 2000));
    story.push_back(paragraph("Einde", {}));
    const std::string path = dir_ + "/long.pdf";
    const int pages = build_pdf(path, {}, std::move(story));
    EXPECT_GE(pages, 4);
    const std::string text = testing::pdf_text(path);
    EXPECT_NE(text.find("Einde"), std::string::npos);
    // Every line once: none lost or printed twice at a page break.
    for (int i = 1000; i < 1400; ++i)
        EXPECT_EQ(count(text, "regel" + std::to_string(i)), 1) << i;
}

TEST_F(PdfEngine, HeadingsAndTableRowsBreakCleanlyAtAPageFoot) {
    // The heading, its rule and a six-row table pushed down a point at a time past the foot:
    // the heading never ends a page, the header never stands with fewer than two rows, and no
    // row stands alone on the next page.
    const double frame = kA4Height - 2 * 1.8 * kCm;
    TextStyle heading;
    heading.size = 14;
    heading.keep_with_next = true;
    for (double gap = frame - 160; gap < frame - 2; gap += 7) {
        Story story;
        story.push_back(spacer(gap));
        story.push_back(paragraph("Kopregel", heading));
        story.push_back(rule(1, kBlack, 0, 4));
        TableSpec spec;
        spec.column_widths = {200, 100};
        spec.header_rows = 1;
        spec.rows.push_back({TableCell("Kolomkop"), TableCell("Bedrag")});
        for (int r = 1; r <= 6; ++r)
            spec.rows.push_back({TableCell("rij" + std::to_string(r)), TableCell("1,00")});
        story.push_back(table(std::move(spec)));
        const std::string path = dir_ + "/foot.pdf";
        const int pages = build_pdf(path, {}, std::move(story));
        for (int page = 1; page <= pages; ++page) {
            const std::string text = testing::pdf_text(path, page);
            const int rows = count(text, "rij");
            if (text.find("Kopregel") != std::string::npos) {
                EXPECT_NE(text.find("rij1"), std::string::npos) << "gap " << gap;
            }
            if (text.find("Kolomkop") != std::string::npos) {
                EXPECT_GE(rows, 2) << "gap " << gap << " page " << page;
            }
        }
    }
}

TEST_F(PdfEngine, TableCellsNeverCutAWord) {
    // A date, a tier and an amount in columns too narrow for them at the cell's size.
    TableSpec spec;
    spec.column_widths = {40, 34, 50};
    spec.style.padding = {2, 2, 2, 2};
    TableCell amount("EUR 120,125.93");
    amount.one_line = true;
    spec.rows.push_back({TableCell("2024-01-08"), TableCell("<b>SUSPICIOUS</b>"), amount});
    Story story;
    story.push_back(table(std::move(spec)));
    const std::string path = dir_ + "/narrow.pdf";
    build_pdf(path, {}, std::move(story));
    const std::string text = testing::pdf_text(path);
    for (const char* word : {"2024-01-08", "SUSPICIOUS", "EUR 120,125.93"})
        EXPECT_NE(text.find(word), std::string::npos) << word << " in\n" << text;
}

}  // namespace
}  // namespace kestrova::reports::pdf
