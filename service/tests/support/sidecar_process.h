#pragma once
// Starts the real kestrova-sidecar for a test: a fresh HOME, a free loopback port, every outside
// endpoint pointed at a closed loopback port, output captured to files. Ended by its pid.
#include <httplib.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace kestrova::testing {

// A port on 127.0.0.1 kept from every other bind to port 0 until this program ends.
int free_port();
// A new empty folder under the system's temporary folder.
std::string make_temp_dir(const std::string& prefix = "kestrova-test-");
// A loopback address where nothing listens (for outside endpoints).
std::string closed_endpoint();

struct SidecarOptions {
    std::string home;                        // empty: a new temporary folder
    int port = 0;                            // 0: a free port
    std::vector<std::string> args;           // empty: --port <port>
    std::map<std::string, std::string> env;  // extra or overriding variables
    bool wait_for_health = true;
    // A home without settings starts with settings saying the demo case was already seeded,
    // so no start-up thread adds a case under the test; true lets the first start seed it.
    bool demo_case = false;
    // TMPDIR is a folder of its own under the home (tmp_dir()), so a test can look at the
    // service's temporary files without seeing another test's.
    bool private_tmp = false;
};

class SidecarProcess {
  public:
    explicit SidecarProcess(SidecarOptions options = {});
    ~SidecarProcess();
    SidecarProcess(const SidecarProcess&) = delete;
    SidecarProcess& operator=(const SidecarProcess&) = delete;

    int port() const { return port_; }
    int pid() const { return pid_; }
    const std::string& home() const { return home_; }
    // The service's TMPDIR when it was started with a private one; empty otherwise.
    const std::string& tmp_dir() const { return tmp_dir_; }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Sends the launch secret when the service was started with one. Tests talk through
    // ServiceClient (support/service_client.h); this is its transport.
    httplib::Client client() const;

    std::string stderr_text() const;
    std::string stdout_text() const;

    // Polls /health until it answers 200 or the time runs out.
    bool wait_healthy(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Waits for the process to end; returns its exit status, or -1 on time-out.
    int wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    bool running();
    // TERM, then KILL after a grace period.
    void stop();

  private:
    std::string home_;
    std::string tmp_dir_;
    int port_ = 0;
    int pid_ = -1;
    int exit_status_ = -1;
    std::string out_path_, err_path_;
    std::string secret_;
};

}  // namespace kestrova::testing
