#include "core/log.h"

#include <cstdio>
#include <mutex>

namespace kestrova {
namespace {

std::mutex& output_mutex() {
    static std::mutex m;
    return m;
}

void write_line(std::FILE* stream, std::string_view line) {
    std::lock_guard lock(output_mutex());
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

}  // namespace

void log_stderr(std::string_view line) {
    write_line(stderr, line);
}
void log_stdout(std::string_view line) {
    write_line(stdout, line);
}

}  // namespace kestrova
