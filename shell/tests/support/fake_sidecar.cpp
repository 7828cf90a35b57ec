// A stand-in for the analysis service, for launcher cases the real one cannot show (odd health
// replies, noisy output, early exit). Started with exactly "--port N" like the real one; the rest
// comes from the environment:
//   FAKE_HEALTH_STATUS  status of GET /health (default 200)
//   FAKE_HEALTH_BODY    its body (default {"status": "ok"})
//   FAKE_STDERR         text written to standard error at start (\n, \t, \xHH escapes)
//   FAKE_STDOUT_BYTES   bytes written to standard output before listening
//   FAKE_EXIT_MS        exit this long after start, without listening
//   FAKE_IGNORE_TERM    "1": ignore SIGTERM
//   FAKE_LOG            file that receives "wrote N" once standard output was written
#include <httplib.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

std::string env(const char* name, const std::string& fallback = "") {
    const char* v = std::getenv(name);
    return v ? v : fallback;
}

std::string unescape(const std::string& in) {
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '\\' || i + 1 >= in.size()) {
            out += in[i];
            continue;
        }
        char c = in[++i];
        if (c == 'n') {
            out += '\n';
        } else if (c == 't') {
            out += '\t';
        } else if (c == 'r') {
            out += '\r';
        } else if (c == 'x' && i + 2 < in.size() + 1) {
            out += static_cast<char>(std::stoi(in.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::string(argv[1]) != "--port") {
        std::fprintf(stderr, "usage: fake_sidecar --port N\n");
        return 2;
    }
    const int port = std::atoi(argv[2]);
    signal(SIGPIPE, SIG_IGN);
    if (env("FAKE_IGNORE_TERM") == "1") signal(SIGTERM, SIG_IGN);

    std::fprintf(stderr, "{\"port\": %d, \"sidecar_version\": \"fake\"}\n", port);
    const std::string err = unescape(env("FAKE_STDERR"));
    std::fwrite(err.data(), 1, err.size(), stderr);
    std::fflush(stderr);

    if (long n = std::atol(env("FAKE_STDOUT_BYTES", "0").c_str()); n > 0) {
        std::string chunk(4096, 'x');
        chunk.back() = '\n';
        for (long written = 0; written < n; written += static_cast<long>(chunk.size())) {
            std::fwrite(chunk.data(), 1, chunk.size(), stdout);
        }
        std::fflush(stdout);
        if (!env("FAKE_LOG").empty())
            std::ofstream(env("FAKE_LOG"), std::ios::app) << "wrote " << n << "\n";
    }

    if (!env("FAKE_EXIT_MS").empty()) {
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::atol(env("FAKE_EXIT_MS").c_str())));
        return 0;
    }

    httplib::Server server;
    // As the real service binds: SO_REUSEADDR, not cpp-httplib's default SO_REUSEPORT, which
    // cannot share the port a test holds bound (unlistened) so no one else is given it.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    const int status = std::atoi(env("FAKE_HEALTH_STATUS", "200").c_str());
    const std::string body = env("FAKE_HEALTH_BODY", "{\"status\": \"ok\"}");
    server.Get("/health", [&](const httplib::Request& req, httplib::Response& res) {
        const std::string origin = req.get_header_value("Origin");
        if (origin == "kestrova://localhost") res.set_header("Access-Control-Allow-Origin", origin);
        res.status = status;
        if (status != 204) res.set_content(body, "application/json");
    });
    server.listen("127.0.0.1", port);
    return 0;
}
