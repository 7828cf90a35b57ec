#pragma once
// The best-effort debug log of the report routes ("sidecar_debug.log"). It lives in the
// service's private temporary folder (mode 0700, of this user only) and is opened without
// following links, created 0600 and appended to; a record is written in one piece. Nothing
// here ever fails a request: any problem is ignored.
#include <filesystem>
#include <string_view>

namespace kestrova::reports {

std::filesystem::path debug_log_path();

// Appends `record` (which should end in a line break) to the log.
void append_debug_record(std::string_view record);

}  // namespace kestrova::reports
