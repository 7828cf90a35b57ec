/*
 * Writes each line, its newline and the flush under one mutex shared by both streams, so lines
 * sent from different threads do not mix.
 */
#include "lib/log.h"

#include <cstdio>
#include <mutex>

namespace kestrova::shell {

namespace {
std::mutex g_mutex;

void write(FILE* stream, std::string_view line) {
    std::lock_guard lock(g_mutex);
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}
}  // namespace

void err_line(std::string_view line) {
    write(stderr, line);
}
void out_line(std::string_view line) {
    write(stdout, line);
}

}  // namespace kestrova::shell
