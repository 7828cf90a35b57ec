// Whole lines on the shell's own output streams, flushed at once; safe from any thread.
#pragma once

#include <string_view>

namespace kestrova::shell {
void err_line(std::string_view line);
void out_line(std::string_view line);
}  // namespace kestrova::shell
