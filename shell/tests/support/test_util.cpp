/*
 * Gives the shell tests private folders, child processes, loopback ports and a stubbed
 * installation to run against. Waiting goes through wait_until, which polls with short sleeps and
 * runs no GTK main loop. A Child is spawned in its constructor and reaped once, after which its
 * pid is not signalled again; processes the test did not start are found and watched through /proc
 * instead. The PATH change made for the stub opener lasts for the rest of the test program.
 */
#include "support/test_util.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace kestrova::test {

TempDir::TempDir() {
    // mkdtemp replaces the six X in place, so the pattern has to be a writable string and holds
    // the final path afterwards.
    std::string pattern = (fs::temp_directory_path() / "kestrova-shell-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ec);
}

// A file that is missing gives an empty string, so a test can poll a log before its writer has
// created it.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buf;
    buf << in.rdbuf();
    return buf.str();
}

void write_text(const fs::path& path, const std::string& text, bool executable) {
    fs::create_directories(path.parent_path());
    // The temporary stream is closed at the end of this statement, so the text is complete and the
    // file no longer open for writing when a test executes it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    if (executable)
        fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// pred is tested before the clock, so it runs at least once even with a zero limit, and a success
// during the last sleep still counts.
bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// argv needs at least the program name, which is looked up on PATH when it has no slash. A failed
// start throws.
Child::Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
             const fs::path& out, const fs::path& err) {
    // The map keeps one entry per name, so an override replaces the inherited value instead of
    // standing beside it. The split is at the first '=': "A=b=c" becomes name A with value "b=c".
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        size_t eq = kv.find('=');
        if (eq != std::string::npos) merged[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const auto& [k, v] : env)
        merged[k] = v;
    std::vector<std::string> env_strings;
    for (const auto& [k, v] : merged)
        env_strings.push_back(k + "=" + v);
    // The pointers refer into env_strings, so that vector must be complete before they are taken;
    // growing it later could move the strings. args and args_copy follow the same rule.
    std::vector<char*> envp;
    for (auto& s : env_strings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> args_copy = argv;
    std::vector<char*> args;
    for (auto& a : args_copy)
        args.push_back(a.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is /dev/null, so a child that reads it gets end of file instead of waiting on
    // the terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!out.empty())
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
    if (!err.empty())
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
    // posix_spawnp returns the error number rather than setting errno, hence strerror(rc).
    int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
}

Child::~Child() {
    stop();
}

bool Child::running() {
    if (reaped_) return false;
    int status = 0;
    // With WNOHANG waitpid gives 0 while the child runs and the pid once it has ended. That second
    // answer also frees the pid for reuse, so reaped_ must be set at once.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        return false;
    }
    return true;
}

std::optional<int> Child::wait(std::chrono::milliseconds limit) {
    int status = 0;
    bool done = wait_until(
        [&] {
            if (reaped_) return true;
            if (waitpid(pid_, &status, WNOHANG) == pid_) reaped_ = true;
            return reaped_;
        },
        limit);
    if (!done) return std::nullopt;
    // A death by signal is reported as shells do it: SIGKILL, number 9, gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool Child::stop() {
    if (reaped_ || pid_ <= 0) return true;
    kill(pid_, SIGTERM);
    // Only the presence of a status counts here, not its value: a child that exits with 1 on TERM
    // has still ended on TERM.
    if (wait(kEndAfterTerm)) return true;
    kill(pid_, SIGKILL);
    wait(std::chrono::seconds(5));
    return false;
}

bool process_alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    // The state letter follows the command name, which is in parentheses and may itself hold
    // spaces or ')'. Searching from the end copes with "12 (a) b) S 1": the last ')' is followed
    // by a space and then S.
    size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

std::vector<pid_t> processes_running(const fs::path& exe) {
    std::vector<pid_t> out;
    std::error_code ec;
    // The exe link in /proc holds a resolved path, so the wanted one is resolved too before
    // comparing.
    const fs::path target = fs::weakly_canonical(exe, ec);
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code lec;
        // Processes whose link cannot be read, such as those of other users, are skipped.
        fs::path link = fs::read_symlink(entry.path() / "exe", lec);
        if (!lec && link == target && process_alive(std::stoi(name)))
            out.push_back(std::stoi(name));
    }
    return out;
}

void end_process(pid_t pid) {
    kill(pid, SIGTERM);
    if (!wait_until([&] { return !process_alive(pid); }, std::chrono::seconds(5))) {
        kill(pid, SIGKILL);
        wait_until([&] { return !process_alive(pid); }, std::chrono::seconds(5));
    }
    // Reaps the process if it is our child after all; for any other process the call just fails.
    waitpid(pid, nullptr, WNOHANG);
}

int listen_on(uint16_t port) {
    // SOCK_CLOEXEC keeps a spawned child from inheriting the socket and holding the port after the
    // test closes it.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;  // closed connections of an earlier holder must not keep the port from us
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

uint16_t port_of(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

// The port stays bound, not listening, until this test program ends, so no other bind to port 0
// on the machine is given it before the service the test starts on it binds it (with
// SO_REUSEADDR, which the kernel allows beside a socket that does not listen).
uint16_t free_port() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    // The option is needed on both sockets for the shared bind, so it is set here as well as in
    // the service.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        throw std::runtime_error("cannot bind a loopback port to lend the service");
    return port_of(fd);
}

void install_stub_opener(const fs::path& dir, const fs::path& log, int status) {
    // For one argument the log gains "argc=1" and then the argument. The log path stands in single
    // quotes in the script, so it may hold spaces but no single quote.
    write_text(dir / "xdg-open",
               "#!/bin/sh\nprintf 'argc=%s\\n' \"$#\" >> '" + log.string() +
                   "'\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + log.string() +
                   "'; done\nexit " + std::to_string(status) + "\n",
               true);
    const char* path = std::getenv("PATH");
    setenv("PATH", (dir.string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
}

void make_install_dir(const fs::path& dir, const std::optional<fs::path>& service) {
    fs::create_directories(dir);
    fs::copy_file(KESTROVA_SHELL_EXE, dir / "kestrova", fs::copy_options::overwrite_existing);
    if (service) {
        fs::copy_file(*service, dir / "kestrova-sidecar", fs::copy_options::overwrite_existing);
        // A failure to link is ignored, so a second call on the same folder keeps the link it
        // already has.
        std::error_code ec;
        fs::create_directory_symlink(fs::weakly_canonical(KESTROVA_DATA_DIR), dir / "data", ec);
    }
}

bool real_service_available() {
    const std::string real = KESTROVA_REAL_SIDECAR;
    return !real.empty() && fs::exists(real);
}

fs::path service_binary() {
    return real_service_available() ? fs::path(KESTROVA_REAL_SIDECAR)
                                    : fs::path(KESTROVA_FAKE_SIDECAR);
}

}  // namespace kestrova::test
