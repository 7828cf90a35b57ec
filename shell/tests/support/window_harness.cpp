/*
 * Turns the callback style of GTK and WebKit into blocking calls a test can write in sequence.
 * page_eval and snapshot_png start an operation, then pump the default main context until its
 * callback marks a heap-allocated result as done. run_shell queues the test body as an idle job of
 * the shell's own main loop, so that pumping is nested inside that loop. Everything here belongs
 * on the main loop's thread, which is why the shared results need no lock.
 */
#include "support/window_harness.h"

#include <cairo.h>
#include <gtk/gtk.h>

#include "platform/window.h"

namespace kestrova::test {

// Sleeping alone would never make pred true, since the callbacks it waits for are dispatched by
// this loop. The limit is checked between rounds, so a slow callback can overrun it.
bool pump_until(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        while (g_main_context_pending(nullptr))
            g_main_context_iteration(nullptr, FALSE);
        g_usleep(5000);
    }
    return true;
}

void pump_for(std::chrono::milliseconds duration) {
    pump_until([] { return false; }, duration);
}

std::optional<Json> page_eval(WebKitWebView* view, const std::string& async_body,
                              std::chrono::milliseconds limit) {
    struct Outcome {
        bool done = false;
        std::optional<Json> value;
    };
    auto* outcome = new Outcome;
    // The body runs in an inner async function and its result crosses as JSON text: "return 1 +
    // 1;" arrives as "2" and is parsed to the number 2. The closing braces follow on the same
    // line, so the body must not end in a // comment.
    const std::string script = "return JSON.stringify(await (async () => {" + async_body + "})());";
    webkit_web_view_call_async_javascript_function(
        view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* out = static_cast<Outcome*>(data);
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, &error);
            if (value) {
                if (jsc_value_is_string(value)) {
                    char* text = jsc_value_to_string(value);
                    out->value = Json::parse(text, nullptr, false);
                    g_free(text);
                } else {
                    // JSON.stringify of undefined is not a string, so a body that returns nothing
                    // yields JSON null, which callers can tell from the nullopt of a failure.
                    out->value = Json(nullptr);
                }
                g_object_unref(value);
            } else {
                g_printerr("page script failed: %s\n", error->message);
                g_error_free(error);
            }
            out->done = true;
        },
        outcome);
    const bool finished = pump_until([&] { return outcome->done; }, limit);
    std::optional<Json> value = outcome->value;
    if (finished) delete outcome;  // else the late callback still owns it
    return value;
}

bool snapshot_png(WebKitWebView* view, const std::filesystem::path& out) {
    // On the heap: a picture that comes after the wait gave up still has a place to land,
    // and frees it.
    struct Shot {
        bool done = false;
        bool abandoned = false;
        cairo_surface_t* surface = nullptr;
    };
    auto* shot = new Shot;
    // The result has two possible owners. Normally the callback only fills it and the waiting code
    // frees it; after a time-out abandoned is set, and the late callback frees both picture and
    // struct.
    webkit_web_view_get_snapshot(
        view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* s = static_cast<Shot*>(data);
            s->surface =
                webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            s->done = true;
            if (!s->abandoned) return;
            if (s->surface) cairo_surface_destroy(s->surface);
            delete s;
        },
        shot);
    // The web process draws the picture; with other test runs on the machine that has taken
    // longer than 20 s.
    constexpr auto kSnapshotWait = std::chrono::seconds(90);
    if (!pump_until([&] { return shot->done; }, kSnapshotWait)) {
        shot->abandoned = true;
        return false;
    }
    cairo_surface_t* surface = shot->surface;
    delete shot;
    if (!surface) return false;
    std::filesystem::create_directories(out.parent_path());
    const bool ok = cairo_surface_write_to_png(surface, out.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

int run_shell(shell::ShellOptions options, const std::function<void(WebKitWebView*)>& body) {
    // The lambda refers to the caller's body, which stays alive until run_shell returns.
    options.on_window = [&body](platform::MainWindow& window) {
        struct Job {
            const std::function<void(WebKitWebView*)>* body;
            WebKitWebView* view;
        };
        // Queued rather than called, so on_window can return and the body runs from the main loop
        // that gtk_main_quit later ends. GLib does not dispatch a source again while its callback
        // runs, so pumping inside the body cannot start it twice.
        g_idle_add(
            [](gpointer data) -> gboolean {
                auto* job = static_cast<Job*>(data);
                // The body starts once the first page has loaded.
                pump_until(
                    [&] {
                        // Before the first navigation the view has no address and is not loading
                        // either, so the loading flag alone would pass too early. The body runs
                        // after 30 s even if the page never got there.
                        const char* uri = webkit_web_view_get_uri(job->view);
                        return uri && g_str_has_prefix(uri, "kestrova://") &&
                               !webkit_web_view_is_loading(job->view);
                    },
                    std::chrono::seconds(30));
                (*job->body)(job->view);
                delete job;
                gtk_main_quit();
                return G_SOURCE_REMOVE;
            },
            new Job{&body, window.view()});
    };
    // The argument vector must be writable and end in a null pointer, as for main.
    std::string name = "kestrova";
    char* argv[] = {name.data(), nullptr};
    return shell::start_desktop_shell(1, argv, options);
}

}  // namespace kestrova::test
