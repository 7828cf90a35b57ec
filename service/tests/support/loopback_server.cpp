#include "support/loopback_server.h"

#include <gtest/gtest.h>

#include <chrono>

namespace kestrova::testing {

void LoopbackServer::start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        ADD_FAILURE() << "the loopback server could not bind a port";
        return;
    }
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // No time limit: a thread that never starts is a hang for the test's own limit to report.
    while (!server_.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackServer::~LoopbackServer() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

std::string LoopbackServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace kestrova::testing
