#include "sidecar/launcher.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "core/http_client.h"
#include "platform/spawn.h"
#include "sidecar/relay.h"
#include "sidecar/sweep.h"

namespace kestrova::shell {

namespace {

std::variant<uint16_t, std::string> bind_loopback(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::string(std::strerror(errno));
    // Same reuse rule as the service's own listener, so a closed connection's wait does not count.
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 1) != 0) {
        std::string err = std::strerror(errno);
        close(fd);
        return err;
    }
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return static_cast<uint16_t>(ntohs(addr.sin_port));
}

// Starts of the service before the launch is given up: the first, and one after it exited
// before it became ready.
constexpr int kStarts = 2;
// One health check's limit. Our service answers /health on loopback in milliseconds; a peer that
// took the connection and says nothing (a service that is stopping, another program) would
// otherwise hold the launch for ever, past all its attempts. The next attempt asks again.
constexpr long kHealthCheckMs = 5000;

// True once the process has ended; it is left for the relay, which reaps it.
bool has_exited(pid_t pid) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno == ECHILD;
    return info.si_pid == pid;
}

// A health reply is tiny; more is not our service.
constexpr size_t kLargestHealthReply = 65536;

// The profile remembers which process serves this window, so that a later start can end it
// once the window is gone, and nothing else.
void record_service(const LauncherConfig& config, pid_t pid, const std::filesystem::path& exe) {
    if (config.record_file.empty()) return;
    auto service = identify_process(pid);
    auto shell = identify_process(getpid());
    if (!service || !shell) return;
    write_service_record(config.record_file, {*service, *shell, exe.string()});
}

}  // namespace

std::variant<uint16_t, std::string> choose_service_port(uint16_t preferred) {
    auto first = bind_loopback(preferred);
    if (std::holds_alternative<uint16_t>(first)) return first;
    return bind_loopback(0);
}

std::string make_launch_secret() {
    unsigned char bytes[32];
    size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("no random bytes: ") + std::strerror(errno));
        }
        got += static_cast<size_t>(n);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
    }
    return out;
}

bool service_is_healthy(uint16_t port, const std::string& secret) {
    std::string body;
    HttpStreamRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(port) + "/health";
    if (!secret.empty()) request.headers.emplace_back(kSecretHeader, secret);
    request.direct = true;
    request.follow_redirects = false;  // whatever sends us elsewhere is not our service
    request.timeout_ms = kHealthCheckMs;
    request.on_body = [&body](std::string_view data, int64_t) {
        if (body.size() + data.size() > kLargestHealthReply) return false;
        body.append(data);
        return true;
    };
    const HttpStreamReply answer = http_stream(request);
    if (!answer.completed || answer.status < 200 || answer.status > 299) return false;
    // Whatever else answers on the port is not our service.
    Json reply = Json::parse(body, nullptr, false);
    return reply.is_object() && reply.contains("status") && reply["status"] == "ok";
}

std::optional<std::string> launch_analysis_service(const LauncherConfig& config,
                                                   PortState& port_state, SidecarChild& child,
                                                   const LauncherSink& sink) {
    auto fail = [&](const std::string& message) -> std::optional<std::string> {
        sink.err_line("Analysis service failed to start: " + message);
        sink.emit("sidecar-error", message);
        return message;
    };

    if (!config.record_file.empty()) {
        sweep_and_log(config.record_file, config.sweep_executables, config.sweep_grace,
                      sink.err_line);
    }
    std::this_thread::sleep_for(config.settle);

    const std::filesystem::path service = config.service_dir / kServiceName;
    if (access(service.c_str(), X_OK) != 0)
        return fail("Sidecar not found: " + service.string() + ": " + std::strerror(errno));

    // A port found free may be taken by another program before the service binds it; the
    // service then exits at once, and one more start on a port the system assigns follows.
    uint16_t preferred = config.preferred_port;
    for (int start = 0; start < kStarts; ++start) {
        auto chosen = choose_service_port(preferred);
        if (auto* err = std::get_if<std::string>(&chosen))
            return fail("Failed to find free port: " + *err);
        const uint16_t port = std::get<uint16_t>(chosen);

        std::vector<std::string> env;
        if (!config.secret.empty())
            env.push_back(std::string(kSecretVariable) + "=" + config.secret);
        platform::SpawnPipes pipes;
        platform::SpawnResult spawned = platform::spawn_process(
            {service.string(), "--port", std::to_string(port)}, &pipes, env);
        if (spawned.pid < 0) return fail("Failed to spawn sidecar: " + spawned.error);
        child.set(spawned.pid);
        record_service(config, spawned.pid, service);
        std::thread([pid = spawned.pid, pipes, err = sink.err_line] {
            forward_service_output(pid, pipes.stdout_fd, pipes.stderr_fd, err);
        }).detach();

        const bool last = start + 1 == kStarts;
        for (int attempt = 0; attempt < config.health_attempts; ++attempt) {
            std::this_thread::sleep_for(config.health_interval);
            if (service_is_healthy(port, config.secret)) {
                port_state.set(port);
                sink.emit("sidecar-ready", port);
                sink.out_line("Analysis service started on port " + std::to_string(port));
                return std::nullopt;
            }
            if (!last && has_exited(spawned.pid)) break;
        }
        if (!has_exited(spawned.pid)) break;  // running but never healthy: no second start
        preferred = 0;
    }
    return fail("Analysis service did not become ready in time");
}
}  // namespace kestrova::shell
