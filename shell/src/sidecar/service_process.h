// The service process a window started: held by a descriptor while it runs, recorded in the
// profile so that a later start of this profile can tell its own leftover from any other process.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace kestrova::shell {

// A process as the kernel knows it: its id and its start time (process_start_time). A pid alone
// may name another process once the first has ended; the pair never does.
struct ProcessIdentity {
    pid_t pid = -1;
    std::string start_time;
    bool operator==(const ProcessIdentity&) const = default;
};

// The identity of a running process; nullopt when there is none with that pid.
std::optional<ProcessIdentity> identify_process(pid_t pid);
// True while exactly that process (same pid, same start time) exists and has not ended.
bool is_running(const ProcessIdentity& process);

// The service a shell of this profile started last, and the shell whose window it serves.
struct ServiceRecord {
    ProcessIdentity service;
    ProcessIdentity shell;
    std::string executable;  // the service's file as started
};

// The record's place in a profile's data folder.
std::filesystem::path service_record_path(const std::filesystem::path& data_root);
// Written whole (a new file renamed over the old), readable by the user only. False when it
// could not be written; the service then simply is not swept by a later start.
bool write_service_record(const std::filesystem::path& file, const ServiceRecord& record);
// Nullopt when there is no record or it does not read as one.
std::optional<ServiceRecord> read_service_record(const std::filesystem::path& file);
// Removes the record if it still names `service` (a later start may have written its own).
void clear_service_record(const std::filesystem::path& file, const ProcessIdentity& service);

// Signals the process behind `pidfd`: TERM, then KILL when it has not ended after `grace`.
// True once it has ended.
bool end_process_by_fd(int pidfd, std::chrono::milliseconds grace);

// The running service of this shell, held by a process descriptor, so that a pid the system
// has since given to another process is never signalled.
class ServiceProcess {
  public:
    ServiceProcess() = default;
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    // Holds the newly started child (it has not been reaped yet, so the pid is still its own).
    void set(pid_t pid);
    std::optional<pid_t> get() const;
    bool running() const;
    // Ends the service (TERM, then KILL after `grace`); true when none runs any more.
    bool stop(std::chrono::milliseconds grace);

  private:
    mutable std::mutex mutex_;
    pid_t pid_ = -1;
    int pidfd_ = -1;
};

using SidecarChild = ServiceProcess;

}  // namespace kestrova::shell
