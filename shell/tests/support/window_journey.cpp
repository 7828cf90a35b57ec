/*
 * Walks the real window through a user's journey: the fixture prepares a private home and
 * installation, and the helpers then read and operate the page through page_eval. Clicking,
 * filling and navigating rely on functions that kPageHelpers puts on the page's window object, so
 * that script has to run first; start_first_case does this and also brings the model to ready over
 * HTTP. Page waits keep the GTK loop turning, whereas the wait for the model only polls the
 * service.
 */
#include "support/window_journey.h"

#include <cstdlib>
#include <fstream>

#include "platform/assets.h"
#include "support/window_harness.h"

namespace kestrova::test {

namespace {

constexpr const char* kOutsideEndpoints[] = {
    "KESTROVA_COMMUNITY_API",    "KESTROVA_FETCH_PROFILES_API", "KESTROVA_PROFILE_API",
    "KESTROVA_RULES_API",        "KESTROVA_SUPPORT_API",        "KESTROVA_UPDATE_META_API",
    "KESTROVA_MODEL_MIRROR_URL", "KESTROVA_MODEL_HUB_URL",
};
// A loopback address, so whatever is sent to these endpoints stays on this machine.
constexpr const char* kClosedPort = "http://127.0.0.1:9";

// The command goes through the system shell, so paths and names in it must not need quoting. Only
// standard output is dropped; errors of the tool still show in the test's output.
bool run_tool(const std::string& command) {
    return std::system((command + " > /dev/null").c_str()) == 0;
}

}  // namespace

fs::path real_bin_dir() {
    return fs::path(KESTROVA_REAL_SIDECAR).parent_path();
}

// setenv reaches this process and those it starts afterwards, so call this before the window
// starts its service.
void close_outside_peers() {
    for (const char* name : kOutsideEndpoints)
        setenv(name, kClosedPort, 1);
}

void reopen_outside_peers() {
    for (const char* name : kOutsideEndpoints)
        unsetenv(name);
}

void RealWindowTest::SetUp() {
    // A skip returns from SetUp before HOME or the folder is touched, but TearDown still runs and
    // must cope with an empty install folder.
    if (!real_service_available()) GTEST_SKIP() << "the service is not built";
    if (!platform::EmbeddedAssets(generated::ui_assets(), {}).get_asset("/index.html"))
        GTEST_SKIP() << "the interface is not built (ui/dist is empty)";
    setenv("HOME", home_.path().c_str(), 1);
    make_install_dir(install_.path(), service_binary());
}

void RealWindowTest::TearDown() {
    // Ends a service that outlived its window. The install folder is private to this test, so the
    // exact path match leaves the services of other runs alone.
    for (pid_t pid : processes_running(install_.path() / "kestrova-sidecar"))
        end_process(pid);
    reopen_outside_peers();
}

// Starts from the shipped defaults and changes one flag, so the other settings keep their shipped
// values. It writes below the private home, so it belongs after SetUp and before the window
// starts.
void RealWindowTest::start_without_demo_case() {
    std::ifstream shipped(fs::path(KESTROVA_DATA_DIR) / "default_settings.json");
    Json settings = Json::parse(shipped);
    settings["demo_case_seeded"] = true;
    const fs::path root = home_.path() / ".kestrova";
    fs::create_directories(root);
    // Sets the mode to exactly 0700, whatever the umask left.
    fs::permissions(root, fs::perms::owner_all);
    std::ofstream(root / "settings.json") << settings.dump(2) << "\n";
}

shell::ShellOptions RealWindowTest::shell_options() const {
    shell::ShellOptions o;
    o.assets = &generated::ui_assets();
    o.config_json = generated::app_config_json();
    o.service_dir = install_.path();
    o.preferred_port = 0;  // whatever else uses the usual port
    return o;
}

// An empty path means the tool failed, so callers check for that before using the model.
fs::path RealWindowTest::make_tiny_model() {
    const fs::path model = files_ / "tiny-qwen2.gguf";
    return run_tool((real_bin_dir() / "kestrova-tiny-model").string() + " " + model.string())
               ? model
               : fs::path();
}

bool RealWindowTest::make_statements(const std::vector<std::string>& names) {
    std::string command =
        (real_bin_dir() / "statement-fixtures").string() + " --out " + files_.path().string();
    for (const auto& name : names)
        command += " " + name;
    return run_tool(command);
}

// __setValue calls the prototype's value setter, going past any setter a UI library put on the
// element itself, then sends a bubbling input event so listeners further up notice. __fill ignores
// the required mark: "Name *" matches "Name". __click returns false for a missing or disabled
// button, which lets click() retry. pushState fires no popstate, so __go sends one. __errors
// gathers uncaught errors, rejections and console errors. A page reload drops all of this; the
// final true tells page_true that the script ran to its end.
const char* const kPageHelpers = R"(
  const setValue = (input, value) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, value);
    input.dispatchEvent(new Event('input', {bubbles: true}));
  };
  window.__setValue = setValue;
  window.__fill = (label, value) => {
    const field = [...document.querySelectorAll('label')].find((l) => l.textContent.replace('*', '').trim() === label);
    const input = field ? document.getElementById(field.htmlFor) : document.querySelector(`input[aria-label="${label}"]`);
    setValue(input, value);
  };
  window.__click = (text, within) => {
    const root = within ? document.querySelector(within) : document;
    if (!root) return false;
    const b = [...root.querySelectorAll('button')].find((x) => x.textContent.trim() === text);
    if (!b || b.disabled) return false;
    b.click();
    return true;
  };
  window.__go = (path) => {
    history.pushState({}, '', path);
    dispatchEvent(new PopStateEvent('popstate'));
  };
  window.__errors = [];
  addEventListener('error', (e) => __errors.push(String(e.message)));
  addEventListener('unhandledrejection', (e) => __errors.push(String(e.reason)));
  const error = console.error.bind(console);
  console.error = (...args) => { __errors.push(args.map(String).join(' ')); error(...args); };
  return true;)";

std::string text_of(WebKitWebView* view) {
    auto t = page_eval(view, "return document.body.innerText;");
    return t && t->is_string() ? t->get<std::string>() : std::string();
}

// Each round is a page_eval with its own 20 s limit, so an unresponsive page can stretch the wait
// beyond limit.
bool page_shows(WebKitWebView* view, const std::string& needle, std::chrono::milliseconds limit) {
    return pump_until([&] { return text_of(view).find(needle) != std::string::npos; }, limit);
}

// Only the JSON value true counts; a number, a string, a script that threw and a time-out all give
// false.
bool page_true(WebKitWebView* view, const std::string& script) {
    auto r = page_eval(view, script);
    return r && *r == true;
}

bool page_has(WebKitWebView* view, const std::string& selector, std::chrono::milliseconds limit) {
    // Dumping the selector as JSON yields a quoted and escaped script literal: a[x="y"] becomes
    // "a[x=\"y\"]". The other helpers pass their text the same way.
    const std::string call =
        "return document.querySelector(" + Json(selector).dump() + ") !== null;";
    return pump_until([&] { return page_true(view, call); }, limit);
}

// Waits up to 30 s for text that is not empty. A missing element and an empty one look alike, both
// ending in an empty string.
std::string text_at(WebKitWebView* view, const std::string& selector) {
    const std::string call = "const e = document.querySelector(" + Json(selector).dump() +
                             "); return e ? e.textContent : '';";
    std::string found;
    pump_until(
        [&] {
            auto t = page_eval(view, call);
            found = t && t->is_string() ? t->get<std::string>() : std::string();
            return !found.empty();
        },
        30s);
    return found;
}

// -1 stands for a failed script, so it is not mistaken for a page with no match.
int count_of(WebKitWebView* view, const std::string& selector) {
    auto n =
        page_eval(view, "return document.querySelectorAll(" + Json(selector).dump() + ").length;");
    return n && n->is_number() ? n->get<int>() : -1;
}

// Retries until the button exists and is enabled, and stops at the first success, so it clicks
// once. The text must equal the button's whole trimmed text; an empty within searches the whole
// document.
bool click(WebKitWebView* view, const std::string& text, const std::string& within,
           std::chrono::milliseconds limit) {
    const std::string call = "return __click(" + Json(text).dump() + ", " +
                             (within.empty() ? std::string("null") : Json(within).dump()) + ");";
    return pump_until([&] { return page_true(view, call); }, limit);
}

// Returns once the event is sent; waiting for the new view is left to the caller.
void go_to(WebKitWebView* view, const std::string& path) {
    page_eval(view, "__go(" + Json(path).dump() + "); return true;");
}

GtkFileChooser* open_file_chooser(std::chrono::milliseconds limit) {
    GtkWidget* found = nullptr;
    pump_until(
        [&] {
            GList* tops = gtk_window_list_toplevels();
            for (GList* t = tops; t; t = t->next) {
                if (GTK_IS_FILE_CHOOSER_DIALOG(t->data) &&
                    gtk_widget_get_visible(GTK_WIDGET(t->data)))
                    found = GTK_WIDGET(t->data);
            }
            // Only the list is ours to free; the windows in it belong to GTK.
            g_list_free(tops);
            return found != nullptr;
        },
        limit);
    return found ? GTK_FILE_CHOOSER(found) : nullptr;
}

bool file_chooser_gone() {
    bool visible = false;
    GList* tops = gtk_window_list_toplevels();
    for (GList* t = tops; t; t = t->next)
        visible |=
            GTK_IS_FILE_CHOOSER_DIALOG(t->data) && gtk_widget_get_visible(GTK_WIDGET(t->data));
    g_list_free(tops);
    return !visible;
}

void answer_chooser(GtkFileChooser* chooser, const fs::path& file, bool save) {
    // A file to save may not exist yet, so it is given as folder and name; one to open is selected
    // by its full path.
    if (save) {
        gtk_file_chooser_set_current_folder(chooser, file.parent_path().c_str());
        gtk_file_chooser_set_current_name(chooser, file.filename().c_str());
    } else {
        gtk_file_chooser_select_filename(chooser, file.c_str());
    }
    // The chooser loads its folder through the main loop, so the selection needs some time there
    // before the dialog is accepted.
    pump_for(300ms);
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
}

::testing::AssertionResult pick_on_card(WebKitWebView* view, int card, const fs::path& file) {
    // card counts from 0 in document order. A card that is missing or has no drop zone makes the
    // script return false.
    const bool clicked = page_true(
        view, "const c = document.querySelectorAll('[data-account-id]')[" + std::to_string(card) +
                  "]; const z = c?.querySelector('[data-testid=drop-zone]');"
                  " if (!z) return false; z.click(); return true;");
    if (!clicked) return ::testing::AssertionFailure() << "no drop zone on card " << card;
    GtkFileChooser* chooser = open_file_chooser();
    if (!chooser) return ::testing::AssertionFailure() << "no file dialog for " << file;
    answer_chooser(chooser, file, false);
    if (!pump_until([] { return file_chooser_gone(); }, 10s))
        return ::testing::AssertionFailure() << "the file dialog stayed open for " << file;
    return ::testing::AssertionSuccess();
}

std::unique_ptr<httplib::Client> window_service(WebKitWebView* view) {
    // The page is asked for the port because the shell options prefer none, and so the client
    // reaches the same service as the window.
    auto port = page_eval(view, "return await window.__KESTROVA__.invoke('get_sidecar_port');");
    auto secret = page_eval(view, "return await window.__KESTROVA__.invoke('get_sidecar_secret');");
    if (!port || !port->is_number() || !secret || !secret->is_string()) return nullptr;
    auto client = std::make_unique<httplib::Client>("127.0.0.1", port->get<int>());
    // The shell starts its service with a launch secret; every request must carry it.
    client->set_default_headers({{"X-Kestrova-Secret", secret->get<std::string>()}});
    // A model switch waits for the start-up download check; a report is written in one reply.
    client->set_read_timeout(120, 0);
    return client;
}

::testing::AssertionResult use_model(httplib::Client& service, const fs::path& model) {
    auto selected = service.Post("/model/select-custom", Json{{"path", model.string()}}.dump(),
                                 "application/json");
    if (!selected)
        return ::testing::AssertionFailure()
               << "select-custom: " << httplib::to_string(selected.error());
    if (selected->status != 200)
        return ::testing::AssertionFailure()
               << "select-custom " << selected->status << ": " << selected->body;
    // The window's main loop stands still during this wait; the service is a separate process and
    // goes on loading.
    const bool ready = wait_until(
        [&] {
            auto s = service.Get("/model/status");
            if (!s) return false;
            // A reply that is not valid JSON parses to a discarded value instead of throwing, and
            // so counts as not ready yet.
            const Json status = Json::parse(s->body, nullptr, false);
            return status.is_object() && status.value("state", "") == "ready";
        },
        60s);
    if (!ready) return ::testing::AssertionFailure() << "the model did not become ready";
    return ::testing::AssertionSuccess();
}

Screenshots::Screenshots(fs::path dir, bool numbered) : dir_(std::move(dir)), numbered_(numbered) {
    // Uses the member, since the parameter has already been moved from.
    fs::create_directories(dir_);
}

namespace {

bool fill(WebKitWebView* view, const Fields& fields) {
    std::string script;
    // All fields go in one script. An unknown label finds no input and throws, which makes the
    // result false and leaves the fields before it filled.
    for (const auto& [label, value] : fields)
        script += "__fill(" + Json(label).dump() + ", " + Json(value).dump() + ");\n";
    return page_true(view, script + "return true;");
}

}  // namespace

::testing::AssertionResult start_first_case(WebKitWebView* view, const fs::path& model,
                                            const Fields& fields,
                                            std::unique_ptr<httplib::Client>& service,
                                            const std::function<void()>& on_form) {
    // The greeting waits for the service's port (the header's engine chip gives way to the
    // model banner until a model is ready).
    if (!page_shows(view, "Get started →", 90s))
        return ::testing::AssertionFailure() << "no greeting:\n" << text_of(view);
    // The client is handed to the caller here, so it may be set even when a later step fails.
    service = window_service(view);
    if (!service) return ::testing::AssertionFailure() << "the page knows no service";
    if (auto ready = use_model(*service, model); !ready) return ready;
    // Must come before the first click, which calls __click in the page.
    if (!page_true(view, kPageHelpers))
        return ::testing::AssertionFailure() << "the page helpers did not load";
    if (!click(view, "Get started →")) return ::testing::AssertionFailure() << "no Get started";
    // At this point the form has been asked for and nothing is filled in yet, so on_form can look
    // at its initial state.
    if (on_form) on_form();
    if (!fill(view, fields) || !click(view, "Create Profile"))
        return ::testing::AssertionFailure() << "the new-case form:\n" << text_of(view);
    if (!page_shows(view, "Drop statements here", 30s))
        return ::testing::AssertionFailure() << "no account card:\n" << text_of(view);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult add_account(WebKitWebView* view, const Fields& fields) {
    // Counted before the click, so success means exactly one card more than there was. The last
    // click is limited to the form, away from any other button named "Add".
    const int cards = count_of(view, "[data-account-id]");
    if (!click(view, "Add another bank") || !fill(view, fields) ||
        !click(view, "Add", "form[aria-label='Link another account']"))
        return ::testing::AssertionFailure() << "the account tile:\n" << text_of(view);
    if (!pump_until([&] { return count_of(view, "[data-account-id]") == cards + 1; }, 10s))
        return ::testing::AssertionFailure() << "no new card:\n" << text_of(view);
    return ::testing::AssertionSuccess();
}

void fit_window(WebKitWebView* view) {
    gtk_window_resize(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view))), 1280, 720);
}

void Screenshots::take(WebKitWebView* view, const std::string& name) {
    // The fixed size makes pictures comparable between runs. Resizing takes effect through the
    // main loop, hence the pause before the snapshot.
    fit_window(view);
    pump_for(600ms);
    std::string file = name + ".png";
    if (numbered_) {
        ++step_;
        // The third picture named "form" becomes "03-form.png" and the tenth "10-form.png", so the
        // files sort in the order taken.
        file = (step_ < 10 ? "0" : "") + std::to_string(step_) + "-" + file;
    }
    // A failed picture marks the test as failed but lets the journey go on.
    EXPECT_TRUE(snapshot_png(view, dir_ / file)) << name;
}

}  // namespace kestrova::test
