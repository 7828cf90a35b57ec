#include "support/sidecar_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

extern char** environ;

namespace kestrova::testing {
namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Every folder a test program made is removed when that program ends, so runs on one machine do
// not pile up homes, logs and reports under /tmp. Only the process that made a folder removes it:
// a child that leaves through exit() after a failed exec must not take its parent's folders.
class MadeFolders {
  public:
    void add(const std::string& path) {
        const std::lock_guard<std::mutex> lock(mutex_);
        paths_.push_back(path);
    }
    ~MadeFolders() {
        if (::getpid() != owner_) return;
        for (const auto& path : paths_) {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    }

  private:
    pid_t owner_ = ::getpid();
    std::mutex mutex_;
    std::vector<std::string> paths_;
};

MadeFolders& made_folders() {
    static MadeFolders folders;
    return folders;
}

}  // namespace

// The port stays bound, not listening, until this test program ends, so no other bind to port 0
// on the machine is given it in the meantime (another test's service would otherwise be able to
// take it between this probe and our service's start). The service binds it beside this socket
// with SO_REUSEADDR, which the kernel allows while this one does not listen; a connection to a
// port nobody listens on is still refused.
int free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);  // not handed to the service
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        throw std::runtime_error("cannot bind a loopback port to lend the service");
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

std::string make_temp_dir(const std::string& prefix) {
    const char* t = std::getenv("TMPDIR");
    std::string templ = std::string(t && *t ? t : "/tmp") + "/" + prefix + "XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    made_folders().add(buf.data());
    return buf.data();
}

std::string closed_endpoint() {
    static const int port = free_port();
    return "http://127.0.0.1:" + std::to_string(port);
}

SidecarProcess::SidecarProcess(SidecarOptions options) {
    home_ = options.home.empty() ? make_temp_dir() : options.home;
    const std::string root = home_ + "/.kestrova";
    struct stat existing {};
    if (!options.demo_case && ::stat((root + "/settings.json").c_str(), &existing) != 0) {
        std::ifstream shipped(std::string(KESTROVA_BIN_DIR) + "/data/default_settings.json");
        auto settings = nlohmann::ordered_json::parse(shipped);
        settings["demo_case_seeded"] = true;
        ::mkdir(root.c_str(), 0700);
        std::ofstream(root + "/settings.json") << settings.dump(2) << "\n";
        ::chmod((root + "/settings.json").c_str(), 0600);  // as private as the service's own
    }
    port_ = options.port ? options.port : free_port();
    out_path_ = home_ + "/sidecar.stdout";
    err_path_ = home_ + "/sidecar.stderr";

    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        auto eq = kv.find('=');
        if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    env["HOME"] = home_;
    const std::string closed = closed_endpoint();
    for (const char* name :
         {"KESTROVA_COMMUNITY_API", "KESTROVA_FETCH_PROFILES_API", "KESTROVA_PROFILE_API",
          "KESTROVA_RULES_API", "KESTROVA_SUPPORT_API", "KESTROVA_UPDATE_META_API",
          "KESTROVA_MODEL_MIRROR_URL", "KESTROVA_MODEL_HUB_URL"})
        env[name] = closed;
    if (options.private_tmp) {
        tmp_dir_ = home_ + "/tmp";
        ::mkdir(tmp_dir_.c_str(), 0700);
        env["TMPDIR"] = tmp_dir_;
    }
    // A launch secret only when the test asks for one; then every client of ours sends it.
    env.erase("KESTROVA_SIDECAR_SECRET");
    for (const auto& [k, v] : options.env)
        env[k] = v;
    if (auto it = env.find("KESTROVA_SIDECAR_SECRET"); it != env.end()) secret_ = it->second;

    std::vector<std::string> args = {KESTROVA_SIDECAR_PATH};
    if (options.args.empty()) {
        args.push_back("--port");
        args.push_back(std::to_string(port_));
    } else {
        args.insert(args.end(), options.args.begin(), options.args.end());
    }

    std::vector<std::string> env_strings;
    for (const auto& [k, v] : env)
        env_strings.push_back(k + "=" + v);
    std::vector<char*> argv, envp;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env_strings)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int out = ::open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, 1);
        ::dup2(err, 2);
        int devnull = ::open("/dev/null", O_RDONLY);
        ::dup2(devnull, 0);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    pid_ = pid;
    if (options.wait_for_health && !wait_healthy())
        throw std::runtime_error("service did not become healthy; stderr:\n" + stderr_text());
}

SidecarProcess::~SidecarProcess() {
    stop();
}

httplib::Client SidecarProcess::client() const {
    httplib::Client c("127.0.0.1", port_);
    c.set_connection_timeout(5);
    // Each send and receive may wait this long for the other side: a large body (megabytes)
    // fills the socket while a loaded service has not yet been scheduled to read it, and
    // cpp-httplib's own 5 s would fail the request.
    c.set_read_timeout(120);
    c.set_write_timeout(120);
    if (!secret_.empty()) c.set_default_headers({{"X-Kestrova-Secret", secret_}});
    return c;
}

std::string SidecarProcess::stderr_text() const {
    return slurp(err_path_);
}
std::string SidecarProcess::stdout_text() const {
    return slurp(out_path_);
}

bool SidecarProcess::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        pid_ = -1;
        return false;
    }
    return true;
}

bool SidecarProcess::wait_healthy(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!running()) return false;
        httplib::Client c = client();
        c.set_connection_timeout(1);
        if (auto r = c.Get("/health"); r && r->status == 200) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

int SidecarProcess::wait_exit(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!running()) return exit_status_;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

void SidecarProcess::stop() {
    if (!running()) return;
    ::kill(pid_, SIGTERM);
    if (wait_exit(std::chrono::seconds(5)) >= 0) return;
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        wait_exit(std::chrono::seconds(5));
    }
}

}  // namespace kestrova::testing
