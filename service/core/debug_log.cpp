/*
 * Appends records to a private trace file, opening and closing it on each call so that no
 * descriptor or other state is kept in between.
 */
#include "core/debug_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "core/date.h"
#include "core/paths.h"

namespace kestrova {

std::filesystem::path debug_log_path() {
    return data_root() / "sidecar_debug.log";
}

void append_debug_log(std::string_view record) noexcept {
    try {
        const std::filesystem::path path = debug_log_path();
        // O_NONBLOCK makes opening a fifo without a reader fail at once instead of hanging the
        // request.
        const int fd =
            ::open(path.c_str(),
                   O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
        if (fd < 0) return;
        struct stat st {};
        // Only ever a plain file of ours; a fifo or device put in its place is left alone.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
            // The mode given to open counts only at creation, so an existing file is tightened
            // here.
            if ((st.st_mode & 0777) != 0600) ::fchmod(fd, 0600);
            const char* p = record.data();
            size_t left = record.size();
            while (left > 0) {
                const ssize_t n = ::write(fd, p, left);
                // An interrupted write is retried and a short one continues; any other failure
                // drops the rest.
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                p += n;
                left -= static_cast<size_t>(n);
            }
        }
        ::close(fd);
    } catch (...) {
        // No data folder: nothing is traced.
    }
}

std::string debug_log_timestamp() {
    std::string text = Timestamp::now_local().text;
    if (text.size() > 10 && text[10] == 'T') text[10] = ' ';
    return text;
}

}  // namespace kestrova
