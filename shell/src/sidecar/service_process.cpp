/*
 * Follows the service process through two handles. A ServiceProcess holds a pidfd, which stays
 * tied to one process, while a JSON record of pid and start time outlives the shell for the next
 * start to read. Recorded identities are tested by looking the pid up again and comparing both
 * fields. Signals go only through end_process_by_fd, which stop() and the startup sweep share.
 */
#include "sidecar/service_process.h"

#include <poll.h>
#include <signal.h>
// glibc 2.36 declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "core/paths.h"
#include "platform/json.h"

namespace kestrova::shell {

namespace {

namespace fs = std::filesystem;

constexpr const char* kRecordName = "service-process.json";
// How often a stop looks whether the process has ended.
constexpr auto kEndPoll = std::chrono::milliseconds(20);
// After KILL the kernel ends a process at once; this only bounds a wait that cannot end.
constexpr auto kKillWait = std::chrono::milliseconds(2000);

// A pidfd turns readable when its process exits, even before it is reaped. The zero timeout makes
// this a look without waiting, and a failed poll counts as still running.
bool has_ended(int pidfd) {
    pollfd p{pidfd, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

// Looks before it checks the deadline, so a zero limit still gets one look. The sleep can overrun:
// with a limit of 50 ms the looks fall at about 0, 20, 40 and 60 ms, and only the last gives up.
bool wait_for_end(int pidfd, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!has_ended(pidfd)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kEndPoll);
    }
    return true;
}

Json identity_json(const ProcessIdentity& p) {
    return Json{{"pid", p.pid}, {"start_time", p.start_time}};
}

std::optional<ProcessIdentity> identity_from(const Json& j) {
    if (!j.is_object() || !j.contains("pid") || !j.contains("start_time")) return std::nullopt;
    const Json& pid = j["pid"];
    const Json& start = j["start_time"];
    // The type test must come first, because get() throws on a non-number.
    if (!pid.is_number_integer() || pid.get<long long>() <= 0 || !start.is_string())
        return std::nullopt;
    return ProcessIdentity{static_cast<pid_t>(pid.get<long long>()), start.get<std::string>()};
}

}  // namespace

std::optional<ProcessIdentity> identify_process(pid_t pid) {
    if (pid <= 0) return std::nullopt;
    auto started = process_start_time(std::to_string(pid));
    if (!started) return std::nullopt;
    return ProcessIdentity{pid, *started};
}

bool is_running(const ProcessIdentity& process) {
    auto now = identify_process(process.pid);
    return now && *now == process;
}

fs::path service_record_path(const fs::path& data_root) {
    return data_root / kRecordName;
}

bool write_service_record(const fs::path& file, const ServiceRecord& record) {
    Json j{{"service", identity_json(record.service)},
           {"shell", identity_json(record.shell)},
           {"executable", record.executable}};
    try {
        write_file_atomic(file, j.dump() + "\n");
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<ServiceRecord> read_service_record(const fs::path& file) {
    std::string text;
    try {
        text = read_file(file);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // With exceptions off, malformed text yields a discarded value, which fails is_object() below.
    const Json j = Json::parse(text, nullptr, false);
    if (!j.is_object() || !j.contains("executable") || !j["executable"].is_string())
        return std::nullopt;
    // A missing member becomes null, which identity_from rejects.
    auto service = identity_from(j.value("service", Json()));
    auto shell = identity_from(j.value("shell", Json()));
    if (!service || !shell) return std::nullopt;
    return ServiceRecord{*service, *shell, j["executable"].get<std::string>()};
}

void clear_service_record(const fs::path& file, const ProcessIdentity& service) {
    auto record = read_service_record(file);
    if (!record || record->service != service) return;
    std::error_code ec;
    fs::remove(file, ec);
}

bool end_process_by_fd(int pidfd, std::chrono::milliseconds grace) {
    if (has_ended(pidfd)) return true;
    // ESRCH means the process ended after the look above, which is success; other errors mean it
    // could not be signalled.
    if (pidfd_send_signal(pidfd, SIGTERM, nullptr, 0) != 0) return errno == ESRCH;
    if (wait_for_end(pidfd, grace)) return true;
    if (pidfd_send_signal(pidfd, SIGKILL, nullptr, 0) != 0 && errno != ESRCH) return false;
    return wait_for_end(pidfd, kKillWait);
}

ServiceProcess::~ServiceProcess() {
    if (pidfd_ >= 0) close(pidfd_);
}

void ServiceProcess::set(pid_t pid) {
    const int fd = pidfd_open(pid, 0);
    std::lock_guard lock(mutex_);
    if (pidfd_ >= 0) close(pidfd_);
    pid_ = pid;
    pidfd_ = fd;
}

// Still gives the pid after the process has ended, since stop() does not reset it.
std::optional<pid_t> ServiceProcess::get() const {
    std::lock_guard lock(mutex_);
    if (pid_ < 0) return std::nullopt;
    return pid_;
}

bool ServiceProcess::running() const {
    std::lock_guard lock(mutex_);
    return pidfd_ >= 0 && !has_ended(pidfd_);
}

// The lock is held through the whole wait, so set() cannot close the descriptor in use; get() and
// running() block meanwhile.
bool ServiceProcess::stop(std::chrono::milliseconds grace) {
    std::lock_guard lock(mutex_);
    if (pidfd_ < 0) return true;
    return end_process_by_fd(pidfd_, grace);
}

}  // namespace kestrova::shell
