#pragma once
// A best-effort trace of what the analysis routes saw, for a developer looking at a user's
// machine. It holds case details (banks, account numbers), so it lives in the user's private
// data folder with mode 0600 and is never reached through a symbolic link.
#include <filesystem>
#include <string>
#include <string_view>

namespace kestrova {

// <data root>/sidecar_debug.log
std::filesystem::path debug_log_path();

// Appends `record` to the log in one write. Any failure is ignored: the trace never fails a
// request.
void append_debug_log(std::string_view record) noexcept;

// Local date and time with microseconds, as the log writes it: 2024-03-01 14:05:09.123456.
std::string debug_log_timestamp();

}  // namespace kestrova
