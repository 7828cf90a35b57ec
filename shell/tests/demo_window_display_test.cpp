// The demo case in the real window: the first start seeds it, and the banner's "Download" saves
// the statement shipped with the application through the native save dialog, with no network.
// The Home page before and after is kept as a 1280 x 720 screenshot in the build folder.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/assets.h"
#include "support/test_util.h"
#include "support/window_harness.h"

namespace kestrova::test {
namespace {

using namespace std::chrono_literals;

// The service's data folder as the build lays it out, with the demo statements it generates.
const fs::path kShippedData = fs::path(KESTROVA_REAL_SIDECAR).parent_path() / "data";

std::string bytes_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The service's outside peers, sent to a loopback port where nothing listens: the journey
// shows that the demo needs none of them.
constexpr const char* kOutsideEndpoints[] = {
    "KESTROVA_COMMUNITY_API",    "KESTROVA_FETCH_PROFILES_API", "KESTROVA_PROFILE_API",
    "KESTROVA_RULES_API",        "KESTROVA_SUPPORT_API",        "KESTROVA_UPDATE_META_API",
    "KESTROVA_MODEL_MIRROR_URL", "KESTROVA_MODEL_HUB_URL",
};
constexpr const char* kClosedPort = "http://127.0.0.1:9";

class DemoWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("HOME", home_.path().c_str(), 1);
        setenv("KESTROVA_DATA_DIR", kShippedData.c_str(), 1);
        for (const char* name : kOutsideEndpoints)
            setenv(name, kClosedPort, 1);
        make_install_dir(install_.path(), service_binary());
    }
    void TearDown() override {
        for (pid_t pid : processes_running(install_.path() / "kestrova-sidecar"))
            end_process(pid);
        unsetenv("KESTROVA_DATA_DIR");
        for (const char* name : kOutsideEndpoints)
            unsetenv(name);
    }
    TempDir home_, install_, files_;
};

std::string text_of(WebKitWebView* view) {
    auto t = page_eval(view, "return document.body.innerText;");
    return t && t->is_string() ? t->get<std::string>() : std::string();
}

bool page_shows(WebKitWebView* view, const std::string& needle, std::chrono::milliseconds limit) {
    return pump_until([&] { return text_of(view).find(needle) != std::string::npos; }, limit);
}

GtkWidget* open_file_chooser() {
    GtkWidget* found = nullptr;
    pump_until(
        [&] {
            GList* tops = gtk_window_list_toplevels();
            for (GList* t = tops; t; t = t->next)
                if (GTK_IS_FILE_CHOOSER_DIALOG(t->data) &&
                    gtk_widget_get_visible(GTK_WIDGET(t->data)))
                    found = GTK_WIDGET(t->data);
            g_list_free(tops);
            return found != nullptr;
        },
        10s);
    return found;
}

bool click(WebKitWebView* view, const std::string& script) {
    auto r = page_eval(view, script);
    return r && *r == true;
}

TEST_F(DemoWindowTest, DownloadSavesTheShippedStatement) {
    if (!real_service_available()) GTEST_SKIP() << "the service is not built";
    if (!platform::EmbeddedAssets(generated::ui_assets(), {}).get_asset("/index.html"))
        GTEST_SKIP() << "the interface is not built (ui/dist is empty)";
    const fs::path shipped = kShippedData / "demo_statements" / "TEST_Joint.pdf";
    ASSERT_TRUE(fs::exists(shipped));

    shell::ShellOptions o;
    o.assets = &generated::ui_assets();
    o.config_json = generated::app_config_json();
    o.service_dir = install_.path();
    o.preferred_port = 0;  // whatever else uses the usual port
    const fs::path shots = fs::path(KESTROVA_TEST_OUTPUT);
    fs::create_directories(shots);
    auto shot = [&](WebKitWebView* view, const std::string& name) {
        gtk_window_resize(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view))), 1280, 720);
        pump_for(600ms);
        EXPECT_TRUE(snapshot_png(view, shots / (name + ".png"))) << name;
    };

    run_shell(o, [&](WebKitWebView* view) {
        ASSERT_TRUE(page_shows(view, "Get started →", 90s)) << text_of(view);
        ASSERT_TRUE(pump_until(
            [&] {
                return click(view, R"(
                    const b = [...document.querySelectorAll('button')]
                        .find((x) => x.textContent.trim() === 'Get started →');
                    if (!b) return false;
                    b.click();
                    return true;)");
            },
            10s));
        ASSERT_TRUE(page_shows(view, "Welcome to your demo case", 60s)) << text_of(view);
        shot(view, "demo-window-banner");

        ASSERT_TRUE(click(view, R"(
            const row = [...document.querySelectorAll('.demo-rows li')]
                .find((li) => li.textContent.includes('TEST_Joint.pdf'));
            const b = row && [...row.querySelectorAll('button')]
                .find((x) => x.textContent.trim() === 'Download');
            if (!b) return false;
            b.click();
            return true;)"));
        GtkWidget* chooser = open_file_chooser();
        ASSERT_TRUE(chooser);
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), files_.path().c_str());
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), "TEST_Joint.pdf");
        pump_for(300ms);
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);

        const fs::path saved = files_ / "TEST_Joint.pdf";
        ASSERT_TRUE(page_shows(view, "Saved to " + saved.string(), 20s)) << text_of(view);
        EXPECT_EQ(bytes_of(saved), bytes_of(shipped));
        shot(view, "demo-window-downloaded");
    });
}

}  // namespace
}  // namespace kestrova::test
