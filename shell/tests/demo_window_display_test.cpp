// The demo case in the real window: the first start seeds it, and the banner's "Download" saves
// the statement shipped with the application through the native save dialog, with no network.
// The Home page before and after is kept as a 1280 x 720 screenshot in the build folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "support/window_harness.h"
#include "support/window_journey.h"

namespace kestrova::test {
namespace {

// The service's data folder as the build lays it out, with the demo statements it generates.
const fs::path kShippedData = real_bin_dir() / "data";

std::string bytes_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The demo needs none of the service's outside peers: each points to a closed loopback port.
class DemoWindowTest : public RealWindowTest {
  protected:
    void SetUp() override {
        RealWindowTest::SetUp();
        if (IsSkipped()) return;
        setenv("KESTROVA_DATA_DIR", kShippedData.c_str(), 1);
        close_outside_peers();
    }
    void TearDown() override {
        RealWindowTest::TearDown();
        unsetenv("KESTROVA_DATA_DIR");
    }
};

TEST_F(DemoWindowTest, DownloadSavesTheShippedStatement) {
    const fs::path shipped = kShippedData / "demo_statements" / "TEST_Joint.pdf";
    ASSERT_TRUE(fs::exists(shipped));
    Screenshots shots(KESTROVA_TEST_OUTPUT);

    run_shell(shell_options(), [&](WebKitWebView* view) {
        ASSERT_TRUE(page_shows(view, "Get started →", 90s)) << text_of(view);
        ASSERT_TRUE(page_eval(view, kPageHelpers));
        ASSERT_TRUE(click(view, "Get started →"));
        ASSERT_TRUE(page_shows(view, "Welcome to your demo case", 60s)) << text_of(view);
        shots.take(view, "demo-window-banner");

        ASSERT_TRUE(page_true(view, R"(
            const row = [...document.querySelectorAll('.demo-rows li')]
                .find((li) => li.textContent.includes('TEST_Joint.pdf'));
            const b = row && [...row.querySelectorAll('button')]
                .find((x) => x.textContent.trim() === 'Download');
            if (!b) return false;
            b.click();
            return true;)"));
        GtkFileChooser* chooser = open_file_chooser();
        ASSERT_TRUE(chooser);
        const fs::path saved = files_ / "TEST_Joint.pdf";
        answer_chooser(chooser, saved, true);

        ASSERT_TRUE(page_shows(view, "Saved to " + saved.string(), 20s)) << text_of(view);
        EXPECT_EQ(bytes_of(saved), bytes_of(shipped));
        shots.take(view, "demo-window-downloaded");
    });
}

}  // namespace
}  // namespace kestrova::test
