// The real shell in this process, on a virtual display: the embedded interface, the bridge, the
// service start as the page sees it, the native dialogs.
#include <cairo.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "lib/app.h"
#include "platform/assets.h"
#include "support/test_util.h"
#include "support/window_harness.h"

namespace kestrova::test {
namespace {

using namespace std::chrono_literals;

// Share of pixels that differ between two images of the same size (1 when the sizes differ).
double pixel_difference(const fs::path& a, const fs::path& b) {
    // Cairo hands back a surface object even when a file can't be read, with the failure kept in
    // its status. That is why the status is tested below and why both surfaces are destroyed on
    // every path.
    cairo_surface_t* x = cairo_image_surface_create_from_png(a.c_str());
    cairo_surface_t* y = cairo_image_surface_create_from_png(b.c_str());
    // Stays 1 unless both images load and have the same size, so a pair that can't be compared
    // counts as wholly different.
    double share = 1;
    const int w = cairo_image_surface_get_width(x), h = cairo_image_surface_get_height(x);
    if (cairo_surface_status(x) == CAIRO_STATUS_SUCCESS &&
        cairo_surface_status(y) == CAIRO_STATUS_SUCCESS && w == cairo_image_surface_get_width(y) &&
        h == cairo_image_surface_get_height(y) && w > 0 && h > 0) {
        size_t differing = 0;
        for (int row = 0; row < h; ++row) {
            const auto at = static_cast<ptrdiff_t>(row);
            // Rows start a stride apart, which may be more than the width in pixels. Each pixel is
            // read as one 32-bit word, so a change in a single channel marks it as differing.
            auto* p = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(x) +
                                                        at * cairo_image_surface_get_stride(x));
            auto* q = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(y) +
                                                        at * cairo_image_surface_get_stride(y));
            for (int col = 0; col < w; ++col)
                differing += p[col] != q[col];
        }
        // For example, 200 differing pixels in a 100 by 100 image give 0.02. The width is widened
        // to double first, so the product can't overflow an int.
        share = static_cast<double>(differing) / (static_cast<double>(w) * h);
    }
    cairo_surface_destroy(x);
    cairo_surface_destroy(y);
    return share;
}

// Looks for index.html among the embedded assets. Tests that need the real page skip themselves,
// or leave out some checks, when this is false.
bool interface_built() {
    return platform::EmbeddedAssets(generated::ui_assets(), {})
        .get_asset("/index.html")
        .has_value();
}

// Matched as an exact substring of the page's text: its appearance marks the splash, its
// disappearance the end of it. A change of wording in the interface has to be repeated here.
constexpr const char* kSplashLine = "Starting secure local engine...";

// Gives each test its own home and install directory, so page storage and service processes of one
// test are not found by the next. A test takes options(), adjusts them if needed and passes them
// to run_shell with a lambda that drives the page.
class WindowTest : public ::testing::Test {
  protected:
    // HOME has to point at the temporary directory before run_shell, because the shell keeps its
    // data below it; PageStorageSurvivesARestart looks for .kestrova/webview there.
    void SetUp() override {
        setenv("HOME", home_.path().c_str(), 1);
        make_install_dir(install_.path(), service_binary());
    }
    // Runs after a failed assertion too, and before the TempDir members are destroyed, so the
    // install path by which the processes are found still exists.
    void TearDown() override {
        // The shell leaves its service running by design; the test ends the one it caused.
        for (pid_t pid : processes_running(install_.path() / "kestrova-sidecar"))
            end_process(pid);
    }
    // With with_service false the service binary is deleted from the install directory first,
    // which leads the shell to report sidecar-error instead of sidecar-ready.
    shell::ShellOptions options(bool with_service = true) {
        if (!with_service) fs::remove(install_.path() / "kestrova-sidecar");
        shell::ShellOptions o;
        o.assets = &generated::ui_assets();
        o.config_json = generated::app_config_json();
        o.service_dir = install_.path();
        // A port of the system's choosing, so no other program's use of the usual one matters.
        o.preferred_port = 0;
        return o;
    }
    // Waits for one of the two start events; returns {"event": name, "payload": value}.
    static std::optional<Json> start_event(WebKitWebView* view) {
        // Whichever event comes first settles the promise; a later resolve has no effect.
        // Listening after the service has started works as well, since the bridge repeats the
        // start to late listeners. The 60 s leave room for a slow service start.
        return page_eval(view, R"(
            return await new Promise((resolve) => {
              const b = window.__KESTROVA__;
              b.listen('sidecar-ready', (p) => resolve({event: 'sidecar-ready', payload: p}));
              b.listen('sidecar-error', (p) => resolve({event: 'sidecar-error', payload: p}));
            });)",
                         60s);
    }

    TempDir home_;
    TempDir install_;
};

// Fetches the index page and a path that has no asset of its own, then compares their bodies and
// policies: routes handled inside the page must load the same document under the same policy.
TEST_F(WindowTest, ServesTheEmbeddedInterfaceWithItsPolicy) {
    if (!interface_built()) GTEST_SKIP() << "the interface is not built (ui/dist is empty)";
    run_shell(options(), [](WebKitWebView* view) {
        auto page = page_eval(view, R"(
            const index = await fetch('/index.html');
            const deep = await fetch('/statements/abc');
            return {href: location.href, title: document.title,
                    csp: index.headers.get('content-security-policy'),
                    deepCsp: deep.headers.get('content-security-policy'),
                    same: (await index.text()) === (await deep.text())};)");
        // An ASSERT in this lambda leaves the lambda only, so statements after a run_shell call
        // still run when one fails.
        ASSERT_TRUE(page);
        // The interface's router may already have replaced /index.html with its home path.
        const std::string href =
            (*page)["href"].is_string() ? (*page)["href"].get<std::string>() : "";
        EXPECT_TRUE(href == "kestrova://localhost/index.html" || href == "kestrova://localhost/")
            << href;
        EXPECT_EQ((*page)["title"], "Kestrova");
        // A missing header arrives as null. Turning it into an empty string makes the expectations
        // below fail with a message rather than get() throwing.
        const std::string csp = (*page)["csp"].is_string() ? (*page)["csp"].get<std::string>() : "";
        // The order of directives is part of this check. connect-src leaves the port open because
        // the service's port is known only at run time.
        EXPECT_TRUE(csp.starts_with("default-src 'self'; connect-src 'self' http://127.0.0.1:*"))
            << csp;
        // Scripts only from the application itself and the inline ones it hashed: no other
        // inline script runs.
        EXPECT_NE(csp.find("script-src 'self' 'sha256-"), std::string::npos) << csp;
        // Cuts out the script-src directive up to its semicolon, so that 'unsafe-inline' in
        // another directive, such as one for styles, doesn't fail the check.
        const std::string scripts = csp.substr(csp.find("script-src"));
        EXPECT_EQ(scripts.substr(0, scripts.find(';')).find("unsafe-inline"), std::string::npos)
            << csp;
        EXPECT_EQ((*page)["deepCsp"], (*page)["csp"]);
        EXPECT_EQ((*page)["same"], true) << "an unknown path answers index.html";

        // The policy holds: nothing outside the allowed sources is even requested.
        auto blocked = page_eval(view, R"(
            const seen = new Promise((r) => document.addEventListener('securitypolicyviolation',
                (e) => r(e.blockedURI), {once: true}));
            fetch('https://example.invalid/x').catch(() => {});
            return await seen;)");
        // The value comes from the browser's violation event, not from the failed fetch. A name
        // under .invalid never resolves, so the fetch would fail without a policy too and prove
        // nothing.
        ASSERT_TRUE(blocked);
        EXPECT_EQ(*blocked, "https://example.invalid/x");
    });
}

TEST_F(WindowTest, BridgeOffersOnlyTheInterfacesCommands) {
    run_shell(options(), [](WebKitWebView* view) {
        // The fail helper turns a promise into text: the error message on rejection, or 'resolved'
        // if the command worked, which then fails the comparison. The field named replaced is true
        // when the assignment did not replace the bridge; the try is there because assigning to a
        // read-only property throws in strict code.
        auto r = page_eval(view, R"(
            const b = window.__KESTROVA__;
            const fail = (p) => p.then(() => 'resolved', (e) => e instanceof Error ? e.message : 'not an Error');
            return {
              inShell: typeof b.invoke === 'function' && Object.isFrozen(b),
              shellVersion: await b.invoke('get_app_version'),
              appVersion: await b.invoke('plugin:app|version'),
              unknown: await fail(b.invoke('no_such_command')),
              readFile: await fail(b.invoke('plugin:fs|read_file', {path: '/etc/passwd'})),
              spawn: await fail(b.invoke('plugin:shell|spawn', {program: 'sh'})),
              replaced: (() => { try { window.__KESTROVA__ = {}; } catch (e) {} return window.__KESTROVA__ === b; })(),
            };)");
        ASSERT_TRUE(r);
        EXPECT_EQ((*r)["inShell"], true);
        // The two version commands answer with different numbers, so one can't stand in for the
        // other and each expectation is updated on its own.
        EXPECT_EQ((*r)["shellVersion"], "0.1.0");
        EXPECT_EQ((*r)["appVersion"], "0.3.85");
        // The refusal repeats the whole command name, including the part after the bar, and says
        // nothing of the arguments.
        EXPECT_EQ((*r)["unknown"], "Unknown command: no_such_command");
        EXPECT_EQ((*r)["readFile"], "Unknown command: plugin:fs|read_file");
        EXPECT_EQ((*r)["spawn"], "Unknown command: plugin:shell|spawn");
        EXPECT_EQ((*r)["replaced"], true);
    });
}

TEST_F(WindowTest, PageLearnsThePortAndReachesTheService) {
    run_shell(options(), [](WebKitWebView* view) {
        auto event = start_event(view);
        ASSERT_TRUE(event);
        // On failure the dump shows the sidecar-error payload, which names the cause.
        ASSERT_EQ((*event)["event"], "sidecar-ready") << event->dump();
        // Asks /health three times: with the secret, without it, and with an 'x' put in front of
        // it. The last step listens again after the start event has passed, and would hang until
        // page_eval gives up if the bridge did not repeat it.
        auto r = page_eval(view, R"(
            const b = window.__KESTROVA__;
            const port = await b.invoke('get_sidecar_port');
            const secret = await b.invoke('get_sidecar_secret');
            const url = 'http://127.0.0.1:' + port + '/health';
            const health = await (await fetch(url, {headers: {'X-Kestrova-Secret': secret}})).json();
            const without = (await fetch(url)).status;
            const guessed = (await fetch(url, {headers: {'X-Kestrova-Secret': 'x' + secret}})).status;
            // A listener that comes late still hears the start once.
            const late = await new Promise((r) => b.listen('sidecar-ready', r));
            return {port, status: health.status, late, secret, without, guessed};)");
        ASSERT_TRUE(r);
        // The port from the command, the event's payload and the repeated event must be one and
        // the same number.
        EXPECT_EQ((*r)["port"], (*event)["payload"]);
        EXPECT_EQ((*r)["late"], (*event)["payload"]);
        EXPECT_EQ((*r)["status"], "ok");
        // The service this shell started answers only the page that holds its launch secret.
        ASSERT_TRUE((*r)["secret"].is_string());
        EXPECT_EQ((*r)["secret"].get<std::string>().size(), 64u);
        // The two refusals are expected only of the real service; the checks above hold for
        // whichever binary service_binary() supplies.
        if (real_service_available()) {
            EXPECT_EQ((*r)["without"], 401);
            EXPECT_EQ((*r)["guessed"], 401);
        }
    });
}

TEST_F(WindowTest, ServiceGetsAnotherPortWhenThePreferredOneIsTaken) {
    // Port 0 lets the system choose a free port. The socket stays open until run_shell has
    // returned, so the port is occupied during the whole start.
    const int held = listen_on(0);
    ASSERT_GE(held, 0);
    const uint16_t taken = port_of(held);
    shell::ShellOptions o = options();
    // Replaces the 0 set by options(), which would have let the system choose and never met the
    // conflict.
    o.preferred_port = taken;
    run_shell(o, [taken](WebKitWebView* view) {
        auto event = start_event(view);
        ASSERT_TRUE(event);
        ASSERT_EQ((*event)["event"], "sidecar-ready") << event->dump();
        EXPECT_NE((*event)["payload"], taken);
        // A different number alone would not show that the service moved there, so the page also
        // has to reach /health on the reported port.
        auto r = page_eval(view, R"(
            const port = await window.__KESTROVA__.invoke('get_sidecar_port');
            const secret = await window.__KESTROVA__.invoke('get_sidecar_secret');
            const reply = await fetch('http://127.0.0.1:' + port + '/health',
                                      {headers: {'X-Kestrova-Secret': secret}});
            return (await reply.json()).status;)");
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, "ok");
    });
    close(held);
}

TEST_F(WindowTest, MissingServiceIsReportedToThePage) {
    run_shell(options(false), [](WebKitWebView* view) {
        auto event = start_event(view);
        ASSERT_TRUE(event);
        EXPECT_EQ((*event)["event"], "sidecar-error");
        // An error event carries its message as text, where the ready event carries the port
        // number.
        const std::string message = (*event)["payload"].get<std::string>();
        EXPECT_TRUE(message.starts_with("Sidecar not found: ")) << message;
        auto port = page_eval(view, "return await window.__KESTROVA__.invoke('get_sidecar_port');");
        ASSERT_TRUE(port);
        // Without a service the command still resolves, with null, rather than rejecting.
        EXPECT_TRUE(port->is_null());
        if (interface_built()) {
            // The page says so instead of waiting for ever.
            EXPECT_TRUE(pump_until(
                [&] {
                    // The evaluation is repeated because the page shows the message some time
                    // after the event. A round that yields no string counts as not yet.
                    auto t = page_eval(view, "return document.body.innerText;");
                    return t && t->is_string() &&
                           t->get<std::string>().find(message) != std::string::npos;
                },
                10s));
        }
    });
}

// From a clean start the window shows the splash, then the landing view once /health answers.
TEST_F(WindowTest, LeavesTheSplashForTheLandingViewOnceTheServiceIsReady) {
    if (!interface_built()) GTEST_SKIP() << "the interface is not built (ui/dist is empty)";
    // The screenshots go to the output directory, not to the fixture's temporary ones, and are
    // compared after the shell has ended.
    const fs::path out = fs::path(KESTROVA_TEST_OUTPUT);
    run_shell(options(), [&](WebKitWebView* view) {
        // An evaluation that yields no string gives empty text. Empty text also satisfies the wait
        // for the splash to go, which is why the landing text is checked for being non-empty
        // afterwards.
        auto text = [&] {
            auto t = page_eval(view, "return document.body.innerText;");
            return t && t->is_string() ? t->get<std::string>() : std::string();
        };
        // The splash has to be seen first: before the page has drawn anything its line is absent
        // as well, and the next wait would end at once.
        ASSERT_TRUE(pump_until([&] { return text().find(kSplashLine) != std::string::npos; }, 20s))
            << text();
        ASSERT_TRUE(snapshot_png(view, out / "splash.png"));

        // Allows far longer than the first wait, because the service has to start and answer
        // before the view changes.
        ASSERT_TRUE(pump_until([&] { return text().find(kSplashLine) == std::string::npos; }, 90s))
            << text();
        pump_for(1500ms);  // the landing view fades in
        const std::string landing = text();
        EXPECT_FALSE(landing.empty());
        // A failed start takes the splash away too, so the text must also be free of the failure
        // message.
        EXPECT_EQ(landing.find("could not be started"), std::string::npos) << landing;
        ASSERT_TRUE(snapshot_png(view, out / "landing.png"));
    });
    // More than one pixel in a hundred has to differ; in a 1000 by 800 image that is more than
    // 8000 pixels.
    EXPECT_GT(pixel_difference(out / "splash.png", out / "landing.png"), 0.01)
        << "the screenshots show the same view";
}

// Top-level windows of a type that are on screen.
template <typename Pred>
GtkWidget* visible_toplevel(Pred is_kind) {
    // The loop doesn't stop at a match, so with several visible windows of the kind the last in
    // the list is returned, and nullptr with none.
    GtkWidget* found = nullptr;
    GList* tops = gtk_window_list_toplevels();
    for (GList* t = tops; t; t = t->next) {
        if (is_kind(t->data) && gtk_widget_get_visible(GTK_WIDGET(t->data)))
            found = GTK_WIDGET(t->data);
    }
    // Frees the list cells only. The windows belong to GTK, and the returned pointer is borrowed.
    g_list_free(tops);
    return found;
}

TEST_F(WindowTest, FileDialogsAnswerPathsOrNull) {
    TempDir files;
    // The upper-case extension is deliberate: the page's filter says 'pdf', and the match must
    // ignore case.
    write_text(files / "March.PDF", "%PDF-1.4");
    run_shell(options(), [&](WebKitWebView* view) {
        // The dialog opens only while the main loop runs, so the search is repeated between rounds
        // of events. Gives nullptr after 10 s.
        auto chooser = [&]() -> GtkWidget* {
            GtkWidget* found = nullptr;
            pump_until(
                [&] {
                    found =
                        visible_toplevel([](gpointer w) { return GTK_IS_FILE_CHOOSER_DIALOG(w); });
                    return found != nullptr;
                },
                10s);
            return found;
        };
        // The page answers 'waiting' until the dialog's promise settles. Null can't serve as that
        // mark, because it is the genuine answer to a cancelled dialog.
        auto result = [&]() -> std::optional<Json> {
            std::optional<Json> r;
            pump_until(
                [&] {
                    r = page_eval(
                        view, "return window.picked === undefined ? 'waiting' : window.picked;");
                    return r && *r != "waiting";
                },
                10s);
            return r;
        };

        // The script returns without awaiting the dialog, which this same test has to answer;
        // awaiting it would block both. The outcome is left in window.picked, and a rejection is
        // stored as text so that it shows in the comparison instead of as a timeout.
        page_eval(view, R"(
            window.picked = undefined;
            window.__KESTROVA__.invoke('plugin:dialog|open',
                {multiple: true, filters: [{name: 'Bank Statements', extensions: ['pdf']}]})
              .then((r) => { window.picked = r; }, (e) => { window.picked = 'error: ' + e.message; });
            return true;)");
        GtkWidget* open = chooser();
        ASSERT_TRUE(open);
        GtkFileFilter* filter = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(open));
        ASSERT_TRUE(filter);
        EXPECT_STREQ(gtk_file_filter_get_name(filter), "Bank Statements");
        const std::string pdf = (files / "March.PDF").string();
        // The contains field tells GTK which members are filled in; here the filter judges by the
        // display name alone.
        GtkFileFilterInfo info{};
        info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
        info.display_name = "March.PDF";
        EXPECT_TRUE(gtk_file_filter_filter(filter, &info)) << "extensions match in any case";
        gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(open), pdf.c_str());
        // The chooser applies a selection while the main loop runs, so events are processed before
        // the dialog is accepted.
        pump_for(300ms);
        gtk_dialog_response(GTK_DIALOG(open), GTK_RESPONSE_ACCEPT);
        auto picked = result();
        ASSERT_TRUE(picked);
        // With multiple set, the answer is an array even for a single file.
        EXPECT_EQ(*picked, Json::array({pdf}));

        // Setting window.picked back to undefined keeps result() from returning the first dialog's
        // answer.
        page_eval(view, R"(
            window.picked = undefined;
            window.__KESTROVA__.invoke('plugin:dialog|save',
                {defaultPath: 'kestrova_export_3_statements_forensic.pdf',
                 filters: [{name: 'PDF', extensions: ['pdf']}]})
              .then((r) => { window.picked = r; }, (e) => { window.picked = 'error: ' + e.message; });
            return true;)");
        GtkWidget* save = chooser();
        ASSERT_TRUE(save);
        // GTK returns a newly allocated string here, which the caller frees.
        char* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(save));
        EXPECT_STREQ(name, "kestrova_export_3_statements_forensic.pdf");
        g_free(name);
        gtk_dialog_response(GTK_DIALOG(save), GTK_RESPONSE_CANCEL);
        auto cancelled = result();
        ASSERT_TRUE(cancelled);
        // Cancelling resolves with null; a rejection would have arrived as text starting with
        // 'error: '.
        EXPECT_TRUE(cancelled->is_null());
    });
}

// The window never leaves the interface; new-window links go to the system's handler.
TEST_F(WindowTest, LinksLeaveTheWindowOnlyThroughTheSystemHandler) {
    TempDir stub;
    const fs::path log = stub / "opener.log";
    // The stub has to be in place before the shell runs, so that addresses handed to the system's
    // opener end up in the log.
    install_stub_opener(stub / "bin", log);
    run_shell(options(), [&](WebKitWebView* view) {
        // Tries two new-window requests: an https link and a file address. Only the first may
        // reach the handler.
        page_eval(view, R"(
            const a = document.createElement('a');
            a.href = 'https://example.org/help'; a.target = '_blank';
            document.body.appendChild(a); a.click();
            window.open('file:///etc/passwd', '_blank');
            return true;)");
        // Comparing the whole log makes an extra call fail the test, and argc=1 shows that the
        // address was passed as a single argument. The wait is needed because the opener runs as a
        // process of its own.
        EXPECT_TRUE(
            wait_until([&] { return read_text(log) == "argc=1\nhttps://example.org/help\n"; }, 10s))
            << read_text(log);
        page_eval(view, "location.href = 'https://example.org/elsewhere'; return true;");
        // There is no event to wait for when a navigation must not happen, so the main loop gets a
        // fixed time in which a wrong one would show.
        pump_for(500ms);
        page_eval(view, "location.href = 'file:///etc/passwd'; return true;");
        pump_for(500ms);
        EXPECT_TRUE(g_str_has_prefix(webkit_web_view_get_uri(view), "kestrova://localhost/"))
            << webkit_web_view_get_uri(view);
        // An unchanged log shows that navigations of the window itself are not passed to the
        // handler either.
        EXPECT_EQ(read_text(log), "argc=1\nhttps://example.org/help\n");
    });
}

// Restart starts the installed shell again and ends this one; the new one takes over the service.
TEST_F(WindowTest, RestartStartsANewInstance) {
    std::optional<Json> answer;
    // Kept outside the lambda because the old service is watched after this shell has ended.
    pid_t old_service = 0;
    run_shell(options(), [&](WebKitWebView* view) {
        // The service process is looked up only after the start event; before it there might be
        // none to find.
        ASSERT_TRUE(start_event(view));
        auto services = processes_running(install_.path() / "kestrova-sidecar");
        ASSERT_EQ(services.size(), 1u);
        old_service = services[0];
        answer =
            page_eval(view, "return await window.__KESTROVA__.invoke('plugin:process|restart');");
    });
    // Also stops the test if the lambda ended early, so the checks below never use an old_service
    // that is still 0.
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->is_null());
    // Filled inside the wait below and kept for cleaning up: TearDown ends service processes, not
    // the new shell.
    std::vector<pid_t> shells;
    EXPECT_TRUE(wait_until(
        [&] { return (shells = processes_running(install_.path() / "kestrova")).size() == 1; },
        10s));
    // The new instance's sweep ends the old service and starts its own.
    EXPECT_TRUE(wait_until([&] { return !process_alive(old_service); }, 20s));
    // One service must be running under another process id; the count alone would also be met by
    // the old one.
    EXPECT_TRUE(wait_until(
        [&] {
            auto now = processes_running(install_.path() / "kestrova-sidecar");
            return now.size() == 1 && now[0] != old_service;
        },
        60s));
    for (pid_t pid : shells)
        end_process(pid);
}

// Browser storage outlives the process: it lives under the data root.
TEST_F(WindowTest, PageStorageSurvivesARestart) {
    // The first shell runs in a child process, so the value can reach the second run only through
    // the disk, not through memory shared by both.
    pid_t first = fork();
    ASSERT_GE(first, 0);
    if (first == 0) {
        run_shell(options(), [](WebKitWebView* view) {
            page_eval(view, "localStorage.setItem('kestrova.test', 'kept'); return true;");
            pump_for(2500ms);  // storage is written to disk in the background
        });
        // Leaves without running destructors or returning to the test runner, so the child neither
        // destroys the TempDir objects the parent still uses nor goes on with further tests.
        _exit(0);
    }
    int status = 0;
    waitpid(first, &status, 0);
    // True only for a normal exit, so a child killed by a signal stops the test here.
    ASSERT_TRUE(WIFEXITED(status));
    // The first run's service is ended so that the second shell starts from files alone.
    for (pid_t pid : processes_running(install_.path() / "kestrova-sidecar"))
        end_process(pid);
    run_shell(options(), [](WebKitWebView* view) {
        // An empty result from page_eval compares unequal too, so a failed evaluation can't pass
        // as a stored value.
        EXPECT_EQ(page_eval(view, "return localStorage.getItem('kestrova.test');"), Json("kept"));
    });
    EXPECT_TRUE(fs::is_directory(home_.path() / ".kestrova" / "webview"));
}

// The page's confirm() blocks until the user answers and gives a real boolean.
TEST_F(WindowTest, ConfirmAnswersSynchronously) {
    run_shell(options(), [](WebKitWebView* view) {
        // Runs one round of question and answer: opens the dialog, sends it the given response and
        // returns what confirm() gave the page, or nothing if no dialog appeared.
        auto answer = [&](int response) -> std::optional<Json> {
            // confirm() holds up the page's script until it is answered, so it is put in a timer;
            // this call can then return and leave the test free to answer.
            page_eval(view, R"(
                window.answer = undefined;
                setTimeout(() => { window.answer = confirm('Permanently delete this case?'); });
                return true;)");
            GtkWidget* dialog = nullptr;
            pump_until(
                [&] {
                    GList* tops = gtk_window_list_toplevels();
                    for (GList* t = tops; t; t = t->next) {
                        // The visibility check keeps a hidden dialog, such as one left from the
                        // previous round, from being taken for the new one.
                        if (GTK_IS_MESSAGE_DIALOG(t->data) &&
                            gtk_widget_get_visible(GTK_WIDGET(t->data))) {
                            dialog = GTK_WIDGET(t->data);
                        }
                    }
                    g_list_free(tops);
                    return dialog != nullptr;
                },
                10s);
            if (!dialog) return std::nullopt;
            gtk_dialog_response(GTK_DIALOG(dialog), response);
            // Null can mean 'still waiting' here because confirm() yields only true or false;
            // false is not null and ends the wait.
            std::optional<Json> result;
            pump_until(
                [&] {
                    result = page_eval(
                        view, "return window.answer === undefined ? null : window.answer;");
                    return result && !result->is_null();
                },
                10s);
            return result;
        };
        auto cancelled = answer(GTK_RESPONSE_CANCEL);
        ASSERT_TRUE(cancelled);
        EXPECT_EQ(*cancelled, false);
        // The second round shows that the page works on after a cancelled dialog and that the
        // answer follows the button.
        auto confirmed = answer(GTK_RESPONSE_OK);
        ASSERT_TRUE(confirmed);
        EXPECT_EQ(*confirmed, true);
    });
}

}  // namespace
}  // namespace kestrova::test
