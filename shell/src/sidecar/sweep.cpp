#include "sidecar/sweep.h"

// glibc 2.36 declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sidecar/service_process.h"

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
bool runs_one_of(pid_t pid, const std::vector<std::string>& targets) {
    auto exe = exe_of(pid);
    if (!exe) return false;
    for (const auto& t : targets) {
        if (*exe == t || *exe == t + " (deleted)") return true;
    }
    return false;
}

std::vector<std::string> canonical_paths(const std::vector<fs::path>& executables) {
    std::vector<std::string> targets;
    for (const auto& p : executables) {
        std::error_code ec;
        fs::path canon = fs::weakly_canonical(p, ec);
        targets.push_back((ec ? p : canon).string());
    }
    return targets;
}

// The recorded service, still that process, still ours, whose window has gone.
bool is_leftover(const ServiceRecord& r, const std::vector<std::string>& targets) {
    if (r.service.pid == getpid()) return false;
    return is_running(r.service) && !is_running(r.shell) && runs_one_of(r.service.pid, targets);
}

}  // namespace

SweepResult sweep_orphan_services(const fs::path& record, const std::vector<fs::path>& executables,
                                  std::chrono::milliseconds grace) {
    SweepResult result;
    auto r = read_service_record(record);
    if (!r) return result;
    const std::vector<std::string> targets = canonical_paths(executables);
    if (!is_leftover(*r, targets)) {
        // A record whose service has ended is of no more use; one whose window lives is kept.
        if (!is_running(r->service)) clear_service_record(record, r->service);
        return result;
    }
    // Hold the process by a descriptor, then look again, so a reused pid is never signalled.
    const int fd = pidfd_open(r->service.pid, 0);
    if (fd < 0) return result;
    if (is_leftover(*r, targets)) {
        if (end_process_by_fd(fd, grace)) {
            result.ended = 1;
            clear_service_record(record, r->service);
        } else {
            result.error = "pid " + std::to_string(r->service.pid) + " did not end";
        }
    }
    close(fd);
    return result;
}

void sweep_and_log(const fs::path& record, const std::vector<fs::path>& executables,
                   std::chrono::milliseconds grace,
                   const std::function<void(std::string_view)>& err_line) {
    SweepResult r = sweep_orphan_services(record, executables, grace);
    if (r.error) {
        err_line("[sidecar-sweep] leftover service not ended: " + *r.error + " (continuing)");
    } else if (r.ended > 0) {
        err_line("[sidecar-sweep] killed orphan sidecar(s) from a previous run");
    }
}

}  // namespace kestrova::shell
