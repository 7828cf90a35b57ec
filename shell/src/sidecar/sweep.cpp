#include "sidecar/sweep.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
// glibc 2.36 declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace kestrova::shell {

namespace {

namespace fs = std::filesystem;

std::optional<std::string> exe_of(pid_t pid) {
    char buf[4096];
    std::string link = "/proc/" + std::to_string(pid) + "/exe";
    ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
    if (n < 0) return std::nullopt;
    return std::string(buf, static_cast<size_t>(n));
}

// A rebuilt or updated binary leaves running copies whose link reads "PATH (deleted)".
bool is_ours(const std::string& exe, const std::vector<std::string>& targets) {
    for (const auto& t : targets) {
        if (exe == t || exe == t + " (deleted)") return true;
    }
    return false;
}

bool has_exited(int pidfd) {
    pollfd p{pidfd, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

// Waits until every process has ended or the time is up; returns those still running.
std::vector<int> wait_for_exit(std::vector<int> pidfds, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        std::vector<int> running;
        for (int fd : pidfds) {
            if (has_exited(fd)) {
                close(fd);
            } else {
                running.push_back(fd);
            }
        }
        pidfds = std::move(running);
        if (pidfds.empty() || std::chrono::steady_clock::now() >= deadline) return pidfds;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

SweepResult sweep_orphan_services(const std::vector<fs::path>& executables,
                                  std::chrono::milliseconds grace) {
    SweepResult result;
    std::vector<std::string> targets;
    for (const auto& p : executables) {
        std::error_code ec;
        fs::path canon = fs::weakly_canonical(p, ec);
        targets.push_back((ec ? p : canon).string());
    }

    DIR* proc = opendir("/proc");
    if (!proc) {
        result.error = std::string("/proc: ") + std::strerror(errno);
        return result;
    }
    const pid_t self = getpid();
    const uid_t uid = getuid();
    std::vector<int> pidfds;
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || pid <= 0 || pid == self) continue;
        struct stat st {};
        std::string dir = std::string("/proc/") + entry->d_name;
        if (stat(dir.c_str(), &st) != 0 || st.st_uid != uid) continue;
        auto exe = exe_of(static_cast<pid_t>(pid));
        if (!exe || !is_ours(*exe, targets)) continue;
        // Hold the process by a descriptor, then look again, so a reused pid is never signalled.
        int fd = pidfd_open(static_cast<pid_t>(pid), 0);
        if (fd < 0) continue;
        exe = exe_of(static_cast<pid_t>(pid));
        if (!exe || !is_ours(*exe, targets) || pidfd_send_signal(fd, SIGTERM, nullptr, 0) != 0) {
            close(fd);
            continue;
        }
        pidfds.push_back(fd);
    }
    closedir(proc);
    result.ended = pidfds.size();

    std::vector<int> stubborn = wait_for_exit(std::move(pidfds), grace);
    for (int fd : stubborn)
        pidfd_send_signal(fd, SIGKILL, nullptr, 0);
    for (int fd : wait_for_exit(std::move(stubborn), std::chrono::milliseconds(2000)))
        close(fd);
    return result;
}

void sweep_and_log(const std::vector<fs::path>& executables, std::chrono::milliseconds grace,
                   const std::function<void(std::string_view)>& err_line) {
    SweepResult r = sweep_orphan_services(executables, grace);
    if (r.error) {
        err_line("[sidecar-sweep] process scan failed: " + *r.error + " (continuing)");
    } else if (r.ended > 0) {
        err_line("[sidecar-sweep] killed orphan sidecar(s) from a previous run");
    }
}

}  // namespace kestrova::shell
