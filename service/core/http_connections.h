#pragma once
// Keeps slow or silent clients from holding the service. Every connection gets a thread of
// its own (up to a cap), so a few that trickle in cannot starve the rest; and a connection
// that has not delivered a request's headers, or then its body, within a deadline is shut.
// The server library times out single reads only, so a client sending a byte every few
// seconds would otherwise keep its thread forever.
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/http_app.h"

namespace kestrova {

// A task queue that starts another thread whenever a connection would otherwise wait, up to
// `max_threads`; beyond that, connections wait their turn.
class GrowingPool final : public httplib::TaskQueue {
  public:
    GrowingPool(size_t initial, size_t max_threads);
    ~GrowingPool() override;
    void enqueue(std::function<void()> fn) override;
    void shutdown() override;

  private:
    void start_thread();
    void work();

    const size_t max_threads_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    size_t idle_ = 0;
    bool stopping_ = false;
};

// Watches the connections accepted on one listening port and shuts those past their deadline.
// The server reports each request's progress by its peer's address and port.
class ConnectionWatch {
  public:
    explicit ConnectionWatch(ReadDeadlines deadlines);
    ~ConnectionWatch();
    ConnectionWatch(const ConnectionWatch&) = delete;
    ConnectionWatch& operator=(const ConnectionWatch&) = delete;

    void start(int listen_fd, int port);
    void stop();

    void headers_read(const std::string& addr, int port);
    void handling(const std::string& addr, int port);
    void answered(const std::string& addr, int port);

  private:
    enum class Phase { kBody, kHandling, kAnswered };
    struct Progress {
        Phase phase;
        std::chrono::steady_clock::time_point since;
    };
    struct Connection {
        std::string peer;
        std::chrono::steady_clock::time_point seen;
    };
    void set(const std::string& addr, int port, Phase phase);
    void run();
    void scan();

    const ReadDeadlines deadlines_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::mutex m_;
    std::condition_variable cv_;
    bool stopping_ = false;
    std::map<std::string, Progress> progress_;  // by peer
    std::map<int, Connection> connections_;     // by descriptor
    std::thread thread_;
};

}  // namespace kestrova
