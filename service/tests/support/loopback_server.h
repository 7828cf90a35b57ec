#pragma once
// A peer that tests run on loopback (a community backend, a support endpoint). It is listening
// before the constructor returns: cpp-httplib's stop() does nothing until listening has begun,
// so a server stopped before its thread got that far would be listened on for ever and its
// thread never joined.
#include <httplib.h>

#include <functional>
#include <string>
#include <thread>

namespace kestrova::testing {

class LoopbackServer {
  public:
    // `routes` adds the handlers to the server before it starts.
    explicit LoopbackServer(const std::function<void(httplib::Server&)>& routes) {
        routes(server_);
        start();
    }
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path) const;

  private:
    void start();

    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

}  // namespace kestrova::testing
