#include "core/checked_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace kestrova {

CheckedFile::CheckedFile(const std::filesystem::path& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0)
        throw std::runtime_error("Cannot write " + path.string() + ": " + std::strerror(errno));
}

CheckedFile::~CheckedFile() {
    if (fd_ >= 0) ::close(fd_);
}

void CheckedFile::fail(const char* what, int err) {
    if (error_.empty()) error_ = std::string(what) + ": " + std::strerror(err);
}

bool CheckedFile::write(const void* data, std::size_t size) noexcept {
    if (!error_.empty() || fd_ < 0) return false;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that moves nothing without an error would loop for ever: the disk is full.
            fail("write failed", n < 0 ? errno : ENOSPC);
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void CheckedFile::finish() {
    if (fd_ >= 0) {
        // EINVAL: a file system that has nothing to flush (a pipe, some special files).
        if (::fsync(fd_) != 0 && errno != EINVAL) fail("flush to disk failed", errno);
        if (::close(fd_) != 0) fail("close failed", errno);
        fd_ = -1;
    }
    if (!error_.empty()) throw std::runtime_error("Cannot write " + path_.string() + ": " + error_);
}

}  // namespace kestrova
