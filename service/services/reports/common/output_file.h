#pragma once
// Where and how report files are written. A report goes only to an absolute path that ends in
// the report's extension, lies outside the service's data folder and is not a symbolic link;
// it is built in a temporary file beside the target and renamed over it when complete, so a
// failed build never leaves a truncated file where a good one was.
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/paths.h"

namespace kestrova::reports {

// A refused output path; what() says why, for the export route's error reply.
class OutputPathError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

enum class ParentFolder {
    Create,   // create a missing parent folder (and its parents)
    Require,  // a missing parent folder is a failure
};

// Checks `path` against the rules above (`extension` such as ".xlsx", compared without regard
// to case) and returns it as a path. Throws OutputPathError.
std::filesystem::path check_output_path(std::string_view path, std::string_view extension);

// Checks the path, then calls `build` with a temporary path in the target's folder; when it
// returns, the temporary file is flushed to disk and renamed over the target. When `build`
// throws, the temporary file is removed, the target is left as it was, and the error goes on.
// The file, and each folder the call creates, gets `modes`.
void write_report_file(std::string_view path, std::string_view extension, ParentFolder parent,
                       const std::function<void(const std::filesystem::path& temp)>& build,
                       const UserFileModes& modes = UserFileModes::of_this_process());

}  // namespace kestrova::reports
