// Branding resolved from the settings, the stored logo as the only logo a report may carry,
// and the cash-flow image decoded and placed in workbooks and PDFs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/base64.h"
#include "report_fixtures.h"
#include "report_images.h"
#include "services/branding/branding.h"
#include "services/branding/logo_store.h"
#include "services/reports/images/cashflow_image.h"
#include "support/report_readers.h"
#include "support/sidecar_process.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using branding::ReportBranding;

// The block goes in as given, so a test can also pass an array or another wrong type and see what
// resolve_branding makes of it.
Json doc_with(const Json& block) {
    return Json{{"language", "en"}, {"report_branding", block}};
}

TEST(Branding, ResolvesOverTheDefaults) {
    // With use_custom false each text field falls back to its default even though the block fills
    // it in. The logo path is kept so that switching custom branding back on finds it again.
    const ReportBranding off = branding::resolve_branding(doc_with({{"use_custom", false},
                                                                    {"firm_name", "Veld & Co"},
                                                                    {"firm_tagline", "Ours"},
                                                                    {"accent_color", "FF0000"},
                                                                    {"logo_path", "/x/logo.png"}}));
    EXPECT_FALSE(off.use_custom);
    EXPECT_EQ(off.firm_name, "Kestrova");
    EXPECT_EQ(off.firm_tagline, "Forensic Bank Statement Analysis");
    EXPECT_EQ(off.accent_color, "1E3A5F");
    EXPECT_EQ(off.logo_path, "/x/logo.png");  // only the logo path survives

    // A name of blanks counts as no name, so firm_label gives the default, and a null address
    // reads as an empty string. No logo path is set, so effective_logo_path has no value.
    const ReportBranding custom = branding::resolve_branding(
        doc_with({{"use_custom", true}, {"firm_name", "  "}, {"firm_address", nullptr}}));
    EXPECT_EQ(branding::firm_label(custom), "Kestrova");
    EXPECT_EQ(custom.firm_address, "");
    EXPECT_FALSE(branding::effective_logo_path(custom));

    // The number 1 switches custom branding on just as true does, and the blanks around the name
    // do not reach the label.
    const ReportBranding named =
        branding::resolve_branding(doc_with({{"use_custom", 1}, {"firm_name", " Veld & Co "}}));
    EXPECT_EQ(branding::firm_label(named), "Veld & Co");

    // A block of the wrong type and a document without the block both resolve to the defaults
    // instead of throwing.
    EXPECT_EQ(branding::resolve_branding(doc_with(Json::array({1, 2}))).firm_name, "Kestrova");
    EXPECT_EQ(branding::resolve_branding(Json::object()).firm_name, "Kestrova");
}

// Without the hash the digits come back in upper case, while with it a valid colour keeps its
// case. Five digits, a non-hex digit or an empty string give the default, and " ##aBcDeF " loses
// its blanks and both hashes to become ABCDEF.
TEST(Branding, AccentColour) {
    struct Case {
        const char* accent;
        bool hash;
        const char* expected;
    } cases[] = {{"#1e3a5f", false, "1E3A5F"},    {"#1e3a5f", true, "#1e3a5f"},
                 {"12345", false, "1E3A5F"},      {"12345g", false, "1E3A5F"},
                 {" ##aBcDeF ", false, "ABCDEF"}, {"", true, "#1E3A5F"}};
    for (const auto& c : cases) {
        ReportBranding b;
        b.accent_color = c.accent;
        EXPECT_EQ(branding::accent_hex(b, c.hash), c.expected) << c.accent;
    }
}

TEST(Logo, OnlyTheStoredLogoReachesAReport) {
    // The temporary home must exist before the logo is saved, because the store lies under the
    // home folder, as the "~" path further down shows.
    const testing::TempHome home;
    const std::string home_ = home.path();
    const std::string picked = home_ + "/Firm.PNG";
    std::ofstream(picked, std::ios::binary) << testing::real_png(40, 20);
    const std::string stored = branding::save_uploaded_logo(picked);
    EXPECT_EQ(fs::path(stored).filename(), "logo.png");

    ReportBranding b;
    b.use_custom = true;
    b.logo_path = stored;
    EXPECT_EQ(branding::effective_logo_path(b), fs::path(stored));
    // The same stored file written with a tilde must resolve to the same absolute path.
    b.logo_path = "~/.kestrova/branding/logo.png";
    EXPECT_EQ(branding::effective_logo_path(b), fs::path(stored));

    // Paths set through the settings that are not the stored logo are never read.
    const std::string outside = home_ + "/logo.png";
    std::ofstream(outside) << "x";
    fs::create_symlink("/etc/passwd", fs::path(stored).parent_path() / "logo.jpg");
    // Each path fails for its own reason: a file elsewhere, the right name in the wrong folder, a
    // link in the store's folder that leads out of it, and a name in that folder that is not the
    // logo's.
    for (const std::string& path : {std::string("/etc/passwd"), outside,
                                    (fs::path(stored).parent_path() / "logo.jpg").string(),
                                    (fs::path(stored).parent_path() / "notes.png").string()}) {
        b.logo_path = path;
        EXPECT_FALSE(branding::effective_logo_path(b)) << path;
    }
    // The switch outranks the path: even the stored logo stays out of a report while custom
    // branding is off.
    b.use_custom = false;
    b.logo_path = stored;
    EXPECT_FALSE(branding::effective_logo_path(b));
}

TEST(CashFlowImage, DecodesWithOrWithoutADataUrl) {
    const std::string png = testing::real_png(20, 12);
    const std::string b64 = base64_encode(png);
    EXPECT_EQ(reports::decode_png(b64), png);
    EXPECT_EQ(reports::decode_png("data:image/png;base64," + b64), png);
    // Blanks at both ends and a line break after the eighth character are skipped, as wrapped
    // base64 carries them.
    EXPECT_EQ(reports::decode_png(" " + b64.substr(0, 8) + "\n" + b64.substr(8) + " "), png);
    EXPECT_FALSE(reports::decode_png(std::nullopt));
    EXPECT_FALSE(reports::decode_png(""));
    EXPECT_FALSE(reports::decode_png("not base64 at all!"));
    EXPECT_FALSE(reports::decode_png(b64.substr(0, b64.size() - 1)));  // padding lost
    EXPECT_FALSE(reports::decode_png("data:image/png;base64,"));
}

TEST(CashFlowImage, PlacedInSheetsScaledToTheirWidth) {
    reports::xlsx::Workbook wb;
    auto& sheet = wb.add_sheet("Money Flow");
    // 2000 pixels are scaled to the 900 asked for, a factor of 0.45, so the height goes from 1200
    // to 540. The second image is narrower than 900 and keeps its size, since images are never
    // enlarged here.
    EXPECT_TRUE(reports::embed_sankey_in_sheet(sheet, testing::real_png(2000, 1200), "E3", 900));
    EXPECT_TRUE(reports::embed_sankey_in_sheet(sheet, testing::real_png(600, 400), "A1", 900));
    EXPECT_FALSE(reports::embed_sankey_in_sheet(sheet, std::nullopt));
    EXPECT_FALSE(reports::embed_sankey_in_sheet(sheet, testing::png_header(60000, 60000)));
    // A cell reference is letters and then digits, so "3E" is refused although the image itself is
    // good.
    EXPECT_FALSE(reports::embed_sankey_in_sheet(sheet, testing::real_png(10, 10), "3E"));

    const std::string dir = testing::make_temp_dir("kestrova-sankey-");
    wb.save(dir + "/m.xlsx");
    const auto r =
        testing::run_command({"unzip", "-p", dir + "/m.xlsx", "xl/drawings/drawing1.xml"});
    // Drawing anchors count columns from zero, so column E is 4. The sizes below are in EMU at
    // 9525 to the pixel: 900 × 9525 = 8572500.
    EXPECT_NE(r.output.find("<xdr:col>4</xdr:col>"), std::string::npos);
    EXPECT_NE(r.output.find("cx=\"8572500\" cy=\"5143500\""), std::string::npos);  // 900 × 540
    EXPECT_NE(r.output.find("cx=\"5715000\" cy=\"3810000\""), std::string::npos);  // 600 × 400
    fs::remove_all(dir);

    const reports::pdf::TextStyle title;
    // A missing or refused image yields an empty story, so the report gets neither a blank page
    // nor a lone title.
    EXPECT_TRUE(reports::sankey_pdf_story(std::nullopt, "t", title, 400, 600).empty());
    EXPECT_TRUE(
        reports::sankey_pdf_story(testing::png_header(60000, 60000), "t", title, 400, 600).empty());
    // A page of its own: the break, the diagram's title, the image upright and room after it.
    const auto story = reports::sankey_pdf_story(testing::real_png(200, 120), "t", title, 400, 600);
    ASSERT_EQ(story.size(), 4u);
    EXPECT_TRUE(story[0]->is_page_break());
}

}  // namespace
}  // namespace kestrova
