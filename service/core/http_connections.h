#pragma once
// The service's own handling of each accepted connection under cpp-httplib: every read goes
// through a stream of ours with a deadline per phase and a cap on the bytes of a request's
// line and headers, the connections are bounded in total and per peer (the slowest idle or
// half-sent ones make room for a new one), and the pool of threads grows with the
// connections and shrinks back when they are gone. The library itself only times single
// reads, grows a request line without bound and reads a body before any handler of ours ran.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/http_app.h"

namespace kestrova {

// A task queue that starts another thread whenever a task would otherwise wait, up to
// `max_threads`; a thread idle for `linger` ends while more than `initial` are left.
class GrowingPool final : public httplib::TaskQueue {
  public:
    GrowingPool(size_t initial, size_t max_threads, std::chrono::milliseconds linger);
    ~GrowingPool() override;
    void enqueue(std::function<void()> fn) override;
    void shutdown() override;

  private:
    void start_thread();
    void work();

    const size_t initial_;
    const size_t max_threads_;
    const std::chrono::milliseconds linger_;
    std::mutex m_;
    std::condition_variable cv_;
    std::condition_variable ended_;
    std::vector<std::function<void()>> jobs_;  // oldest first
    size_t next_job_ = 0;
    size_t alive_ = 0;
    size_t idle_ = 0;
    bool stopping_ = false;
};

class ConnectionStream;

// One accepted socket, owned by the thread that serves it.
struct Connection {
    enum class Phase { kIdle, kHead, kBody, kHandling };

    int fd = -1;
    std::string addr;  // the peer's address
    int port = 0;      // the peer's port
    Phase phase = Phase::kIdle;
    std::chrono::steady_clock::time_point since;  // when the phase began
    size_t head_bytes = 0;                        // of the request being read
    ConnectionStream* stream = nullptr;           // while it is served

    // Set while a request is answered, read after it.
    bool close_after = false;  // a refusal or a body left unread
    bool declares_body = false;
    bool body_read = false;
    bool large = false;  // its body or reply was large: hand memory back afterwards

    std::string key() const { return addr + ":" + std::to_string(port); }
};

// The connections being served. Admitting one past a bound shuts the connection of that peer
// (or of any peer, for the total bound) that has waited longest without sending a request
// or still sends its headers; when none is in that state the new one is refused.
class ConnectionRegistry {
  public:
    explicit ConnectionRegistry(ConnectionLimits limits) : limits_(limits) {}

    bool admit(Connection& c);
    void leave(Connection& c);
    void set_phase(Connection& c, Connection::Phase phase);
    // The connection of a request's peer, null when it is not ours.
    Connection* find(const std::string& addr, int port);
    size_t size();

  private:
    bool make_room(const std::string* addr);

    const ConnectionLimits limits_;
    std::mutex m_;
    std::map<std::string, Connection*> live_;
};

// The library's Stream over one connection: buffered reads, each bound by the deadline of the
// connection's phase, and writes bound by a time-out per wait.
class ConnectionStream final : public httplib::Stream {
  public:
    ConnectionStream(Connection& c, const ReadDeadlines& deadlines, const ConnectionLimits& limits,
                     const std::atomic<socket_t>& server_socket);

    // Waits for the first byte of the next request, no longer than the keep-alive time.
    bool wait_for_request();
    // Reads and throws away what the peer still sends, briefly, so that it reads our answer
    // before the connection is closed rather than a reset.
    void drain();
    // Reads exactly `size` bytes into `into`: what the headers' reading left buffered, then
    // straight from the socket in reads as large as the rest, each bound by the phase's
    // deadline. False when the peer closed, the deadline passed or the server stopped.
    bool read_exact(char* into, size_t size);

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return c_.fd; }

  private:
    std::chrono::steady_clock::time_point deadline() const;
    // Waits until the socket is readable, the deadline passes or the server stops.
    bool wait_readable(std::chrono::steady_clock::time_point until) const;

    Connection& c_;
    const ReadDeadlines deadlines_;
    const ConnectionLimits limits_;
    const std::atomic<socket_t>& server_socket_;  // invalid once the server stops
    std::vector<char> buffer_;
    size_t begin_ = 0;
    size_t end_ = 0;
};

// The library's server with our handling of each connection. `on_request_end` runs after each
// answer was written, with the request's memory already freed.
class ServiceServer final : public httplib::Server {
  public:
    ServiceServer(ConnectionRegistry& registry, ReadDeadlines deadlines, ConnectionLimits limits,
                  std::function<void(Connection&)> on_request_end);

  private:
    bool process_and_close_socket(socket_t sock) override;
    void serve(Connection& c, ConnectionStream& strm);

    ConnectionRegistry& registry_;
    const ReadDeadlines deadlines_;
    const ConnectionLimits limits_;
    std::function<void(Connection&)> on_request_end_;
};

}  // namespace kestrova
