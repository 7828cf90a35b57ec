#include "core/http_connections.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <set>

namespace kestrova {
namespace {

using Clock = std::chrono::steady_clock;

std::string peer_key(const std::string& addr, int port) {
    return addr + ":" + std::to_string(port);
}

// The peer of `fd` when it is a connection accepted on `port` of 127.0.0.1, else empty.
std::string accepted_peer(int fd, int port) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return "";
    sockaddr_in local{}, peer{};
    socklen_t len = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) return "";
    if (local.sin_family != AF_INET || ntohs(local.sin_port) != port) return "";
    len = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) return "";
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text) == nullptr) return "";
    return peer_key(text, ntohs(peer.sin_port));
}

std::vector<int> open_descriptors() {
    std::vector<int> fds;
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) return fds;
    const int own = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(e->d_name, &end, 10);
        if (end != e->d_name && *end == '\0' && fd != own) fds.push_back(static_cast<int>(fd));
    }
    ::closedir(dir);
    return fds;
}

}  // namespace

// ---------------------------------------------------------------- pool

GrowingPool::GrowingPool(size_t initial, size_t max_threads) : max_threads_(max_threads) {
    std::lock_guard lock(m_);
    for (size_t i = 0; i < std::min(initial, max_threads); ++i)
        start_thread();
}

GrowingPool::~GrowingPool() {
    shutdown();
}

void GrowingPool::start_thread() {
    ++idle_;
    threads_.emplace_back([this] { work(); });
}

void GrowingPool::enqueue(std::function<void()> fn) {
    {
        std::lock_guard lock(m_);
        if (stopping_) return;
        jobs_.push_back(std::move(fn));
        if (idle_ < jobs_.size() && threads_.size() < max_threads_) start_thread();
    }
    cv_.notify_one();
}

void GrowingPool::shutdown() {
    {
        std::lock_guard lock(m_);
        if (stopping_ && threads_.empty()) return;
        stopping_ = true;
    }
    cv_.notify_all();
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_);
        threads.swap(threads_);
    }
    for (std::thread& t : threads)
        t.join();
}

void GrowingPool::work() {
    pthread_setname_np(pthread_self(), "http-conn");
    std::unique_lock lock(m_);
    for (;;) {
        cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        // Connections already accepted are still answered before the pool ends.
        if (jobs_.empty()) return;
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        --idle_;
        lock.unlock();
        job();
        lock.lock();
        ++idle_;
    }
}

// ---------------------------------------------------------------- watch

ConnectionWatch::ConnectionWatch(ReadDeadlines deadlines) : deadlines_(deadlines) {}

ConnectionWatch::~ConnectionWatch() {
    stop();
}

void ConnectionWatch::start(int listen_fd, int port) {
    stop();
    std::lock_guard lock(m_);
    listen_fd_ = listen_fd;
    port_ = port;
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
}

void ConnectionWatch::stop() {
    {
        std::lock_guard lock(m_);
        stopping_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void ConnectionWatch::set(const std::string& addr, int port, Phase phase) {
    std::lock_guard lock(m_);
    progress_[peer_key(addr, port)] = Progress{phase, Clock::now()};
}

void ConnectionWatch::headers_read(const std::string& addr, int port) {
    set(addr, port, Phase::kBody);
}

void ConnectionWatch::handling(const std::string& addr, int port) {
    set(addr, port, Phase::kHandling);
}

void ConnectionWatch::answered(const std::string& addr, int port) {
    set(addr, port, Phase::kAnswered);
}

void ConnectionWatch::run() {
    pthread_setname_np(pthread_self(), "http-watch");
    // A quarter of the shorter deadline keeps a late shut within a quarter of it.
    const auto shortest = std::min(deadlines_.headers, deadlines_.body);
    const auto interval = std::clamp<std::chrono::milliseconds>(
        shortest / 4, std::chrono::milliseconds(50), std::chrono::seconds(1));
    std::unique_lock lock(m_);
    while (!cv_.wait_for(lock, interval, [this] { return stopping_; })) {
        lock.unlock();
        scan();
        lock.lock();
    }
}

void ConnectionWatch::scan() {
    const Clock::time_point now = Clock::now();
    std::map<int, std::string> live;
    for (int fd : open_descriptors()) {
        if (fd == listen_fd_) continue;
        std::string peer = accepted_peer(fd, port_);
        if (!peer.empty()) live.emplace(fd, std::move(peer));
    }

    std::vector<std::pair<int, std::string>> overdue;
    {
        std::lock_guard lock(m_);
        std::set<std::string> peers;
        for (const auto& [fd, peer] : live) {
            peers.insert(peer);
            auto it = connections_.find(fd);
            if (it == connections_.end() || it->second.peer != peer)
                it = connections_.insert_or_assign(fd, Connection{peer, now}).first;
            Clock::time_point due = it->second.seen + deadlines_.headers;
            if (auto p = progress_.find(peer); p != progress_.end()) {
                if (p->second.phase == Phase::kHandling) continue;
                due = p->second.since +
                      (p->second.phase == Phase::kBody ? deadlines_.body : deadlines_.headers);
            }
            if (now >= due) overdue.emplace_back(fd, peer);
        }
        std::erase_if(connections_, [&](const auto& c) { return !live.contains(c.first); });
        // A request can come and go between two scans; its progress is dropped once old.
        std::erase_if(progress_, [&](const auto& p) {
            return !peers.contains(p.first) && now - p.second.since > deadlines_.headers;
        });
    }
    for (const auto& [fd, peer] : overdue) {
        // The descriptor may have been closed and reused since the scan: shut it only while it
        // is still the same connection.
        if (accepted_peer(fd, port_) == peer) ::shutdown(fd, SHUT_RDWR);
    }
}

}  // namespace kestrova
