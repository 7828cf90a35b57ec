// Small helpers shared by the shell tests: private folders, processes, ports.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kestrova::test {

namespace fs = std::filesystem;

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

  private:
    fs::path path_;
};

std::string read_text(const fs::path& path);
void write_text(const fs::path& path, const std::string& text, bool executable = false);

bool wait_until(const std::function<bool()>& pred, std::chrono::milliseconds limit);

// A process started by a test, ended (TERM, then KILL) and reaped by its pid at destruction.
// How long a child may take to end after TERM before it is killed. A window ends its service
// first (3 s of grace, 2 s more after KILL), then takes down GTK and WebKit, all slower on a
// loaded machine: this bounds a hang, it is no expected duration.
inline constexpr std::chrono::seconds kEndAfterTerm{60};

class Child {
  public:
    // env entries override the test's own environment; stdout/stderr go to the given files
    // (or are inherited when empty).
    Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
          const fs::path& out = {}, const fs::path& err = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // Waits for the exit; its status, or nullopt on time-out.
    std::optional<int> wait(std::chrono::milliseconds limit);
    // TERM, and the exit waited for; KILL only for a child that has not ended after
    // kEndAfterTerm. True when it ended on TERM (or had ended before).
    bool stop();

  private:
    pid_t pid_ = -1;
    bool reaped_ = false;
};

// True while the process exists and is not a zombie.
bool process_alive(pid_t pid);
// Processes whose executable is exactly `exe`.
std::vector<pid_t> processes_running(const fs::path& exe);
// Ends a process that is not our child (TERM, then KILL after a while).
void end_process(pid_t pid);

// A listening loopback socket on the port (0: any); -1 when it cannot be had.
int listen_on(uint16_t port);
uint16_t port_of(int fd);
// A loopback port kept from every other bind to port 0 until this program ends.
uint16_t free_port();

// A stub `xdg-open` in `dir` that logs each argument on its own line to `log` and exits with
// `status`; `dir` is put first on PATH.
void install_stub_opener(const fs::path& dir, const fs::path& log, int status = 0);

// A folder laid out like an installation: the shell (copied, so it finds its neighbours
// here) and, when given, a service binary as kestrova-sidecar with the data folder beside it.
void make_install_dir(const fs::path& dir, const std::optional<fs::path>& service);

// The service to use: the real one once it is built, else the stand-in.
fs::path service_binary();
bool real_service_available();

}  // namespace kestrova::test
