// Ends the service that an earlier start of this profile left running: only the process the
// profile's record names, only while it is still that process (same start time) running one of
// our executables, and only once the window it served is gone. Services of other profiles, of
// other installations and other programs are never touched, whatever their names.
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
    std::optional<std::string> error;  // the leftover could not be ended
};

// `record` is the profile's service record (service_record_path); `executables` the service
// binaries of this installation (a running copy of a replaced file counts too). A recorded
// service is asked to stop (TERM) and killed only if it does not within `grace`.
SweepResult sweep_orphan_services(const std::filesystem::path& record,
                                  const std::vector<std::filesystem::path>& executables,
                                  std::chrono::milliseconds grace);

// Runs the sweep and writes its log line.
void sweep_and_log(const std::filesystem::path& record,
                   const std::vector<std::filesystem::path>& executables,
                   std::chrono::milliseconds grace,
                   const std::function<void(std::string_view)>& err_line);

}  // namespace kestrova::shell
