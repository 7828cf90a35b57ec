// How long the desktop window takes to send its first request to the service, from launch,
// against what it is made of: a bare WebKitGTK window that loads a page doing one fetch, and the
// service's own start-up (spawned, then asked for /health every few milliseconds until it
// answers). Each round starts fresh processes; the figures are medians. Needs a display:
//   shell/tests/xvfb-test.sh build/bin/shell_start_bench
#include <fcntl.h>
#include <gtk/gtk.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "lib/app.h"
#include "platform/window.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kRounds = 5;

double now_ms() {
    return std::chrono::duration<double, std::milli>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

fs::path bin_dir() {
    return fs::read_symlink("/proc/self/exe").parent_path();
}

void write_time(const std::string& file) {
    std::ofstream(file) << std::to_string(now_ms());
}

// --bare FILE: a window with nothing but a web view, whose page fetches once from a loopback
// server in this process.
int bare_window(const std::string& file) {
    gtk_init(nullptr, nullptr);
    httplib::Server server;
    server.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<!doctype html><script>fetch('/ping')</script>", "text/html");
    });
    server.Get("/ping", [&file](const httplib::Request&, httplib::Response& res) {
        write_time(file);
        res.set_content("ok", "text/plain");
        g_idle_add(
            [](gpointer) -> gboolean {
                gtk_main_quit();
                return G_SOURCE_REMOVE;
            },
            nullptr);
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread listener([&server] { server.listen_after_bind(); });
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view),
                             ("http://127.0.0.1:" + std::to_string(port) + "/").c_str());
    gtk_widget_show_all(window);
    gtk_main();
    server.stop();
    listener.join();
    return 0;
}

// Processes this one started (the shell's service).
std::vector<pid_t> own_children() {
    std::vector<pid_t> out;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == getpid())
            out.push_back(std::stoi(name));
    }
    return out;
}

struct ShellRun {
    std::string file;
    bool seen = false;
};

void on_resource(WebKitWebView*, WebKitWebResource*, WebKitURIRequest* request, gpointer data) {
    auto* run = static_cast<ShellRun*>(data);
    const char* uri = webkit_uri_request_get_uri(request);
    if (run->seen || !uri || !g_str_has_prefix(uri, "http://127.0.0.1:")) return;
    run->seen = true;
    write_time(run->file);
    g_idle_add(
        [](gpointer) -> gboolean {
            gtk_main_quit();
            return G_SOURCE_REMOVE;
        },
        nullptr);
}

// --shell FILE: the application itself, with its embedded interface and the service beside
// this program; ends at the page's first request to the service.
int shell_window(const std::string& file) {
    ShellRun run{file};
    kestrova::shell::ShellOptions options;
    options.assets = &kestrova::generated::ui_assets();
    options.config_json = kestrova::generated::app_config_json();
    options.service_dir = bin_dir();
    options.preferred_port = 0;
    options.on_window = [&run](kestrova::platform::MainWindow& window) {
        g_signal_connect(window.view(), "resource-load-started", G_CALLBACK(on_resource), &run);
    };
    std::string name = "kestrova";
    char* argv[] = {name.data(), nullptr};
    const int status = kestrova::shell::start_desktop_shell(1, argv, options);
    // The shell ends its service as its window closes; a child still left is ended here.
    for (pid_t pid : own_children()) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    return status;
}

// Every outside service the application would reach goes to a loopback port where nothing
// listens: the runs never reach the network.
void close_outside_endpoints() {
    for (const char* name :
         {"KESTROVA_COMMUNITY_API", "KESTROVA_FETCH_PROFILES_API", "KESTROVA_PROFILE_API",
          "KESTROVA_RULES_API", "KESTROVA_SUPPORT_API", "KESTROVA_UPDATE_META_API",
          "KESTROVA_MODEL_MIRROR_URL", "KESTROVA_MODEL_HUB_URL"})
        setenv(name, "http://127.0.0.1:9", 1);
}

// Variables that would point a run at the user's own folders instead of its fresh home.
bool private_variable(const std::string& entry) {
    for (const char* name :
         {"HOME=", "XDG_DATA_HOME=", "XDG_CONFIG_HOME=", "XDG_CACHE_HOME=", "XDG_STATE_HOME="})
        if (entry.starts_with(name)) return true;
    return false;
}

// Milliseconds from spawning this program in `mode` to the moment its child wrote down.
double time_child(const std::string& mode, const fs::path& home) {
    fs::create_directories(home);
    const std::string self = (bin_dir() / "shell_start_bench").string();
    const std::string file = (home / "first-request").string();
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e)
        if (!private_variable(*e)) env_text.emplace_back(*e);
    env_text.push_back("HOME=" + home.string());
    std::vector<char*> env;
    for (auto& e : env_text)
        env.push_back(e.data());
    env.push_back(nullptr);
    std::string mode_arg = mode;
    std::string file_arg = file;
    char* argv[] = {const_cast<char*>(self.c_str()), mode_arg.data(), file_arg.data(), nullptr};
    const double start = now_ms();
    pid_t pid = 0;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, env.data()) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream in(file);
    double at = 0;
    if (!(in >> at)) return -1;
    return at - start;
}

// A port the system assigns, bound and closed again for the service to take.
int free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        throw std::runtime_error("cannot bind a loopback port");
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

// Milliseconds from spawning the service to its first healthy answer.
double time_service(const fs::path& home) {
    fs::create_directories(home);
    const std::string service = (bin_dir() / "kestrova-sidecar").string();
    const int port = free_port();
    std::string home_env = "HOME=" + home.string();
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        if (!private_variable(*e)) env.push_back(*e);
    env.push_back(home_env.data());
    env.push_back(nullptr);
    std::string port_arg = std::to_string(port);
    std::string flag = "--port";
    char* argv[] = {const_cast<char*>(service.c_str()), flag.data(), port_arg.data(), nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    const double start = now_ms();
    pid_t pid = 0;
    if (posix_spawn(&pid, service.c_str(), &quiet, nullptr, argv, env.data()) != 0) return -1;
    posix_spawn_file_actions_destroy(&quiet);
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(1);
    client.set_read_timeout(5);
    double ready = -1;
    for (int i = 0; i < 6000 && ready < 0; ++i) {
        if (auto res = client.Get("/health"); res && res->status == 200)
            ready = now_ms() - start;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return ready;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string list(const std::vector<double>& v) {
    std::string out;
    for (double x : v)
        out += (out.empty() ? "" : ", ") + std::to_string(static_cast<int>(x));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--bare") return bare_window(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--shell") return shell_window(argv[2]);
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "no display: run it as shell/tests/xvfb-test.sh %s\n", argv[0]);
        return 1;
    }
    close_outside_endpoints();
    std::vector<double> bare, service, shell;
    for (int round = 0; round < kRounds; ++round) {
        std::string dir = (fs::temp_directory_path() / "kestrova-bench-start-XXXXXX").string();
        if (!mkdtemp(dir.data())) return 1;
        const fs::path home = dir;
        bare.push_back(time_child("--bare", home / "bare"));
        service.push_back(time_service(home / "service"));
        shell.push_back(time_child("--shell", home / "shell"));
        fs::remove_all(home);
    }
    const double floor = median(bare) + median(service);
    std::printf("bare window, launch to first fetch: median %.0f ms (%s)\n", median(bare),
                list(bare).c_str());
    std::printf("service, launch to healthy: median %.0f ms (%s)\n", median(service),
                list(service).c_str());
    std::printf("application, launch to the page's first request: median %.0f ms (%s)\n",
                median(shell), list(shell).c_str());
    std::printf("ratio to bare window + service: %.2fx\n", median(shell) / floor);
    return 0;
}
