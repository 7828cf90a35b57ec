#include "core/log.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace kestrova {
namespace {

std::mutex& output_mutex() {
    static std::mutex m;
    return m;
}

void write_line(std::FILE* stream, std::string_view line) {
    // One write per line: an unbuffered stream (stderr) would otherwise make two system calls.
    std::string text;
    text.reserve(line.size() + 1);
    text.append(line).push_back('\n');
    std::lock_guard lock(output_mutex());
    std::fwrite(text.data(), 1, text.size(), stream);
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
