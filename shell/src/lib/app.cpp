#include "lib/app.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "commands/app_commands.h"
#include "commands/dispatcher.h"
#include "commands/plugins.h"
#include "core/http_client.h"
#include "core/log.h"
#include "lib/app_context.h"
#include "lib/shared_slot.h"
#include "platform/bridge.h"
#include "platform/csp_hash.h"
#include "platform/dialogs.h"
#include "platform/main_thread.h"
#include "platform/paths.h"
#include "platform/single_instance.h"
#include "platform/spawn.h"
#include "platform/updater.h"
#include "platform/window.h"
#include "sidecar/launcher.h"
#include "sidecar/service_process.h"

#ifndef KESTROVA_UPDATE_FEED_URL
#define KESTROVA_UPDATE_FEED_URL ""
#endif
#ifndef KESTROVA_UPDATE_PUBKEY
#define KESTROVA_UPDATE_PUBKEY ""
#endif
#ifndef KESTROVA_SHELL_DEV_SERVER
#define KESTROVA_SHELL_DEV_SERVER 0
#endif

namespace kestrova::shell {

namespace {

namespace fs = std::filesystem;

// Everything the running application holds; it lives as long as the process, because detached
// threads (launcher, relay, commands) may still reach it while the process ends.
struct Application {
    AppContext context;
    PortState port;
    SidecarChild child;
    SharedSlot<std::string> secret;  // of the running service's launch
    LauncherConfig launcher;         // all but the secret, which each launch makes anew
    LauncherSink sink;
    std::mutex launch_mutex;  // one start of the service at a time
    std::unique_ptr<Dispatcher> dispatcher;
    std::unique_ptr<platform::MainWindow> window;
    fs::path install_dir;
    std::vector<std::string> argv;
    std::unique_ptr<platform::InstanceLock> instance;
    // Start events that came before the window existed; handed to it once it does.
    std::vector<std::pair<std::string, Json>> early_events;
};

// A service asked to stop removes its temporary files first; this is its time for that.
constexpr auto kServiceStopGrace = std::chrono::milliseconds(3000);

// The set-up hook: the service starts in the background at once, while the window is built and
// its page loads; nothing here waits for it.
void start_service(Application* app, const ShellOptions& options) {
    platform::UpdaterConfig updater;
    updater.install_dir = app->install_dir;
    LauncherConfig& launcher = app->launcher;
    launcher.service_dir = app->install_dir;
    if (options.preferred_port) launcher.preferred_port = *options.preferred_port;
    launcher.record_file = service_record_path(platform::data_root());
    launcher.sweep_executables = {
        app->install_dir / kServiceName,
        platform::Updater(updater).previous_dir() / kServiceName,
    };
    LauncherSink& sink = app->sink;
    sink.err_line = log_stderr;
    sink.out_line = log_stdout;
    sink.emit = [app](const std::string& event, const Json& payload) {
        platform::run_on_main([app, event, payload] {
            if (!app->window) {
                app->early_events.emplace_back(event, payload);
                return;
            }
            app->window->bridge().emit_state(event, payload);
        });
    };
    std::thread([app] {
        std::lock_guard lock(app->launch_mutex);
        LauncherConfig config = app->launcher;
        config.secret = app->secret.get().value_or("");
        launch_analysis_service(config, app->port, app->child, app->sink);
    }).detach();
}

// The window's service ends with the window; a later start finds nothing left to sweep.
void stop_service(Application& app) {
    const auto pid = app.child.get();
    if (!pid) return;
    const auto identity = identify_process(*pid);
    if (!app.child.stop(kServiceStopGrace)) {
        log_stderr("[shell] the analysis service did not end");
        return;
    }
    if (identity) clear_service_record(app.launcher.record_file, *identity);
}

// For a window whose service is gone or no longer answers: a new service with a new secret.
// A service that still answers is kept, so a second ask costs nothing.
CommandResult relaunch_service(Application& app) {
    std::lock_guard lock(app.launch_mutex);
    const auto port = app.port.get();
    const std::string old_secret = app.secret.get().value_or("");
    if (port && app.child.running() && service_is_healthy(*port, old_secret))
        return CommandResult::success(*port);
    app.port.reset();
    if (!app.child.stop(kServiceStopGrace))
        return CommandResult::failure("The analysis service that stopped answering did not end");
    LauncherConfig config = app.launcher;
    try {
        config.secret = make_launch_secret();
    } catch (const std::exception& e) {
        return CommandResult::failure(e.what());
    }
    app.secret.set(config.secret);
    auto error = launch_analysis_service(config, app.port, app.child, app.sink);
    if (error) return CommandResult::failure(*error);
    return CommandResult::success(app.port.get().value_or(0));
}

struct ContextJob {
    const ShellOptions* options;
    std::unique_ptr<AppContext> context;
    std::string error;
};

void* build_context(void* data) {
    auto* job = static_cast<ContextJob*>(data);
    try {
        UpdateSettings build;
        build.feed_url = KESTROVA_UPDATE_FEED_URL;
        build.pubkey = KESTROVA_UPDATE_PUBKEY;
        std::vector<std::string> hashes{platform::csp_hash_of(platform::bridge_script())};
        job->context = std::make_unique<AppContext>(generate_app_context(
            job->options->config_json, *job->options->assets, std::move(hashes), std::move(build)));
    } catch (const std::exception& e) {
        job->error = e.what();
    }
    return nullptr;
}

// The context is made on a thread with a large stack, as the configuration's size may need.
std::unique_ptr<AppContext> make_context(const ShellOptions& options) {
    ContextJob job{&options, nullptr, {}};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, size_t{8} * 1024 * 1024);
    pthread_t thread;
    if (pthread_create(&thread, &attr, build_context, &job) != 0) {
        pthread_attr_destroy(&attr);
        throw std::runtime_error("unable to create thread with 8MiB stack");
    }
    pthread_attr_destroy(&attr);
    pthread_join(thread, nullptr);
    if (!job.context)
        throw std::runtime_error("generated context failed during creation: " + job.error);
    return std::move(job.context);
}

// A stop asked of the application (logout, Ctrl-C, kill) closes it as closing its window does,
// so its service ends with it.
void quit_on_stop_signals() {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        g_unix_signal_add(
            sig,
            [](gpointer) -> gboolean {
                gtk_main_quit();
                return G_SOURCE_REMOVE;
            },
            nullptr);
    }
}

void restart(Application& app, Responder respond) {
    std::vector<std::string> argv = app.argv;
    argv[0] = (app.install_dir / "kestrova").string();
    // The successor starts a service of its own, on the usual port once this one's is free.
    stop_service(app);
    // The successor must find the application free, or it would only bring this window up.
    if (app.instance) app.instance->release();
    platform::SpawnResult started = platform::spawn_process(argv);
    if (started.pid < 0) {
        app.instance = platform::InstanceLock::claim(platform::data_root(), nullptr);
        respond(CommandResult::failure("Failed to restart: " + started.error));
        std::thread([app = &app] { relaunch_service(*app); }).detach();
        return;
    }
    respond(CommandResult::success());
    // Let the answer reach the page, then end this instance.
    g_idle_add(
        [](gpointer) -> gboolean {
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        },
        nullptr);
}

}  // namespace

int start_desktop_shell(int argc, char** argv, const ShellOptions& options) {
    signal(SIGPIPE, SIG_IGN);
    // Before any thread starts: libcurl is readied once, by the service's HTTP client.
    kestrova::http_client_global_init();

    const std::string self = argc > 0 ? argv[0] : "kestrova";
    if (!gtk_init_check(&argc, &argv)) {
        log_stderr("kestrova: no display available; run it under a virtual display: xvfb-run -a " +
                   self);
        return 1;
    }

    // One application per user: a second start brings the first one's window forward.
    std::unique_ptr<platform::InstanceLock> instance;
    bool asked = false;
    try {
        instance = platform::InstanceLock::claim(platform::data_root(), &asked);
    } catch (const std::exception& e) {
        log_stderr(std::string("kestrova: ") + e.what());
        return 1;
    }
    if (!instance) {
        log_stderr(asked ? "kestrova: already running; its window was brought to the front"
                         : "kestrova: already running, but its window did not answer");
        return 0;
    }

    auto* app = new Application{};
    app->instance = std::move(instance);
    try {
        app->context = std::move(*make_context(options));
        app->install_dir =
            options.service_dir ? *options.service_dir : platform::self_executable().parent_path();
        for (int i = 0; i < argc; ++i)
            app->argv.emplace_back(argv[i]);
        if (app->argv.empty()) app->argv.emplace_back(self);
        app->secret.set(make_launch_secret());
    } catch (const std::exception& e) {
        log_stderr(std::string("kestrova: ") + e.what());
        return 1;
    }
    start_service(app, options);

    // Commands: the application's own, then the plug-ins the capability allows.
    app->dispatcher = std::make_unique<Dispatcher>(app->context.capability);
    register_app_commands(*app->dispatcher, app->port, &app->secret);
    app->dispatcher->add_app_command("restart_sidecar", [app](const Json&, Responder respond) {
        std::thread([app, respond] { respond(relaunch_service(*app)); }).detach();
    });
    PluginHost host;
    host.app_version = app->context.version;
    host.file_dialog = [app](bool save, const Json& args, Responder respond) {
        platform::show_file_dialog(app->window->window(), save, args, std::move(respond));
    };
    host.emit = [app](const std::string& event, const Json& payload) {
        platform::run_on_main(
            [app, event, payload] { app->window->bridge().emit(event, payload); });
    };
    host.restart = [app](Responder respond) { restart(*app, std::move(respond)); };
    host.updater.feed_url = app->context.updater.active ? app->context.updater.feed_url : "";
    host.updater.pubkey = app->context.updater.pubkey;
    host.updater.current_version = app->context.version;
    host.updater.install_dir = app->install_dir;
    host.updater.target = platform::current_target();
    register_plugins(*app->dispatcher, host);

    fs::path web_data;
    try {
        web_data = platform::private_dir("webview");
    } catch (const std::exception& e) {
        log_stderr(std::string("kestrova: ") + e.what());
        return 1;
    }
    platform::WindowHost window_host;
    window_host.assets = app->context.assets.get();
    window_host.csp_header = [app](std::string_view path) { return app->context.csp_header(path); };
    window_host.commands = [app](const std::string& command, const Json& args, Responder respond) {
        app->dispatcher->dispatch(command, args, std::move(respond));
    };
    window_host.err_line = log_stderr;
    std::optional<std::string> dev_url;
    if (KESTROVA_SHELL_DEV_SERVER != 0) dev_url = app->context.dev_url;
    app->window = std::make_unique<platform::MainWindow>(app->context.window,
                                                         std::move(window_host), web_data, dev_url);

    for (const auto& [event, payload] : app->early_events)
        app->window->bridge().emit_state(event, payload);
    app->early_events.clear();

    app->instance->on_present([app] {
        platform::run_on_main([app] {
            log_stderr("[shell] another start asked for the window; brought to the front");
            gtk_window_present(app->window->window());
        });
    });

    app->window->show();
    if (options.on_window) options.on_window(*app->window);
    quit_on_stop_signals();
    gtk_main();
    // The window is closed: its service ends, and the application is free for the next start.
    stop_service(*app);
    app->instance->release();
    return 0;
}

}  // namespace kestrova::shell
