/*
 * Keeps one holder per folder through an flock on a file, and lets later starts reach that holder
 * over a Unix socket. InstanceLock::claim either takes the lock and sets up a listener thread, or
 * asks the holder and returns null. The thread runs serve, which waits on the socket and on a pipe
 * that release writes to when it should end. The callback is shared between threads, so
 * present_mutex_ guards it.
 */
#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

namespace kestrova::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kLockName = "shell.lock";
constexpr const char* kSocketName = "shell.sock";
constexpr const char kPresent[] = "present\n";
// A holder that has only just taken the lock binds its socket a moment later: a second start
// tries for this long before it gives up asking.
constexpr auto kConnectPatience = 3s;

bool socket_address(const fs::path& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string p = path.string();
    // The path needs room for its NUL, so one that exactly fills sun_path is refused too.
    if (p.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
    return true;
}

int listen_on(const fs::path& path) {
    sockaddr_un addr{};
    if (!socket_address(path, addr)) return -1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    ::unlink(path.c_str());  // left by a holder that died; the lock says it is gone
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        // The caller then still holds the lock but has no listener.
        return -1;
    }
    return fd;
}

bool ask_holder(const fs::path& path) {
    sockaddr_un addr{};
    if (!socket_address(path, addr)) return false;
    const auto end = std::chrono::steady_clock::now() + kConnectPatience;
    // Each attempt uses a fresh socket and waits 50 ms after a failure, so about 60 attempts fit
    // into the 3 s.
    while (std::chrono::steady_clock::now() < end) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            // Sends 8 bytes without the NUL. MSG_NOSIGNAL turns a vanished holder into an error
            // instead of a fatal SIGPIPE.
            const bool sent = ::send(fd, kPresent, sizeof kPresent - 1, MSG_NOSIGNAL) ==
                              static_cast<ssize_t>(sizeof kPresent - 1);
            ::close(fd);
            return sent;
        }
        ::close(fd);
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// A peer that connects and sends nothing must not hold the listener.
constexpr timeval kPeerPatience = {1, 0};

// Only a process of this user may ask (the folder is private too).
bool same_user(int fd) {
    // The kernel supplies these credentials, so the peer cannot choose them.
    ucred cred{};
    socklen_t len = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

}  // namespace

std::unique_ptr<InstanceLock> InstanceLock::claim(const fs::path& dir, bool* asked) {
    if (asked) *asked = false;
    const fs::path lock_path = dir / kLockName;
    // The lock lives as long as the open file does; O_CLOEXEC keeps started programs from holding
    // it on after this process.
    const int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // A data folder we cannot lock must not keep the application from starting.
    if (lock_fd < 0) return std::unique_ptr<InstanceLock>(new InstanceLock(-1, -1, {}));
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(lock_fd);
        const bool answered = ask_holder(dir / kSocketName);
        if (asked) *asked = answered;
        return nullptr;
    }
    const fs::path socket_path = dir / kSocketName;
    return std::unique_ptr<InstanceLock>(
        new InstanceLock(lock_fd, listen_on(socket_path), socket_path));
}

InstanceLock::InstanceLock(int lock_fd, int listen_fd, fs::path socket_path)
    : lock_fd_(lock_fd), listen_fd_(listen_fd), socket_path_(std::move(socket_path)) {
    // Without a socket or a pipe no thread starts, yet the lock is still held. The pipe must exist
    // before serve polls it.
    if (listen_fd_ < 0 || ::pipe2(stop_pipe_, O_CLOEXEC) != 0) return;
    listener_ = std::thread([this] { serve(); });
}

InstanceLock::~InstanceLock() {
    release();
}

// Requests that arrive before a callback is set are read and dropped. The callback runs with the
// mutex held on the listener's thread, so it must call neither this nor release.
void InstanceLock::on_present(std::function<void()> present) {
    std::lock_guard lock(present_mutex_);
    present_ = std::move(present);
}

void InstanceLock::serve() {
    for (;;) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Stopping comes before a waiting peer.
        if (fds[1].revents != 0) return;
        const int peer = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0) continue;
        ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &kPeerPatience, sizeof kPeerPatience);
        // Zero-filled and one byte longer than recv may write, so the text is terminated whatever
        // arrives.
        char buf[sizeof kPresent] = {};
        const ssize_t n = same_user(peer) ? ::recv(peer, buf, sizeof buf - 1, 0) : 0;
        ::close(peer);
        if (n <= 0 || std::string(buf) != kPresent) continue;
        std::lock_guard lock(present_mutex_);
        if (present_) present_();
    }
}

void InstanceLock::release() {
    // The thread must have ended before its descriptors are closed. After a join it is no longer
    // joinable, which lets the destructor call this again without effect.
    if (listener_.joinable()) {
        const char stop = 1;
        [[maybe_unused]] const ssize_t w = ::write(stop_pipe_[1], &stop, 1);
        listener_.join();
    }
    for (int* fd : {&stop_pipe_[0], &stop_pipe_[1], &listen_fd_}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    // The socket file goes while the lock is still held; afterwards a new holder may already have
    // bound its own at that path.
    if (lock_fd_ >= 0) {
        ::unlink(socket_path_.c_str());
        ::close(lock_fd_);  // ends the lock
        lock_fd_ = -1;
    }
}

}  // namespace kestrova::platform
