// Starts the analysis service beside the shell, finds it a port and waits until it is healthy.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/shared_slot.h"
#include "platform/json.h"
#include "sidecar/service_process.h"

namespace kestrova::shell {

inline constexpr std::string_view kServiceName = "kestrova-sidecar";
// How the service learns its launch secret (its environment, never its command line, which
// every local user can read) and the header in which every request must carry it.
inline constexpr std::string_view kSecretVariable = "KESTROVA_SIDECAR_SECRET";
inline constexpr std::string_view kSecretHeader = "X-Kestrova-Secret";

// 32 random bytes from the kernel, as 64 hex digits: a new one for every launch.
std::string make_launch_secret();

struct LauncherConfig {
    std::filesystem::path service_dir;  // the folder holding kestrova-sidecar
    // The profile's record of its service (service_record_path); empty: none is kept or swept.
    std::filesystem::path record_file;
    std::vector<std::filesystem::path> sweep_executables;  // binaries a recorded leftover may run
    uint16_t preferred_port = 8000;
    std::chrono::milliseconds settle{250};
    std::chrono::milliseconds sweep_grace{3000};
    int health_attempts = 180;
    std::chrono::milliseconds health_interval{500};
    // Handed to the service and sent with every health check; empty: the service asks for none.
    std::string secret;
};

struct LauncherSink {
    std::function<void(std::string_view)> err_line;
    std::function<void(std::string_view)> out_line;
    std::function<void(const std::string& event, const Json& payload)> emit;
};

// The port for the service: the preferred one when it can be bound on 127.0.0.1, else one the
// system assigns. The listener is closed again. Returns the port or the error text.
std::variant<uint16_t, std::string> choose_service_port(uint16_t preferred);

// True when GET /health, sent with `secret` when there is one, answers 2xx with a JSON body
// whose "status" is "ok". Another program on the port does not know the secret.
bool service_is_healthy(uint16_t port, const std::string& secret = {});

// The whole start: sweep, pause, port, spawn, record, relay, health polling, then sidecar-ready
// or sidecar-error. Blocks until ready or failed; the relay goes on on a thread of its own.
// Returns nothing when the service is ready, else the failure's message.
std::optional<std::string> launch_analysis_service(const LauncherConfig& config,
                                                   PortState& port_state, SidecarChild& child,
                                                   const LauncherSink& sink);

}  // namespace kestrova::shell
