// Ends services left running by an earlier start of the shell: only processes of this user whose
// executable is one of ours, first asked to stop (TERM), killed only if they do not.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::shell {

struct SweepResult {
    size_t ended = 0;
    std::optional<std::string> error;  // the scan itself failed
};

SweepResult sweep_orphan_services(const std::vector<std::filesystem::path>& executables,
                                  std::chrono::milliseconds grace);

// Runs the sweep and writes its log line.
void sweep_and_log(const std::vector<std::filesystem::path>& executables,
                   std::chrono::milliseconds grace,
                   const std::function<void(std::string_view)>& err_line);

}  // namespace kestrova::shell
