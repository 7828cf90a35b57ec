// The interface's first journey in the real window: the shell with its embedded interface and
// the real service, a case created through the Home page, two statements picked in the native
// file dialog, imported with the tiny model and saved. The Home page after the import is kept as
// a screenshot in the build folder.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <httplib.h>

#include <cstdlib>
#include <fstream>

#include "platform/assets.h"
#include "platform/json.h"
#include "support/test_util.h"
#include "support/window_harness.h"

namespace kestrova::test {
namespace {

using namespace std::chrono_literals;

const fs::path kBinDir = fs::path(KESTROVA_REAL_SIDECAR).parent_path();

int run_tool(const std::string& command) {
    return std::system(command.c_str());
}

// Sets a field the way typing does, so the page's own handlers see it.
constexpr const char* kPageHelpers = R"(
  window.__fill = (label, value) => {
    const field = [...document.querySelectorAll('label')].find((l) => l.textContent.replace('*', '').trim() === label);
    const input = document.getElementById(field.htmlFor);
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, value);
    input.dispatchEvent(new Event('input', {bubbles: true}));
  };
  window.__click = (text) => {
    const b = [...document.querySelectorAll('button')].find((x) => x.textContent.trim() === text);
    if (!b || b.disabled) return false;
    b.click();
    return true;
  };
  return true;)";

class UiJourneyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("HOME", home_.path().c_str(), 1);
        make_install_dir(install_.path(), service_binary());
        mark_demo_case_seeded();
    }
    // The journey starts from an empty workspace: the service's first start would otherwise
    // add the demo case beside the one the journey creates.
    void mark_demo_case_seeded() {
        std::ifstream shipped(fs::path(KESTROVA_DATA_DIR) / "default_settings.json");
        Json settings = Json::parse(shipped);
        settings["demo_case_seeded"] = true;
        const fs::path root = home_.path() / ".kestrova";
        fs::create_directories(root);
        fs::permissions(root, fs::perms::owner_all);
        std::ofstream(root / "settings.json") << settings.dump(2) << "\n";
    }
    void TearDown() override {
        for (pid_t pid : processes_running(install_.path() / "kestrova-sidecar"))
            end_process(pid);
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
            for (GList* t = tops; t; t = t->next) {
                if (GTK_IS_FILE_CHOOSER_DIALOG(t->data) &&
                    gtk_widget_get_visible(GTK_WIDGET(t->data)))
                    found = GTK_WIDGET(t->data);
            }
            g_list_free(tops);
            return found != nullptr;
        },
        10s);
    return found;
}

bool open_file_chooser_gone() {
    bool visible = false;
    GList* tops = gtk_window_list_toplevels();
    for (GList* t = tops; t; t = t->next)
        visible |=
            GTK_IS_FILE_CHOOSER_DIALOG(t->data) && gtk_widget_get_visible(GTK_WIDGET(t->data));
    g_list_free(tops);
    return !visible;
}

TEST_F(UiJourneyTest, ImportsPickedStatementsIntoANewCase) {
    if (!real_service_available()) GTEST_SKIP() << "the service is not built";
    if (!platform::EmbeddedAssets(generated::ui_assets(), {}).get_asset("/index.html"))
        GTEST_SKIP() << "the interface is not built (ui/dist is empty)";
    const fs::path model = files_ / "tiny-qwen2.gguf";
    ASSERT_EQ(run_tool((kBinDir / "kestrova-tiny-model").string() + " " + model.string() +
                       " > /dev/null"),
              0);
    ASSERT_EQ(run_tool((kBinDir / "statement-fixtures").string() + " --out " +
                       files_.path().string() + " two_lane_nl ruled_nl > /dev/null"),
              0);

    shell::ShellOptions o;
    o.assets = &generated::ui_assets();
    o.config_json = generated::app_config_json();
    o.service_dir = install_.path();
    o.preferred_port = 0;  // whatever else uses the usual port
    const fs::path out = fs::path(KESTROVA_TEST_OUTPUT);
    fs::create_directories(out);

    run_shell(o, [&](WebKitWebView* view) {
        // The first start greets once the page is revealed, which waits for the service's port
        // (the header's engine chip gives way to the model banner until a model is ready).
        ASSERT_TRUE(page_shows(view, "Get started →", 90s)) << text_of(view);
        auto port = page_eval(view, "return await window.__KESTROVA__.invoke('get_sidecar_port');");
        ASSERT_TRUE(port && port->is_number());
        auto secret =
            page_eval(view, "return await window.__KESTROVA__.invoke('get_sidecar_secret');");
        ASSERT_TRUE(secret && secret->is_string());
        httplib::Client service("127.0.0.1", port->get<int>());
        // The shell starts its service with a launch secret; every request must carry it.
        service.set_default_headers({{"X-Kestrova-Secret", secret->get<std::string>()}});
        service.set_read_timeout(60, 0);  // the model switch waits for the start-up download check
        auto selected = service.Post("/model/select-custom", Json{{"path", model.string()}}.dump(),
                                     "application/json");
        ASSERT_TRUE(selected) << httplib::to_string(selected.error());
        ASSERT_EQ(selected->status, 200) << selected->body;
        ASSERT_TRUE(wait_until(
            [&] {
                auto s = service.Get("/model/status");
                return s && Json::parse(s->body)["state"] == "ready";
            },
            60s));

        ASSERT_TRUE(page_eval(view, kPageHelpers));
        ASSERT_TRUE(pump_until(
            [&] { return *page_eval(view, "return __click('Get started →');") == true; }, 10s));
        ASSERT_TRUE(page_eval(view, R"(
            __fill('Case name', 'Falk household');
            __fill('Bank Name', 'Rabobank');
            return true;)"));
        ASSERT_TRUE(pump_until(
            [&] { return *page_eval(view, "return __click('Create Profile');") == true; }, 5s));
        ASSERT_TRUE(page_shows(view, "Drop statements here", 30s)) << text_of(view);

        // One statement per pick, as a user picks them in the native dialog.
        for (const char* name : {"two_lane_nl.pdf", "ruled_nl.pdf"}) {
            page_eval(view,
                      "document.querySelector('[data-testid=drop-zone]').click(); return true;");
            GtkWidget* chooser = open_file_chooser();
            ASSERT_TRUE(chooser);
            gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(chooser), (files_ / name).c_str());
            pump_for(300ms);
            gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
            ASSERT_TRUE(pump_until([&] { return open_file_chooser_gone(); }, 10s));
        }

        // The ING statement is not the Rabobank card's: the page asks, and the user keeps it in
        // this case's account.
        ASSERT_TRUE(pump_until(
            [&] {
                page_eval(view, "__click('Save it there anyway'); return true;");
                auto n = page_eval(
                    view,
                    "return document.querySelectorAll('.queue-row[data-status=done]').length;");
                return n && *n == 2;
            },
            60s))
            << text_of(view);
        const std::string imported = text_of(view);
        EXPECT_NE(imported.find("Jan 24 · 9 transactions"), std::string::npos) << imported;
        EXPECT_NE(imported.find("Feb 24 · "), std::string::npos) << imported;

        ASSERT_TRUE(pump_until(
            [&] { return *page_eval(view, "return __click('Save & View');") == true; }, 5s));
        ASSERT_TRUE(pump_until(
            [&] {
                auto p = page_eval(view, "return location.pathname;");
                return p && *p == "/statements";
            },
            20s));
        auto listed = service.Get("/workspace/entities");
        ASSERT_TRUE(listed && listed->status == 200);
        const Json entities = Json::parse(listed->body)["entities"];
        ASSERT_EQ(entities.size(), 1u) << listed->body;
        EXPECT_EQ(entities[0]["holderName"], "Falk household");
        EXPECT_EQ(entities[0]["statementCount"], 2);

        page_eval(view, "history.back(); return true;");
        ASSERT_TRUE(page_shows(view, "statements ready to analyse", 20s)) << text_of(view);
        pump_for(500ms);
        EXPECT_TRUE(snapshot_png(view, out / "ui-home-imported.png"));
    });
}

}  // namespace
}  // namespace kestrova::test
