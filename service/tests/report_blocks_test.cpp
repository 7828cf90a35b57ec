// The building blocks every report shares: money text, named placeholders, code-point text
// helpers, the output path rules and atomic writing, image headers.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "core/money_format.h"
#include "core/paths.h"
#include "report_fixtures.h"
#include "report_images.h"
#include "services/reports/common/named_format.h"
#include "services/reports/common/output_file.h"
#include "services/reports/common/report_text.h"
#include "services/reports/images/image_info.h"
#include "support/sidecar_process.h"

namespace kestrova::reports {
namespace {

namespace fs = std::filesystem;

// Builds the amount from text so that it is exact. A tie such as 0.135 has no exact double, and
// the rounding cases would then test the wrong number.
Decimal D(const char* s) {
    return Decimal::from_string(s);
}

// Reads the bytes unchanged in binary mode. The empty braces are the end-of-stream iterator. A
// file that can't be opened gives an empty string, so comparing with expected content still fails.
std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Rounding to two decimals comes before grouping and before the sign is chosen: 999.995 becomes
// 1,000.00 and gains a separator, while -0.004 becomes zero and loses its minus.
TEST(MoneyFormat, AsTheLanguageWritesItRoundedHalfEven) {
    const std::string nb = "\u00A0";
    struct Case {
        const char* amount;
        const char* lang;
        const char* currency;
        std::string expected;
        // Rows that leave this out use prefix. The German, Italian, Spanish, French and Portuguese
        // rows still expect the currency after the amount, so there the language decides and not
        // this setting.
        const char* position = "prefix";
    } cases[] = {
        {"-18.00", "en", "$", "-$18.00"},
        {"-1234.56", "en", "EUR", "-EUR 1,234.56"},
        {"1234.5", "en", "€", "€ 1,234.50"},
        {"-1450", "en", "€", "-€ 1,450.00"},  // as the interface writes it
        {"-1450", "en", "£", "-£ 1,450.00"},
        // A currency the statements print after the amount stands there in English only.
        {"-1450", "en", "€", "-1,450.00 €", "suffix"},
        {"-18.00", "nl", "€", "€ -18,00", "suffix"},
        {"-18.00", "nl", "€", "€ -18,00"},
        {"1234.5", "nl", "EUR", "EUR 1.234,50"},
        {"-18.00", "de", "€", "-18,00 €"},
        {"1234567.5", "it", "€", "1.234.567,50 €"},
        {"1234.5", "es", "€", "1234,50 €"},  // grouped from five digits on
        {"12345.5", "es", "€", "12.345,50 €"},
        {"-1234.5", "fr", "€", "-1" + nb + "234,50 €"},
        {"1234.5", "pt", "€", "1234,50 €"},
        {"1234.5", "xx", "EUR", "EUR 1,234.50"},  // any other language as English
        {"12", "en", "", "12.00"},                // no currency: the number alone
        {"0.125", "en", "EUR", "EUR 0.12"},       // half-even down
        {"0.135", "en", "EUR", "EUR 0.14"},       // half-even up
        {"999.995", "en", "EUR", "EUR 1,000.00"},
        {"-0.004", "de", "€", "0,00 €"},  // no negative zero
        {"1234567890.1", "en", "USD", "USD 1,234,567,890.10"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_money(D(c.amount), c.currency, c.lang, c.position), c.expected)
            << c.amount << " " << c.lang;
    // The text variant parses the amount first. Text that is no number, such as n/a, comes back as
    // it was, without a currency.
    EXPECT_EQ(format_money_text("-5.5", "EUR", "en"), "-EUR 5.50");
    EXPECT_EQ(format_money_text("n/a", "EUR", "nl"), "n/a");
    EXPECT_EQ(grouped(D("-1234567.891"), 1), "-1,234,567.9");
}

// A text is filled completely or not at all. The kind of argument matters: .1f takes integers,
// doubles and decimals but no strings, and d takes an integer but not 4.0. Exact ties go to the
// even digit, so 12.25 gives 12.2 and the decimal 12.35 gives 12.4.
TEST(NamedFormat, FillsOrReturnsTheTextWhole) {
    const FormatArgs n3 = {{"n", int64_t{3}}};
    struct Case {
        const char* text;
        FormatArgs args;
        const char* expected;
    } cases[] = {
        {"Days at or below zero: {n}", n3, "Days at or below zero: 3"},
        {"{n} of {n}", n3, "3 of 3"},
        {"{pct:.1f}%", {{"pct", 12.25}}, "12.2%"},  // the binary value, as printf rounds it
        {"{pct:.1f}%", {{"pct", D("12.25")}}, "12.2%"},
        {"{pct:.1f}%", {{"pct", D("12.35")}}, "12.4%"},
        {"{pct:.1f}", {{"pct", int64_t{3}}}, "3.0"},
        {"{x}", {{"x", 3.0}}, "3.0"},
        {"{x}", {{"x", 0.1}}, "0.1"},
        {"{x}", {{"x", D("-12.50")}}, "-12.50"},
        {"{x:,.2f}", {{"x", 1234567.5}}, "1,234,567.50"},
        {"{x:d}", {{"x", int64_t{42}}}, "42"},
        {"{{literal}} {n}", n3, "{literal} 3"},
        {"unused {n}", {{"n", int64_t{1}}, {"other", std::string("x")}}, "unused 1"},
        {"Ünïcödé {name}!", {{"name", std::string("Zoë")}}, "Ünïcödé Zoë!"},
        // failures: the text comes back untouched
        {"{total} in {months}, {largest} ({pct:.1f}%)",
         {{"total", std::string("EUR 5.00")}, {"months", int64_t{2}}},
         "{total} in {months}, {largest} ({pct:.1f}%)"},
        {"{pct:.1f}%", {{"pct", std::string("12.5")}}, "{pct:.1f}%"},
        {"{x:d}", {{"x", 4.0}}, "{x:d}"},
        {"{} and {n}", n3, "{} and {n}"},
        {"{0} and {n}", n3, "{0} and {n}"},
        {"open {n", n3, "open {n"},
        {"close } {n}", n3, "close } {n}"},
        {"{n:>5}", n3, "{n:>5}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_named(c.text, c.args), c.expected) << c.text;
    // Without arguments the text is returned as is, braces included.
    EXPECT_EQ(format_named("{n} {{x}}", {}), "{n} {{x}}");
}

// A repeated name is listed once, its format part is dropped, and a name in doubled braces is
// literal text and not a placeholder.
TEST(NamedFormat, PlaceholderNamesInOrderOfFirstUse) {
    EXPECT_EQ(placeholder_names("{b} {a:.1f} {b} {{c}}"), (std::vector<std::string>{"b", "a"}));
    EXPECT_TRUE(placeholder_names("no fields").empty());
}

// The ellipsis counts towards the limit: five letters cut to 3 leave two letters and the ellipsis,
// while a text of exactly three stays whole.
TEST(ReportText, ShortensByCodePointAndEscapesMarkup) {
    EXPECT_EQ(shorten("Ééééé", 3), "Éé…");
    EXPECT_EQ(shorten("Ééé", 3), "Ééé");
    EXPECT_EQ(shorten("日本語テキスト", 4), "日本語…");
    // An ampersand that already begins an entity is escaped again, so a text must pass through
    // escape_markup only once.
    EXPECT_EQ(escape_markup("A&B <x> &amp;"), "A&amp;B &lt;x&gt; &amp;amp;");
    // Outside text may carry its own tags; only the line breaks become tags.
    EXPECT_EQ(narrative_markup("Rent <b>x</b>\nA&B\n"),
              "Rent &lt;b&gt;x&lt;/b&gt;<br/>A&amp;B<br/>");
}

// Gives each test its own temporary folder. home_ is a member, so it is constructed before SetUp
// runs and outlives TearDown.
class OutputFileTest : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = testing::make_temp_dir("kestrova-out-"); }
    void TearDown() override {
        // The overload with an error code reports a failed removal without throwing, so cleaning
        // up can't fail a test that passed.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    testing::TempHome home_;
    std::string dir_;
};

// Each row breaks one rule and expects a part of the matching message. The last extension counts,
// so report.csv.sh is refused, and so is a name that is nothing but the extension.
TEST_F(OutputFileTest, RefusesPathsOutsideTheRules) {
    // Made first so that the row with .. in its path passes through a folder that exists.
    fs::create_directories(data_root());
    // The link's target is never created. The path must be refused because it is a link, and the
    // check at the end of the test confirms that nothing was written through it.
    fs::create_symlink(dir_ + "/elsewhere.csv", dir_ + "/link.csv");
    fs::create_directory(dir_ + "/folder.csv");
    struct Case {
        std::string path;
        const char* ext;
        const char* message;
    } cases[] = {
        {"report.xlsx", ".xlsx", "must be absolute"},
        {"./out/report.xlsx", ".xlsx", "must be absolute"},
        {dir_ + "/report.sh", ".csv", "must end in .csv"},
        {dir_ + "/report.csv.sh", ".csv", "must end in .csv"},
        {dir_ + "/", ".csv", "must end in .csv"},
        {dir_ + "/.csv", ".csv", "must end in .csv"},
        {data_root().string() + "/settings.csv", ".csv", "data folder"},
        {data_root().string() + "/../.kestrova/x.pdf", ".pdf", "data folder"},
        {dir_ + "/link.csv", ".csv", "symbolic link"},
        {dir_ + "/folder.csv", ".csv", "not a regular file"},
        {dir_ + std::string("/a.csv\0.csv", 11), ".csv", "contains a NUL character"},
    };
    for (const auto& c : cases) {
        try {
            check_output_path(c.path, c.ext);
            // Records a failure without leaving the loop, so the remaining rows still run. The NUL
            // row is built with an explicit length of 11, as the text would otherwise stop at the
            // NUL and look like a valid path.
            ADD_FAILURE() << "accepted " << c.path;
        } catch (const OutputPathError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.path << ": " << e.what();
        }
    }
    // The extension is compared without regard to case, and the path is returned with its spelling
    // unchanged. The file need not exist yet.
    EXPECT_EQ(check_output_path(dir_ + "/Report.XLSX", ".xlsx"), fs::path(dir_ + "/Report.XLSX"));
    EXPECT_FALSE(fs::exists(dir_ + "/elsewhere.csv"));
}

// The builder writes to a temporary path, and the target is replaced only once the builder has
// returned. Here it throws after writing half a file: the exception reaches the caller and the old
// report stays.
TEST_F(OutputFileTest, AFailedBuildLeavesTheEarlierFileAndNoTemporaries) {
    const std::string target = dir_ + "/report.csv";
    { std::ofstream(target) << "good earlier report"; }
    EXPECT_THROW(write_report_file(target, ".csv", ParentFolder::Require,
                                   [](const fs::path& temp) {
                                       std::ofstream(temp) << "half";
                                       throw std::runtime_error("builder failed");
                                   }),
                 std::runtime_error);
    EXPECT_EQ(slurp(target), "good earlier report");
    // One entry in the folder means that only the report is left, so the temporary file has been
    // removed after the failure. The same count is checked again after a successful write.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);

    write_report_file(target, ".csv", ParentFolder::Require,
                      [](const fs::path& temp) { std::ofstream(temp) << "new"; });
    EXPECT_EQ(slurp(target), "new");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// A name of the longest legal length is written: the temporary beside it needs no longer one.
TEST_F(OutputFileTest, LongestLegalNameIsWritten) {
    // 251 letters and the four of the extension make 255, the usual limit for one file name. A
    // temporary named by adding to this name would be too long to create.
    const std::string name = std::string(255 - 4, 'r') + ".pdf";
    write_report_file(dir_ + "/" + name, ".pdf", ParentFolder::Require,
                      [](const fs::path& temp) { std::ofstream(temp) << "%PDF"; });
    EXPECT_EQ(slurp(dir_ + "/" + name), "%PDF");
}

// A write killed half way leaves its part file; the next write to that folder removes the old
// ones it left (in either name form), never a young one of a write still running, nor files
// that are not ours.
TEST_F(OutputFileTest, StalePartFilesOfAKilledWriteAreRemoved) {
    // Taken from the file system's own clock, because last_write_time expects a time of that type.
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(3);
    // The stream is a temporary that closes at the end of its statement, before the time is set
    // back. Writing or closing afterwards could make the file look new again.
    const auto part = [&](const std::string& name, bool old) {
        const fs::path p = fs::path(dir_) / name;
        std::ofstream(p) << "half";
        if (old) fs::last_write_time(p, old_time);
        return p;
    };
    // The name form of a write of report.pdf, found by writing one that fails.
    std::string ours;
    try {
        write_report_file(dir_ + "/report.pdf", ".pdf", ParentFolder::Require,
                          [&](const fs::path& temp) {
                              // The name is noted before the throw, since the failed write removes
                              // its temporary and leaves nothing to look up.
                              ours = temp.filename().string();
                              throw std::runtime_error("stop");
                          });
    } catch (const std::runtime_error&) {
    }
    // Stops the test if the name is too short, because the unsigned subtraction on the next line
    // would wrap below six.
    ASSERT_GT(ours.size(), 6u);
    // The last six characters are taken as the part that varies between writes; what stays in
    // front is shared by the writes of this report.
    const std::string prefix = ours.substr(0, ours.size() - 6);
    const fs::path stale = part(prefix + "AAAAAA", true);
    const fs::path older_form = part(".report.pdf.part-BBBBBB", true);
    // Differs from the stale file only in age and in its six letters, so age alone must save it.
    const fs::path running = part(prefix + "CCCCCC", false);
    // Old and of the right form, but it belongs to another report, so a write of report.pdf must
    // leave it.
    const fs::path other_report = part(".other.pdf.part-DDDDDD", true);
    const fs::path users_own = part(".report.pdf.notes", true);

    write_report_file(dir_ + "/report.pdf", ".pdf", ParentFolder::Require,
                      [](const fs::path& temp) { std::ofstream(temp) << "%PDF"; });
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_FALSE(fs::exists(older_form));
    EXPECT_TRUE(fs::exists(running));
    EXPECT_TRUE(fs::exists(other_report));
    EXPECT_TRUE(fs::exists(users_own));
}

// With Require, a missing folder is an error and must not be created on the way to it. With
// Create, each missing level is made, here both made and deep.
TEST_F(OutputFileTest, MissingFolderIsCreatedOnlyWhenAsked) {
    const auto build = [](const fs::path& temp) { std::ofstream(temp) << "x"; };
    EXPECT_THROW(write_report_file(dir_ + "/new/cert.pdf", ".pdf", ParentFolder::Require, build),
                 std::runtime_error);
    EXPECT_FALSE(fs::exists(dir_ + "/new"));
    write_report_file(dir_ + "/made/deep/out.xlsx", ".xlsx", ParentFolder::Create, build);
    EXPECT_EQ(slurp(dir_ + "/made/deep/out.xlsx"), "x");
}

TEST(ImageInfo, ReadsHeadersAndCapsDeclaredSizes) {
    const auto png = read_image_info(testing::real_png(200, 100));
    // Stops the test before an empty result is dereferenced in the lines below.
    ASSERT_TRUE(png);
    EXPECT_EQ(png->kind, ImageKind::Png);
    EXPECT_EQ(png->width, 200u);
    EXPECT_EQ(png->height, 100u);
    EXPECT_DOUBLE_EQ(png->dpi_x, 96);

    // The density is given per metre: 11811 × 0.0254 is 299.9994, which is why the check allows a
    // small difference from 300.
    const auto dpi300 = read_image_info(testing::png_header(300, 150, 11811));
    ASSERT_TRUE(dpi300);
    EXPECT_NEAR(dpi300->dpi_x, 300, 0.01);

    // Reading the header and judging the size are separate steps: an image declaring 3.6 billion
    // pixels is still described, then refused. 121 million pixels are refused as well, and 2.4
    // million are allowed.
    const auto bomb = read_image_info(testing::png_header(60000, 60000));
    ASSERT_TRUE(bomb);
    EXPECT_FALSE(image_size_allowed(*bomb));
    EXPECT_FALSE(image_size_allowed(*read_image_info(testing::png_header(11000, 11000))));
    EXPECT_TRUE(image_size_allowed(*read_image_info(testing::png_header(2000, 1200))));

    // A minimal JFIF header at 72 dpi with a baseline frame of 120 × 300.
    std::string jpeg = "\xFF\xD8";
    // The length is passed explicitly because the data holds zero bytes, at the first of which a
    // plain literal would end.
    jpeg += std::string("\xFF\xE0\x00\x10JFIF\x00\x01\x01\x01\x00\x48\x00\x48\x00\x00", 18);
    // The frame stores the height before the width: 0x012C is 300 and 0x0078 is 120. Swapping them
    // when reading would turn the image's proportions round.
    jpeg += std::string("\xFF\xC0\x00\x11\x08\x01\x2C\x00\x78\x03", 10) + std::string(9, '\x01');
    const auto j = read_image_info(jpeg);
    ASSERT_TRUE(j);
    EXPECT_EQ(j->kind, ImageKind::Jpeg);
    EXPECT_EQ(j->width, 120u);
    EXPECT_EQ(j->height, 300u);
    EXPECT_DOUBLE_EQ(j->dpi_x, 72);

    // Another format, and a PNG signature with no header behind it, both give an empty result and
    // no exception.
    EXPECT_FALSE(read_image_info("GIF89a...."));
    EXPECT_FALSE(read_image_info(std::string("\x89PNG\r\n\x1a\n", 8)));
}

}  // namespace
}  // namespace kestrova::reports
