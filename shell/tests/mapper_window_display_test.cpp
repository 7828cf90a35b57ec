// The mapper in the real window: a statement that no strategy verifies is imported through the
// native file dialog, offered for mapping, and the mapper's word boxes lie over the text of the
// page picture before any alignment. The first step is kept as a 1280 x 720 screenshot.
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

// The service's outside peers, sent to a loopback port where nothing listens: the journey
// shows that the demo needs none of them.
constexpr const char* kOutsideEndpoints[] = {
    "KESTROVA_COMMUNITY_API",    "KESTROVA_FETCH_PROFILES_API", "KESTROVA_PROFILE_API",
    "KESTROVA_RULES_API",        "KESTROVA_SUPPORT_API",        "KESTROVA_UPDATE_META_API",
    "KESTROVA_MODEL_MIRROR_URL", "KESTROVA_MODEL_HUB_URL",
};
constexpr const char* kClosedPort = "http://127.0.0.1:9";

class MapperWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("HOME", home_.path().c_str(), 1);
        for (const char* name : kOutsideEndpoints)
            setenv(name, kClosedPort, 1);
        make_install_dir(install_.path(), service_binary());
        mark_demo_case_seeded();
    }
    // An empty workspace: the service's first start would otherwise add the demo case.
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

// Sets a field the way typing does, and clicks a button by its text.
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

// The share of the page picture's dark pixels that lie inside the word boxes as drawn.
constexpr const char* kInkInBoxes = R"(
  const el = document.querySelector('[data-testid=mapper-page-1]');
  const img = el.querySelector('img');
  await img.decode();
  const canvas = document.createElement('canvas');
  canvas.width = img.naturalWidth;
  canvas.height = img.naturalHeight;
  const ctx = canvas.getContext('2d');
  ctx.drawImage(img, 0, 0);
  const { data } = ctx.getImageData(0, 0, canvas.width, canvas.height);
  const scale = img.naturalWidth / el.clientWidth;
  const inBox = new Uint8Array(canvas.width * canvas.height);
  for (const b of el.querySelectorAll('.word-box')) {
    const x0 = Math.max(0, Math.floor(b.offsetLeft * scale));
    const y0 = Math.max(0, Math.floor(b.offsetTop * scale));
    const x1 = Math.min(canvas.width, Math.ceil((b.offsetLeft + b.offsetWidth) * scale));
    const y1 = Math.min(canvas.height, Math.ceil((b.offsetTop + b.offsetHeight) * scale));
    for (let y = y0; y < y1; y++) inBox.fill(1, y * canvas.width + x0, y * canvas.width + x1);
  }
  let ink = 0, inside = 0;
  for (let i = 0; i < inBox.length; i++) {
    const o = i * 4;
    if (data[o] + data[o + 1] + data[o + 2] > 3 * 128) continue;
    ink++;
    inside += inBox[i];
  }
  return { ink, share: inside / ink };)";

TEST_F(MapperWindowTest, WordBoxesLieOverThePagePicture) {
    if (!real_service_available()) GTEST_SKIP() << "the service is not built";
    if (!platform::EmbeddedAssets(generated::ui_assets(), {}).get_asset("/index.html"))
        GTEST_SKIP() << "the interface is not built (ui/dist is empty)";
    const fs::path model = files_ / "tiny-qwen2.gguf";
    ASSERT_EQ(std::system(((kBinDir / "kestrova-tiny-model").string() + " " + model.string() +
                           " > /dev/null")
                              .c_str()),
              0);
    ASSERT_EQ(std::system(((kBinDir / "statement-fixtures").string() + " --out " +
                           files_.path().string() + " cf_year_end_unprinted > /dev/null")
                              .c_str()),
              0);

    shell::ShellOptions o;
    o.assets = &generated::ui_assets();
    o.config_json = generated::app_config_json();
    o.service_dir = install_.path();
    o.preferred_port = 0;  // whatever else uses the usual port
    const fs::path out = fs::path(KESTROVA_TEST_OUTPUT);
    fs::create_directories(out);

    run_shell(o, [&](WebKitWebView* view) {
        gtk_window_resize(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view))), 1280, 720);
        ASSERT_TRUE(page_shows(view, "Get started →", 90s)) << text_of(view);
        auto port = page_eval(view, "return await window.__KESTROVA__.invoke('get_sidecar_port');");
        auto secret =
            page_eval(view, "return await window.__KESTROVA__.invoke('get_sidecar_secret');");
        ASSERT_TRUE(port && port->is_number() && secret && secret->is_string());
        httplib::Client service("127.0.0.1", port->get<int>());
        service.set_default_headers({{"X-Kestrova-Secret", secret->get<std::string>()}});
        service.set_read_timeout(60, 0);
        auto selected = service.Post("/model/select-custom", Json{{"path", model.string()}}.dump(),
                                     "application/json");
        ASSERT_TRUE(selected && selected->status == 200);
        ASSERT_TRUE(wait_until(
            [&] {
                auto s = service.Get("/model/status");
                return s && Json::parse(s->body)["state"] == "ready";
            },
            60s));

        ASSERT_TRUE(page_eval(view, kPageHelpers));
        ASSERT_TRUE(
            pump_until([&] { return click(view, "return __click('Get started →');"); }, 10s));
        ASSERT_TRUE(page_eval(view, R"(
            __fill('Case name', 'Zazad household');
            __fill('Bank Name', 'Demo Bank N.V.');
            return true;)"));
        ASSERT_TRUE(
            pump_until([&] { return click(view, "return __click('Create Profile');"); }, 5s));
        ASSERT_TRUE(page_shows(view, "Drop statements here", 30s)) << text_of(view);

        page_eval(view, "document.querySelector('[data-testid=drop-zone]').click(); return true;");
        GtkWidget* chooser = open_file_chooser();
        ASSERT_TRUE(chooser);
        gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(chooser),
                                         (files_ / "cf_year_end_unprinted.pdf").c_str());
        pump_for(300ms);
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);

        // Two reads of a statement that no strategy verifies, each within the service's budget.
        ASSERT_TRUE(pump_until([&] { return click(view, "return __click('MAP');"); }, 240s))
            << text_of(view);
        ASSERT_TRUE(page_shows(view, "CENTER THIS BOX", 30s)) << text_of(view);
        pump_for(600ms);
        const auto ink = page_eval(view, kInkInBoxes);
        ASSERT_TRUE(ink && ink->is_object());
        EXPECT_GT((*ink)["ink"].get<double>(), 1000);
        // The text's dark pixels lie in the boxes (table rules and letterhead marks aside).
        EXPECT_GT((*ink)["share"].get<double>(), 0.85) << ink->dump();
        EXPECT_TRUE(snapshot_png(view, out / "mapper-window-align.png"));
    });
}

}  // namespace
}  // namespace kestrova::test
