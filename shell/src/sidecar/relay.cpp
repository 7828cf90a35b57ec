/*
 * Carries the service's output to the error log until the process ends, then reaps it.
 * forward_service_output waits on both pipes and on the process itself; bytes from stderr pass
 * through LineSplitter and relay_line, which makes them valid UTF-8, trims them and adds a prefix.
 * Output on stdout is read and dropped, so that a full pipe cannot stall the service. The call
 * blocks for the life of the process and so needs a thread of its own.
 */
#include "sidecar/relay.h"

#include <fcntl.h>
#include <poll.h>
// glibc 2.36 declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kestrova::shell {

// Lines may span several reads: "ab\ncd" followed by "e\n" gives "ab" and then "cde". The sink
// gets a view into the caller's buffer or into partial_, valid only during the call.
void LineSplitter::feed(std::string_view bytes, const Sink& sink) {
    size_t start = 0;
    for (size_t nl = bytes.find('\n'); nl != std::string_view::npos; nl = bytes.find('\n', start)) {
        if (partial_.empty()) {
            sink(bytes.substr(start, nl - start));
        } else {
            partial_.append(bytes.substr(start, nl - start));
            sink(partial_);
            partial_.clear();
        }
        start = nl + 1;
    }
    partial_.append(bytes.substr(start));
}

// Delivers a last line that had no newline; an empty remainder gives no line.
void LineSplitter::finish(const Sink& sink) {
    if (!partial_.empty()) sink(partial_);
    partial_.clear();
}

std::string decode_utf8_lossy(std::string_view in) {
    static const std::string kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(in.size());
    size_t i = 0;
    const size_t n = in.size();
    while (i < n) {
        const auto b = static_cast<unsigned char>(in[i]);
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        size_t need = 0;
        // These bounds apply to the first continuation byte only. The narrower ones below shut out
        // overlong forms (E0, F0), surrogates (ED) and values above U+10FFFF (F4).
        unsigned char lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            out += kReplacement;
            ++i;
            continue;
        }
        // Replace the longest valid prefix of a broken sequence with one U+FFFD.
        size_t j = 1;
        // For E2 82 41 the loop stops at 41 with j = 2: the two bytes become one U+FFFD, and 41 is
        // read again as the letter A. Input that ends inside a sequence is treated likewise.
        for (; j <= need && i + j < n; ++j) {
            const auto c = static_cast<unsigned char>(in[i + j]);
            if (c < lo || c > hi) break;
            lo = 0x80;
            hi = 0xBF;
        }
        if (j == need + 1) {
            out.append(in.substr(i, j));
        } else {
            out += kReplacement;
        }
        i += j;
    }
    return out;
}

namespace {

// Length of the UTF-8 white-space character at the start of s, or 0.
size_t space_at(std::string_view s) {
    if (s.empty()) return 0;
    const auto c = static_cast<unsigned char>(s[0]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    auto cp_len = [&](size_t len) -> char32_t {
        if (s.size() < len) return 0;
        // The lead byte gives its low bits and each further byte six more: E3 80 80 becomes 3,
        // then C0, then 3000, the ideographic space.
        char32_t cp = len == 2 ? c & 0x1F : c & 0x0F;
        for (size_t k = 1; k < len; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[k]) & 0x3F);
        return cp;
    };
    char32_t cp = 0;
    size_t len = 0;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
    } else {
        return 0;
    }
    cp = cp_len(len);
    const bool space = cp == 0x85 || cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) ||
                       cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
    return space ? len : 0;
}

// Length of the UTF-8 white-space character at the end of s, or 0.
size_t space_before_end(std::string_view s) {
    // Steps back over at most three continuation bytes to reach the lead byte of the last
    // character.
    size_t start = s.size();
    while (start > 0 && s.size() - start < 3 &&
           (static_cast<unsigned char>(s[start - 1]) & 0xC0) == 0x80) {
        --start;
    }
    if (start == 0) return 0;
    --start;
    const size_t len = s.size() - start;
    // The lengths must agree, or a space followed by stray continuation bytes would be cut off
    // together with them.
    return space_at(s.substr(start)) == len ? len : 0;
}

}  // namespace

std::string trim_space(std::string_view s) {
    while (size_t k = space_at(s))
        s.remove_prefix(k);
    while (size_t k = space_before_end(s))
        s.remove_suffix(k);
    return std::string(s);
}

std::optional<std::string> relay_line(std::string_view raw) {
    // Decoding comes first because the trimming reads whole UTF-8 characters. "  ready\r" becomes
    // "[sidecar] ready", and a blank line gives nothing.
    std::string line = trim_space(decode_utf8_lossy(raw));
    if (line.empty()) return std::nullopt;
    return "[sidecar] " + line;
}

// Takes over both descriptors and the duty to reap the process: it closes the first and waits for
// the second, so the caller must do neither.
void forward_service_output(pid_t pid, int stdout_fd, int stderr_fd,
                            const std::function<void(std::string_view)>& err_line) {
    LineSplitter err_lines;
    auto relay = [&](std::string_view raw) {
        if (auto line = relay_line(raw)) err_line(*line);
    };
    // drain() reads until nothing is left, which would block on an open but quiet pipe without
    // this flag. That holds for the last drain too, as a descendant of the service may keep a pipe
    // open.
    for (int fd : {stdout_fd, stderr_fd})
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    // Becomes readable when the process ends. If it cannot be opened, the loop below runs until
    // both streams have ended.
    int pidfd = pidfd_open(pid, 0);

    int fds[2] = {stderr_fd, stdout_fd};
    bool open_fd[2] = {true, true};
    char buf[65536];

    // Reads what is there now; false once the stream has ended or failed.
    auto drain = [&](int k) {
        while (open_fd[k]) {
            ssize_t got = read(fds[k], buf, sizeof buf);
            if (got > 0) {
                if (k == 0) err_lines.feed(std::string_view(buf, static_cast<size_t>(got)), relay);
                continue;
            }
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            if (got < 0) err_line(std::string("[sidecar error] ") + std::strerror(errno));
            open_fd[k] = false;
        }
    };

    bool exited = false;
    while (!exited && (open_fd[0] || open_fd[1] || pidfd >= 0)) {
        pollfd p[3];
        nfds_t count = 0;
        // Ended streams are left out of the poll, so positions shift; slot maps each entry back to
        // its stream, or to 2 for the process. With stderr ended, entry 0 is stdout and slot[0] is
        // 1.
        int slot[3];
        for (int k = 0; k < 2; ++k) {
            if (!open_fd[k]) continue;
            p[count] = {fds[k], POLLIN, 0};
            slot[count++] = k;
        }
        if (pidfd >= 0) {
            p[count] = {pidfd, POLLIN, 0};
            slot[count++] = 2;
        }
        if (poll(p, count, -1) < 0) {
            if (errno == EINTR) continue;
            err_line(std::string("[sidecar error] ") + std::strerror(errno));
            break;
        }
        for (nfds_t i = 0; i < count; ++i) {
            // Any event counts, not just POLLIN: a closed pipe may report only a hang-up, and
            // drain() must then read its end.
            if (!p[i].revents) continue;
            if (slot[i] == 2) {
                exited = true;
            } else {
                drain(slot[i]);
            }
        }
    }
    // The child is gone (or both streams ended): take what is left in the pipes.
    for (int k = 0; k < 2; ++k)
        drain(k);
    // Must follow the last drain, which can still complete or extend the unfinished line.
    err_lines.finish(relay);
    close(stdout_fd);
    close(stderr_fd);
    if (pidfd >= 0) close(pidfd);
    int status = 0;
    // Reaps the process so that no zombie remains. This blocks if the streams ended while the
    // process still runs.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    err_line("[sidecar] process terminated");
}

}  // namespace kestrova::shell
