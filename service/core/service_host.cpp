#include "core/service_host.h"

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "core/json.h"
#include "core/log.h"
#include "core/paths.h"

namespace kestrova {
namespace {

// Each thread that allocates would otherwise get an arena of its own (up to eight per core),
// which keeps the pages of every large request it served; two arenas keep the pool's threads
// from queueing on one lock while what large requests leave behind stays in few places.
constexpr int kMallocArenas = 2;
// A large request's blocks come from the heap, not from mappings of their own, and freeing them
// leaves up to this much at the heap's top: a case sent again at once reuses mapped pages. The
// service hands them back once it is quiet. 32 MB is the largest threshold glibc accepts.
constexpr int kMmapThreshold = 32 * 1024 * 1024;
constexpr int kTrimThreshold = 64 * 1024 * 1024;

constexpr const char* kUsage = "usage: kestrova-sidecar [-h] [--port PORT]";

CommandLineResult usage_error(const std::string& what) {
    return {std::nullopt, 2, std::string(kUsage) + "\nkestrova-sidecar: error: " + what};
}

std::optional<long long> parse_int(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    size_t end = text.size();
    while (end > i && text[end - 1] == ' ')
        --end;
    std::string t = text.substr(i, end - i);
    if (t.empty()) return std::nullopt;
    size_t p = (t[0] == '+' || t[0] == '-') ? 1 : 0;
    if (p == t.size() || t.size() - p > 12) return std::nullopt;
    long long v = 0;
    for (size_t k = p; k < t.size(); ++k) {
        if (t[k] < '0' || t[k] > '9') return std::nullopt;
        v = v * 10 + (t[k] - '0');
    }
    return t[0] == '-' ? -v : v;
}

void run_community_sync(const StartupTasks& tasks) {
    log_stderr("[sidecar] Initializing Corvanet sync (background)…");
    try {
        if (tasks.purge_legacy_profiles) tasks.purge_legacy_profiles();
        int count = tasks.fetch_community_profiles ? tasks.fetch_community_profiles() : 0;
        if (count > 0)
            log_stderr("[sidecar] Corvanet: Synced " + std::to_string(count) +
                       " new community profiles.");
        else
            log_stderr("[sidecar] Corvanet: Local engine is up to date.");
        int rules = tasks.fetch_community_rules ? tasks.fetch_community_rules() : 0;
        if (rules > 0)
            log_stderr("[sidecar] Corvanet: Synced " + std::to_string(rules) +
                       " community merchant rules.");
        else
            log_stderr("[sidecar] Corvanet: No community merchant rules available yet.");
    } catch (const std::exception& e) {
        log_stderr(std::string("[sidecar] Corvanet sync failed: ") + e.what());
    }
}

void start_demo_seeder(const StartupTasks& tasks) {
    try {
        std::thread t([seed = tasks.seed_if_needed] {
            pthread_setname_np(pthread_self(), "demo-case-seed");
            if (!seed) return;
            try {
                seed();
            } catch (const std::exception& e) {
                Logger("demo").error(std::string("Demo case seeding failed: ") + e.what());
            }
        });
        t.detach();
        log_stderr("[sidecar] Demo case seeder started in background thread.");
    } catch (const std::exception& e) {
        log_stderr(std::string("[sidecar] Demo case seeder failed to start: ") + e.what());
    }
}

std::string take_launch_secret() {
    const char* value = std::getenv(kSecretVariable);
    std::string secret = value ? value : "";
    ::unsetenv(kSecretVariable);
    return secret;
}

// A stop asked for by the user or the shell (TERM, INT, HUP) first removes this process's
// temporary files (uploads), then ends the process as that signal would. The handler only
// writes the signal's number to a pipe (all a handler may safely do); a thread of its own
// does the rest.
int g_stop_pipe[2] = {-1, -1};

void on_stop_signal(int sig) {
    const unsigned char n = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t w = ::write(g_stop_pipe[1], &n, 1);
}

void watch_stop_signals() {
    if (::pipe2(g_stop_pipe, O_CLOEXEC) != 0) return;
    std::thread([] {
        pthread_setname_np(pthread_self(), "stop-signals");
        unsigned char n = 0;
        while (::read(g_stop_pipe[0], &n, 1) != 1) {
        }
        remove_private_temp_dir();
        std::signal(n, SIG_DFL);
        ::raise(n);
    }).detach();
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &action, nullptr);
}

// The service belongs to the program that started it (the shell, for its window): once that
// program is gone, nobody can reach the service's work any more, so it stops as if asked to
// (TERM) within one look's time. A parent-death signal would follow the starting thread, not the
// program, so the parent is watched instead.
constexpr auto kParentLook = std::chrono::milliseconds(500);

void watch_parent() {
    const pid_t parent = ::getppid();
    if (parent <= 1) return;  // started by init: there is no program to follow
    std::thread([parent] {
        pthread_setname_np(pthread_self(), "parent-watch");
        while (::getppid() == parent)
            std::this_thread::sleep_for(kParentLook);
        on_stop_signal(SIGTERM);
    }).detach();
}

std::string join_routes(const std::vector<std::string>& routes) {
    std::string out = "[";
    for (size_t i = 0; i < routes.size(); ++i)
        out += (i ? ", " : "") + routes[i];
    return out + "]";
}

}  // namespace

CommandLineResult parse_command_line(int argc, const char* const* argv) {
    long long port = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        if (arg == "-h" || arg == "--help") {
            return {std::nullopt, 0,
                    std::string(kUsage) +
                        "\n\noptions:\n  -h, --help   show this help message and exit\n"
                        "  --port PORT  port to listen on (0 or absent: 8000)"};
        }
        if (arg == "--port") {
            if (i + 1 >= argc) return usage_error("argument --port: expected one argument");
            value = argv[++i];
        } else if (arg.rfind("--port=", 0) == 0) {
            value = arg.substr(7);
        } else {
            return usage_error("unrecognized arguments: " + arg);
        }
        auto v = parse_int(value);
        if (!v) return usage_error("argument --port: invalid int value: '" + value + "'");
        if (*v < 0 || *v > 65535)
            return usage_error("argument --port: port must be between 0 and 65535: '" + value +
                               "'");
        port = *v;
    }
    return {port == 0 ? kDefaultPort : static_cast<int>(port), 0, {}};
}

std::string start_line(int port) {
    Json line = Json::object();
    line["port"] = port;
    line["sidecar_version"] = kSidecarVersion;
    line["build_time"] = kBuildTime;
    return dump_default(line);
}

UserFileModes make_service_files_private() {
    return {static_cast<mode_t>(::umask(077) & 0777)};
}

int run_service(int argc, const char* const* argv, App& app, const StartupTasks& tasks) {
    CommandLineResult cl = parse_command_line(argc, argv);
    if (!cl.port) {
        if (cl.exit_code == 0) {
            std::fputs((cl.message + "\n").c_str(), stdout);
        } else {
            log_stderr(cl.message);
        }
        return cl.exit_code;
    }
    std::signal(SIGPIPE, SIG_IGN);
    ::mallopt(M_ARENA_MAX, kMallocArenas);
    ::mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    ::mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
    watch_stop_signals();
    watch_parent();
    const int port = *cl.port;
    log_stderr(start_line(port));

    app.require_secret(take_launch_secret());

    // The hook runs on the event loop, before the port is bound: until it returns, connection
    // attempts are refused.
    bool ok = app.loop().run([&]() -> bool {
        log_stderr("[sidecar] Initializing local database schema...");
        try {
            if (tasks.init_db) tasks.init_db();
        } catch (const std::exception& e) {
            log_stderr(std::string("[sidecar] Start-up failed: ") + e.what());
            return false;
        }
        log_stderr("[sidecar] Registered routes: " + join_routes(app.route_list()));
        log_stderr("[sidecar] Verifying / downloading Qwen AI model…");
        try {
            if (tasks.ensure_download_in_progress) tasks.ensure_download_in_progress();
        } catch (const std::exception& e) {
            log_stderr(std::string("[sidecar] Model downloader failed to start: ") + e.what());
        }
        try {
            remove_stale_private_temp_dirs();
        } catch (const std::exception& e) {
            Logger("paths").warning(std::string("Stale temporary folders kept: ") + e.what());
        }
        try {
            if (tasks.legacy_cleanup) tasks.legacy_cleanup();
        } catch (const std::exception& e) {
            log_stderr(std::string("[sidecar] Legacy demo_case dir cleanup skipped: ") + e.what());
        }
        return true;
    });
    if (!ok) return 1;

    if (!app.bind(port)) {
        log_stderr("[sidecar] Cannot listen on 127.0.0.1:" + std::to_string(port) +
                   ": address already in use or not available");
        return 1;
    }
    // Background work of this start runs while the service serves; a process that could not
    // take its port never starts it.
    std::thread([tasks] { run_community_sync(tasks); }).detach();
    start_demo_seeder(tasks);
    const bool served = app.listen();
    remove_private_temp_dir();
    return served ? 0 : 1;
}

}  // namespace kestrova
