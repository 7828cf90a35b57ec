/*
 * Appends records to one file in the private temporary folder, opening and closing it for each
 * record and swallowing failures.
 */
#include "services/reports/common/debug_log.h"

#include <fcntl.h>
#include <unistd.h>

#include "core/paths.h"

namespace kestrova::reports {

std::filesystem::path debug_log_path() {
    return private_temp_dir() / "sidecar_debug.log";
}

void append_debug_record(std::string_view record) {
    try {
        const auto path = debug_log_path();
        const int fd =
            ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return;
        const char* p = record.data();
        size_t left = record.size();
        while (left > 0) {
            // write may take only part of the record, so the loop carries on with the rest; an
            // error drops what is left.
            const ssize_t n = ::write(fd, p, left);
            if (n <= 0) break;
            p += n;
            left -= static_cast<size_t>(n);
        }
        ::close(fd);
    } catch (...) {
        // A debug record never fails the request.
    }
}

}  // namespace kestrova::reports
