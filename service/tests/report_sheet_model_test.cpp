// The in-memory workbook over libxlsxwriter: sheet names, merges, restyling, widths, and a
// saved file read back by unzip and by LibreOffice.
#include <gtest/gtest.h>

#include <filesystem>

#include "report_images.h"
#include "services/reports/engine/xlsx/sheet_model.h"
#include "support/report_readers.h"
#include "support/sidecar_process.h"

namespace kestrova::reports::xlsx {
namespace {

namespace fs = std::filesystem;

// The table covers legal_sheet_name, which repairs a name, and the rest covers the Workbook, which
// refuses a bad name by throwing. Lengths are counted in code points:
// "Überweisungen–Ausgänge–Kateg" is 13 + 1 + 8 + 1 + 5 = 28 of them, though more bytes. A name
// with nothing legal left becomes "Sheet".
TEST(SheetNames, LegalUniqueUnderCasefold) {
    struct Case {
        const char* wanted;
        size_t max;
        const char* expected;
    } cases[] = {
        {"a[b]:c*?/\\d", 31, "abcd"},
        {"'Quoted'", 31, "Quoted"},
        {"[]:*", 31, "Sheet"},
        {"Transactieoverzicht per maand en categorie", 31, "Transactieoverzicht per maand e"},
        {"Überweisungen–Ausgänge–Kategorien", 28, "Überweisungen–Ausgänge–Kateg"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(legal_sheet_name(c.wanted, c.max), c.expected);

    // Names are compared by casefold, beyond ASCII too, so "Été" blocks "ÉTÉ" although the two
    // differ in every byte sequence that carries an accent.
    Workbook wb;
    wb.add_sheet("Été");
    EXPECT_TRUE(wb.has_sheet("ÉTÉ"));
    EXPECT_THROW(wb.add_sheet("ÉTÉ"), std::invalid_argument);
    EXPECT_THROW(wb.add_sheet("bad/name"), std::invalid_argument);
    EXPECT_THROW(wb.add_sheet(std::string(32, 'x')), std::invalid_argument);
    // unique_sheet_name only proposes a name and adds nothing, so the number moves on to _3 only
    // once "été_2" is a sheet. The proposal keeps the spelling it was asked for.
    EXPECT_EQ(wb.unique_sheet_name("été"), "été_2");
    wb.add_sheet("été_2");
    EXPECT_EQ(wb.unique_sheet_name("ÉTÉ"), "ÉTÉ_3");

    // The 30 letters are first too long for the limit of 28, and cut to 28 they casefold to the
    // existing sheet. The suffix counts towards the limit, so 26 letters stay and "_2" fills the
    // last two places.
    const std::string long28(28, 'a');
    wb.add_sheet(long28);
    EXPECT_EQ(wb.unique_sheet_name(std::string(30, 'A'), 28), std::string(26, 'A') + "_2");
}

TEST(SheetModel, MergesMayNotOverlapAndRestyleReachesEmptyCells) {
    Workbook wb;
    Sheet& s = wb.add_sheet("S");
    // Ranges run first row, first column, last row, last column, zero-based and inclusive, so this
    // one is B1:E1.
    s.merge({0, 1, 0, 4}, std::string("Title"));
    // Sharing the single cell E1 is enough for a refusal, and so is a merge of just one cell.
    EXPECT_THROW(s.merge({0, 4, 1, 5}, std::string("x")), std::logic_error);
    EXPECT_THROW(s.merge({3, 3, 3, 3}, std::string("x")), std::logic_error);
    s.merge({1, 1, 1, 4}, std::string("Next row is fine"));

    s.set(2, 0, 12.5);
    // The callback edits each cell's style in place. A2 keeps its value, and B2 to D2 come into
    // being to carry the fill.
    s.restyle({2, 0, 2, 3}, [](Style& st) { st.fill = 0xFFE8A3; });
    EXPECT_EQ(s.style_at(2, 0).fill, 0xFFE8A3u);
    EXPECT_EQ(s.style_at(2, 3).fill, 0xFFE8A3u);
    EXPECT_EQ(s.text_at(2, 0), "12.5");
    ASSERT_NE(s.find(2, 3), nullptr);  // the empty cell now exists with its fill

    // Counting bytes would make column 0 17 wide (13 + 4) instead of 11. Column 1 would be 104
    // wide without the cap.
    s.set(5, 0, std::string("ÄÖÜ ÄÖÜ"));  // 7 code points, 13 bytes
    s.set(6, 0, Decimal::from_string("1234.50"));
    s.set(7, 1, std::string(100, 'x'));
    s.auto_fit_columns(0, 1);
    EXPECT_EQ(s.column_width(0), 11.0);  // "1234.50" and "ÄÖÜ ÄÖÜ" are 7 long, plus 4
    EXPECT_EQ(s.column_width(1), 60.0);  // capped; the merged title does not count
}

// Gives each test its own temporary folder, so saved workbooks can't meet.
class SavedWorkbook : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = testing::make_temp_dir("kestrova-xlsx-"); }
    void TearDown() override {
        // With an error code remove_all doesn't throw for a file system error, so a failed cleanup
        // doesn't turn into a failed test.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string dir_;
};

// Checks one saved book twice: the raw XML shows how values were written, and LibreOffice shows
// what another program makes of them.
TEST_F(SavedWorkbook, ValuesChartsAndImagesSurviveAnIndependentReader) {
    Workbook wb;
    Sheet& data = wb.add_sheet("Überblick — Daten");
    const Style header{.bold = true,
                       .font_color = 0xFFFFFF,
                       .fill = 0x1E3A5F,
                       .align = HAlign::Center,
                       .border = Border::Thin};
    data.set(0, 0, std::string("Month"), header);
    data.set(0, 1, std::string("Inflows"), header);
    const char* months[] = {"Jan", "Feb", "Mär"};
    for (int i = 0; i < 3; ++i) {
        data.set(i + 1, 0, std::string(months[i]));
        data.set(i + 1, 1, Decimal::from_string(i == 2 ? "-1234.56" : "1000.10"));
    }
    data.set(4, 0, std::string("=1+1"));  // text, never a formula
    data.set(4, 1, true);
    data.freeze_panes(1, 0);
    data.autofilter({0, 0, 0, 1});

    Chart chart;
    chart.type = ChartType::Column;
    chart.style = 11;
    chart.width_cm = 24;
    chart.height_cm = 12;
    // Series name their cells by sheet pointer and zero-based range, so {1, 0, 3, 0} must come out
    // as $A$2:$A$4.
    chart.series.push_back({.name_cell = SheetRange{&data, {0, 1, 0, 1}},
                            .categories = {&data, {1, 0, 3, 0}},
                            .values = {&data, {1, 1, 3, 1}},
                            .color = 0x1E3A5F});
    // The reference `data` and the pointers in the chart are used after this second add_sheet, so
    // a sheet must keep its address while the workbook grows.
    Sheet& flow = wb.add_sheet("Money Flow");
    flow.insert_chart(2, 5, chart);
    flow.insert_image({.row = 2,
                       .col = 4,
                       .bytes = testing::real_png(2000, 1200),
                       .width_px = 900,
                       .height_px = 540});

    const std::string path = dir_ + "/book.xlsx";
    wb.save(path);

    const std::string sheet1 = testing::zip_member(path, "xl/worksheets/sheet1.xml");
    EXPECT_EQ(sheet1.find("<f>"), std::string::npos);
    EXPECT_NE(sheet1.find("t=\"b\""), std::string::npos);
    EXPECT_NE(sheet1.find("state=\"frozen\""), std::string::npos);
    EXPECT_NE(sheet1.find("<autoFilter ref=\"A1:B1\"/>"), std::string::npos);

    const std::string chart_xml = testing::zip_member(path, "xl/charts/chart1.xml");
    EXPECT_NE(chart_xml.find("<c:barChart>"), std::string::npos);
    EXPECT_NE(chart_xml.find("<c:style val=\"11\"/>"), std::string::npos);
    // The sheet name holds spaces and a dash, so the formula needs it in single quotes.
    EXPECT_NE(chart_xml.find("<c:strRef><c:f>'Überblick — Daten'!$A$2:$A$4</c:f>"),
              std::string::npos)
        << chart_xml.substr(0, 2000);

    const std::string drawing = testing::zip_member(path, "xl/drawings/drawing1.xml");
    // Drawings measure in EMU, 9525 to a pixel at 96 dpi: 900 × 9525 = 8572500 and 540 × 9525 =
    // 5143500. The picture's own 2000 × 1200 pixels play no part.
    EXPECT_NE(drawing.find("cx=\"8572500\" cy=\"5143500\""), std::string::npos);

    const auto sheets = testing::libreoffice_sheets(path);
    ASSERT_EQ(sheets.size(), 2u);
    EXPECT_EQ(sheets[0].first, "Überblick — Daten");
    const auto& rows = sheets[0].second;
    ASSERT_GE(rows.size(), 5u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"Month", "Inflows"}));
    EXPECT_EQ(rows[3][0], "Mär");
    // Compared as a number, so the reader's way of printing decimals doesn't matter.
    EXPECT_EQ(std::stod(rows[3][1]), -1234.56);
    EXPECT_EQ(rows[4][0], "=1+1");
    EXPECT_EQ(rows[4][1], "TRUE");
}

TEST_F(SavedWorkbook, ImageSizeIgnoresTheFilesStatedResolution) {
    Workbook wb;
    Sheet& s = wb.add_sheet("Logo");
    // 300 dpi PNG of 300 × 150 pixels: libxlsxwriter alone would shrink it to a third.
    std::string png = testing::real_png(300, 150);
    // The chunk holds pixels per unit across and down, then the unit, where 1 is the metre: 11811
    // × 0.0254 is about 300 dpi.
    std::string phys;
    testing::put32(phys, 11811);
    testing::put32(phys, 11811);
    phys += '\x01';
    std::string chunk;
    testing::png_chunk(chunk, "pHYs", phys);
    // 33 is the 8-byte signature plus the 25-byte header chunk (4 length, 4 type, 13 data, 4
    // checksum). PNG wants pHYs before the image data.
    png.insert(33, chunk);  // after the signature and header chunk
    s.insert_image({.row = 1, .col = 0, .bytes = png, .width_px = 80, .height_px = 40});
    wb.save(dir_ + "/logo.xlsx");
    const std::string drawing =
        testing::zip_member(dir_ + "/logo.xlsx", "xl/drawings/drawing1.xml");
    EXPECT_NE(drawing.find("cx=\"762000\" cy=\"381000\""), std::string::npos) << drawing;
}

TEST_F(SavedWorkbook, RefusalsFailTheSaveAndNameTheCell) {
    Workbook wb;
    Sheet& s = wb.add_sheet("Long");
    // set takes the long text without complaint, so the refusal comes at save. Row 3, column 2 is
    // reported the way a user sees it, as C4.
    s.set(3, 2, std::string(40000, 'x'));  // beyond the 32,767-character cell limit
    try {
        wb.save(dir_ + "/long.xlsx");
        ADD_FAILURE() << "saved a cell libxlsxwriter refuses";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("sheet Long cell C4"), std::string::npos) << e.what();
    }

    Workbook bomb;
    // The size the header states, 3.6 billion pixels, is refused when saving and not on insertion.
    // NaN is refused earlier, by set itself.
    bomb.add_sheet("Img").insert_image({.bytes = testing::png_header(60000, 60000)});
    EXPECT_THROW(bomb.save(dir_ + "/bomb.xlsx"), std::runtime_error);
    EXPECT_THROW(bomb.sheets()[0]->set(0, 0, std::nan("")), std::invalid_argument);
}

}  // namespace
}  // namespace kestrova::reports::xlsx
