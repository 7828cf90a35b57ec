/*
 * Serves each accepted socket on a pool thread, from admission through a loop of requests to
 * closing. The server asks the registry for a place, wraps the socket in a stream that the library
 * reads and writes through, and gives the place back before it closes the descriptor. The phase of
 * a connection ties these together: it selects the read deadline, decides whether bytes count
 * against the header cap and tells the registry which connections may be evicted. Another thread
 * may shut an evicted socket down, but only the serving thread closes it. Stopping shows as an
 * invalid server socket, which waiting reads check between slices.
 */
#include "core/http_connections.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace kestrova {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A wait is cut into slices this long so that a stopping server is noticed promptly.
constexpr milliseconds kWaitSlice{250};
// Reads are buffered by this much; a larger read goes straight into the caller's buffer.
constexpr size_t kReadBuffer = size_t{64} * 1024;
// A peer that does not take a part of our answer within this time is dropped.
constexpr milliseconds kWriteTimeout{10000};
// Requests answered on one connection before it is closed, so none is held for ever.
constexpr size_t kRequestsPerConnection = 1000;
// What is read and thrown away after a refusal before closing, so that the peer sees the
// answer; a peer that sends more only loses the rest.
constexpr size_t kDrainBytes = size_t{256} * 1024;
constexpr milliseconds kDrainTime{500};

// Negative waits become 0, because poll() would take them as "wait for ever". The result is above
// 0 when the socket is ready, hung up or in error, 0 on a time-out and below 0 on failure.
int poll_for(int fd, short events, milliseconds wait) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(std::max<milliseconds::rep>(wait.count(), 0)));
    return n;
}

// Cut to whole milliseconds: with 0.9 ms left this gives 0, which wait_readable() treats as
// passed.
milliseconds until(Clock::time_point t) {
    return std::chrono::duration_cast<milliseconds>(t - Clock::now());
}

// Gives the port in host byte order. For a family other than IPv4 and IPv6 it returns false and
// leaves both outputs as they were.
bool address_of(const sockaddr_storage& a, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (a.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
        if (!::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text)) return false;
        port = ntohs(v4.sin_port);
    } else if (a.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
        if (!::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text)) return false;
        port = ntohs(v6.sin6_port);
    } else {
        return false;
    }
    ip = text;
    return true;
}

}  // namespace

// ---------------------------------------------------------------- pool

GrowingPool::GrowingPool(size_t initial, size_t max_threads, milliseconds linger)
    : initial_(std::min(initial, max_threads)), max_threads_(max_threads), linger_(linger) {
    // New threads block on this lock in work() until the constructor has finished.
    std::lock_guard lock(m_);
    for (size_t i = 0; i < initial_; ++i)
        start_thread();
}

GrowingPool::~GrowingPool() {
    shutdown();
}

// The caller holds m_. The counts rise before the thread runs, so shutdown() waits for a thread
// that has not begun yet and enqueue() already sees it as idle.
void GrowingPool::start_thread() {
    ++alive_;
    ++idle_;
    std::thread([this] { work(); }).detach();
}

void GrowingPool::enqueue(std::function<void()> fn) {
    {
        std::lock_guard lock(m_);
        // Once stopping, a new task is dropped without being run.
        if (stopping_) return;
        jobs_.push_back(std::move(fn));
        // A thread that was woken but has not yet taken its job still counts as idle, so idle_ is
        // compared with the jobs waiting, not with zero. With one idle thread and two jobs queued
        // in quick succession, 1 < 2 starts a second thread. At max_threads_ the job waits its
        // turn.
        const size_t waiting = jobs_.size() - next_job_;
        if (idle_ < waiting && alive_ < max_threads_) start_thread();
    }
    cv_.notify_one();
}

// The threads are detached, so waiting for alive_ to reach 0 takes the place of joining them. A
// second call, as from the destructor, finds 0 and returns at once.
void GrowingPool::shutdown() {
    std::unique_lock lock(m_);
    stopping_ = true;
    cv_.notify_all();
    ended_.wait(lock, [this] { return alive_ == 0; });
}

void GrowingPool::work() {
    pthread_setname_np(pthread_self(), "http-conn");
    std::unique_lock lock(m_);
    for (;;) {
        // False only when the linger time passed with no job and no stop.
        const bool woken =
            cv_.wait_for(lock, linger_, [this] { return stopping_ || next_job_ < jobs_.size(); });
        // Connections already accepted are still answered before the pool ends.
        const bool has_job = next_job_ < jobs_.size();
        // The count is tested and lowered under the same lock, so lingering threads cannot all
        // leave together: with initial_ 4 and 6 alive, two go and the next one sees 4 and stays.
        if (!has_job && (stopping_ || (!woken && alive_ > initial_))) break;
        if (!has_job) continue;
        // Jobs are taken by moving an index instead of erasing the front; the vector is emptied
        // once the last one is taken.
        std::function<void()> job = std::move(jobs_[next_job_++]);
        if (next_job_ == jobs_.size()) {
            jobs_.clear();
            next_job_ = 0;
        }
        --idle_;
        lock.unlock();
        job();
        // Destroys what the job captured while the lock is free and before this thread counts as
        // idle again.
        job = nullptr;
        lock.lock();
        ++idle_;
    }
    --idle_;
    --alive_;
    // Nothing of the pool is touched after this: shutdown() may return and free it.
    ended_.notify_all();
}

// ---------------------------------------------------------------- registry

bool ConnectionRegistry::admit(Connection& c) {
    std::lock_guard lock(m_);
    size_t same_peer = 0;
    for (const auto& [key, other] : live_)
        same_peer += other->addr == c.addr ? 1 : 0;
    // The peer's own bound comes first and evicts only that peer's connections. An eviction here
    // also frees a place in the total, so the next test then passes.
    if (same_peer >= limits_.per_peer && !make_room(&c.addr)) return false;
    if (live_.size() >= limits_.total && !make_room(nullptr)) return false;
    // The map holds a pointer into the serving thread's stack, so leave() must run before that
    // Connection goes away.
    live_[c.key()] = &c;
    return true;
}

bool ConnectionRegistry::make_room(const std::string* addr) {
    // The longest idle connection goes first, then the one longest at its headers.
    Connection* victim = nullptr;
    // Idle ranks before half-sent headers whatever the times: idle for 2 s goes before 30 s at the
    // headers. Time decides only within a rank, and connections in their body or being handled are
    // passed over.
    auto rank = [](const Connection& c) { return c.phase == Connection::Phase::kIdle ? 0 : 1; };
    for (const auto& [key, other] : live_) {
        if (addr && other->addr != *addr) continue;
        if (other->phase != Connection::Phase::kIdle && other->phase != Connection::Phase::kHead)
            continue;
        if (!victim || rank(*other) < rank(*victim) ||
            (rank(*other) == rank(*victim) && other->since < victim->since))
            victim = other;
    }
    if (!victim) return false;
    // Its own thread sees the connection end and leaves; the descriptor stays open until then.
    ::shutdown(victim->fd, SHUT_RDWR);
    // Frees the place at once, without waiting for the victim's thread to notice.
    live_.erase(victim->key());
    return true;
}

void ConnectionRegistry::leave(Connection& c) {
    std::lock_guard lock(m_);
    auto it = live_.find(c.key());
    // After an eviction the peer may have come back from the same port, so the key can belong to a
    // newer connection; comparing the pointer keeps that entry.
    if (it != live_.end() && it->second == &c) live_.erase(it);
}

// Locked because make_room() reads both fields from other threads. Setting since also restarts the
// deadline that the stream derives from it.
void ConnectionRegistry::set_phase(Connection& c, Connection::Phase phase) {
    std::lock_guard lock(m_);
    c.phase = phase;
    c.since = Clock::now();
}

// The pointer is used after the lock is released, so it holds only while that connection is still
// being served. An evicted connection is no longer found.
Connection* ConnectionRegistry::find(const std::string& addr, int port) {
    std::lock_guard lock(m_);
    auto it = live_.find(addr + ":" + std::to_string(port));
    return it == live_.end() ? nullptr : it->second;
}

size_t ConnectionRegistry::size() {
    std::lock_guard lock(m_);
    return live_.size();
}

// ---------------------------------------------------------------- stream

ConnectionStream::ConnectionStream(Connection& c, const ReadDeadlines& deadlines,
                                   const ConnectionLimits& limits,
                                   const std::atomic<socket_t>& server_socket)
    : c_(c),
      deadlines_(deadlines),
      limits_(limits),
      server_socket_(server_socket),
      buffer_(kReadBuffer) {}

Clock::time_point ConnectionStream::deadline() const {
    // Both are read without the registry's lock: only this thread writes them.
    const bool body = c_.phase == Connection::Phase::kBody;
    // Counted from the start of the phase, not from the last byte, so a peer that sends one byte
    // at a time gains no extra time.
    return c_.since + (body ? deadlines_.body : deadlines_.headers);
}

// Each round works out the time left anew: 600 ms is waited as 250, 250 and 100, with the server
// socket checked before each slice. An interrupted poll simply goes round again.
bool ConnectionStream::wait_readable(Clock::time_point end) const {
    for (;;) {
        if (server_socket_ == INVALID_SOCKET) return false;
        const milliseconds left = until(end);
        if (left.count() <= 0) return false;
        const int n = poll_for(c_.fd, POLLIN, std::min(left, kWaitSlice));
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

bool ConnectionStream::wait_for_request() {
    // The start of the next request may have been read together with the previous one; poll()
    // would not report bytes that already left the socket.
    if (begin_ < end_) return true;
    const auto end = std::min(c_.since + limits_.keep_alive, deadline());
    return wait_readable(end);
}

bool ConnectionStream::is_readable() const {
    return begin_ < end_ || wait_readable(deadline());
}

// One wait of up to 10 s for each call, independent of the phase's deadline.
bool ConnectionStream::is_writable() const {
    return poll_for(c_.fd, POLLOUT, kWriteTimeout) > 0;
}

ssize_t ConnectionStream::read(char* ptr, size_t size) {
    const bool head = c_.phase == Connection::Phase::kIdle || c_.phase == Connection::Phase::kHead;
    if (head && c_.head_bytes >= limits_.head_bytes) return -1;
    // Shortens the read so the count cannot pass the cap: with a cap of 100 and 90 counted, a
    // request for 64 bytes gets at most 10, and the next read fails.
    if (head) size = std::min(size, limits_.head_bytes - c_.head_bytes);
    if (begin_ == end_) {
        if (!wait_readable(deadline())) return -1;
        // From half the buffer, 32 KiB, the data skips the extra copy. A 40 KiB read goes directly
        // to the caller, while a 1 KiB read lets recv() fetch up to 64 KiB for later calls.
        const bool direct = size >= buffer_.size() / 2;
        char* into = direct ? ptr : buffer_.data();
        const ssize_t n = ::recv(c_.fd, into, direct ? size : buffer_.size(), 0);
        if (n <= 0) return n;
        if (direct) {
            if (head) c_.head_bytes += static_cast<size_t>(n);
            return n;
        }
        begin_ = 0;
        end_ = static_cast<size_t>(n);
    }
    const size_t n = std::min(size, end_ - begin_);
    std::memcpy(ptr, buffer_.data() + begin_, n);
    begin_ += n;
    // Counts what is handed out, not what was received, because the buffer may already hold bytes
    // of the body.
    if (head) c_.head_bytes += n;
    return static_cast<ssize_t>(n);
}

// These bytes do not count towards head_bytes. For 100000 bytes with 5000 buffered, the loop
// starts at 5000 and asks the socket for the other 95000; a size of 0 succeeds without waiting.
bool ConnectionStream::read_exact(char* into, size_t size) {
    const size_t buffered = std::min(size, end_ - begin_);
    std::memcpy(into, buffer_.data() + begin_, buffered);
    begin_ += buffered;
    for (size_t got = buffered; got < size;) {
        if (!wait_readable(deadline())) return false;
        const ssize_t n = ::recv(c_.fd, into + got, size - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
    if (!is_writable()) return -1;
    // May take fewer bytes than asked, which the return value tells the caller. MSG_NOSIGNAL turns
    // a closed peer into an error instead of a SIGPIPE, which by default ends the process.
    return ::send(c_.fd, ptr, size, MSG_NOSIGNAL);
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    ip = c_.addr;
    port = c_.port;
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (::getsockname(c_.fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) address_of(a, ip, port);
}

void ConnectionStream::drain() {
    ::shutdown(c_.fd, SHUT_WR);
    // One end time covers the whole loop, so the drain lasts about 500 ms at most however the
    // bytes are spread. The byte bound is tested before each read, so the last one may go past it
    // by less than 16 KiB.
    const auto end = Clock::now() + kDrainTime;
    size_t thrown = 0;
    char sink[16 * 1024];
    while (thrown < kDrainBytes &&
           poll_for(c_.fd, POLLIN, std::max(until(end), milliseconds(0))) > 0) {
        const ssize_t n = ::recv(c_.fd, sink, sizeof sink, 0);
        if (n <= 0) return;
        thrown += static_cast<size_t>(n);
    }
}

// ---------------------------------------------------------------- server

ServiceServer::ServiceServer(ConnectionRegistry& registry, ReadDeadlines deadlines,
                             ConnectionLimits limits,
                             std::function<void(Connection&)> on_request_end)
    : registry_(registry),
      deadlines_(deadlines),
      limits_(limits),
      on_request_end_(std::move(on_request_end)) {}

bool ServiceServer::process_and_close_socket(socket_t sock) {
    Connection c;
    c.fd = sock;
    c.since = Clock::now();
    // The library writes a reply's headers and body apart: without this the body would wait
    // for the peer's delayed acknowledgement of the headers (40 ms on Linux).
    const int yes = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    // The address must be filled in before admit(), which counts by it and builds the key from it.
    // A socket whose peer cannot be named is closed unserved.
    const bool known = ::getpeername(sock, reinterpret_cast<sockaddr*>(&peer), &len) == 0 &&
                       address_of(peer, c.addr, c.port);
    if (known && registry_.admit(c)) {
        ConnectionStream strm(c, deadlines_, limits_, svr_sock_);
        c.stream = &strm;
        serve(c, strm);
        // Leaving before the drain frees the place for others meanwhile. It must also come before
        // close(): the registry could otherwise shut down a descriptor number already reused by
        // another connection.
        registry_.leave(c);
        if (c.close_after) strm.drain();
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return true;
}

void ServiceServer::serve(Connection& c, ConnectionStream& strm) {
    for (size_t left = kRequestsPerConnection; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
        // Restarts the clock, so the keep-alive time runs from the end of the previous answer.
        // From here until the next request the connection is the first choice for eviction.
        registry_.set_phase(c, Connection::Phase::kIdle);
        c.head_bytes = 0;
        c.close_after = c.declares_body = c.body_read = c.large = false;
        if (!strm.wait_for_request()) return;
        registry_.set_phase(c, Connection::Phase::kHead);
        bool closed = false;
        // On the last allowed request the second argument tells the library to close the
        // connection after this answer.
        const bool answered = process_request(strm, left == 1, closed, nullptr);
        if (on_request_end_) on_request_end_(c);
        // A body left unread would be taken for the next request; a request the library
        // answered itself (a broken request line or header) leaves the stream in doubt.
        if ((c.declares_body && !c.body_read) || c.phase == Connection::Phase::kHead)
            c.close_after = true;
        // Returning leaves the socket open; process_and_close_socket() drains it if close_after is
        // set and then closes it.
        if (!answered || closed || c.close_after) return;
    }
}

}  // namespace kestrova
