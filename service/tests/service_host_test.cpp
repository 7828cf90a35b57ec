#include "core/service_host.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/sidecar_process.h"

using namespace kestrova;
using kestrova::testing::SidecarOptions;
using kestrova::testing::SidecarProcess;

namespace {

std::string first_line(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

TEST(CommandLineTest, PortOption) {
    struct Case {
        std::vector<const char*> args;
        int port;  // 0: refused
        int exit_code;
    };
    const std::vector<Case> cases = {
        {{}, 8000, 0},
        {{"--port", "0"}, 8000, 0},
        {{"--port", "8123"}, 8123, 0},
        {{"--port=8124"}, 8124, 0},
        {{"--port", "65535"}, 65535, 0},
        {{"--port", "abc"}, 0, 2},
        {{"--port", "70000"}, 0, 2},
        {{"--port", "-1"}, 0, 2},
        {{"--port", "12.5"}, 0, 2},
        {{"--port"}, 0, 2},
        {{"--bogus"}, 0, 2},
        {{"extra"}, 0, 2},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv = {"kestrova-sidecar"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto r = parse_command_line(static_cast<int>(argv.size()), argv.data());
        std::string label = c.args.empty() ? "(none)" : std::string(c.args[0]);
        EXPECT_EQ(r.port.value_or(0), c.port) << label;
        EXPECT_EQ(r.exit_code, c.exit_code) << label;
        if (c.exit_code == 2) {
            EXPECT_EQ(r.message.rfind("usage: kestrova-sidecar", 0), 0u) << label;
        }
    }
    EXPECT_EQ(
        start_line(8000),
        R"({"port": 8000, "sidecar_version": "v27.19-AGNOSTIC-HARVESTER", "build_time": "2026-05-02 1:20 PM"})");
}

TEST(ServiceHostTest, StartLineThenHealthOnLoopbackOnly) {
    SidecarProcess sidecar;
    std::string err = sidecar.stderr_text();
    EXPECT_EQ(first_line(err), start_line(sidecar.port()));
    auto c = sidecar.client();
    auto r = c.Get("/health");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, R"({"status":"ok","version":"v16.0-NATIVE-TEXT-ALPHA"})");

    // The hook's lines come in order, before any serving.
    const std::vector<std::string> in_order = {"[sidecar] Initializing local database schema...",
                                               "[sidecar] Registered routes: [{GET} /health",
                                               "[sidecar] Verifying / downloading Qwen AI model…"};
    size_t pos = 0;
    for (const auto& line : in_order) {
        size_t at = err.find(line, pos);
        EXPECT_NE(at, std::string::npos) << line;
        pos = at;
    }
    // No line per request.
    c.Get("/health");
    EXPECT_EQ(sidecar.stderr_text().find("GET /health HTTP"), std::string::npos);

    // Only 127.0.0.1 listens: the same port on another local address is free to bind.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(sidecar.port()));
    inet_pton(AF_INET, "127.0.0.2", &addr.sin_addr);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
}

TEST(ServiceHostTest, SecondServiceOnABusyPortFails) {
    SidecarProcess first;
    SidecarOptions o;
    o.port = first.port();
    o.wait_for_health = false;
    SidecarProcess second(o);
    int status = second.wait_exit(std::chrono::seconds(20));
    EXPECT_NE(status, 0);
    EXPECT_NE(status, -1);
    auto c = first.client();
    auto r = c.Get("/health");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
}

TEST(ServiceHostTest, BadPortExitsTwoWithoutStartLine) {
    for (const char* value : {"abc", "70000", "-1"}) {
        SidecarOptions o;
        o.args = {"--port", value};
        o.wait_for_health = false;
        SidecarProcess p(o);
        EXPECT_EQ(p.wait_exit(), 2) << value;
        std::string err = p.stderr_text();
        EXPECT_EQ(err.find("{\"port\""), std::string::npos) << value;
        EXPECT_NE(err.find("usage: kestrova-sidecar"), std::string::npos) << value;
    }
}

TEST(ServiceHostTest, CrossOriginOverTheWire) {
    SidecarProcess sidecar;
    auto c = sidecar.client();
    auto ok = c.Get("/health", {{"Origin", "kestrova://localhost"}});
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    EXPECT_EQ(ok->get_header_value("Access-Control-Allow-Origin"), "kestrova://localhost");
    auto pre = c.Options(
        "/health", {{"Origin", "http://localhost:1420"}, {"Access-Control-Request-Method", "GET"}});
    ASSERT_TRUE(pre);
    EXPECT_EQ(pre->status, 200);
    EXPECT_EQ(pre->get_header_value("Access-Control-Allow-Origin"), "http://localhost:1420");
    auto evil = c.Get("/health", {{"Origin", "http://evil.example"}});
    ASSERT_TRUE(evil);
    EXPECT_EQ(evil->status, 403);
    EXPECT_FALSE(evil->has_header("Access-Control-Allow-Origin"));
    auto rebound = c.Get("/health", {{"Host", "evil.example"}});
    ASSERT_TRUE(rebound);
    EXPECT_EQ(rebound->status, 403);
}

}  // namespace
