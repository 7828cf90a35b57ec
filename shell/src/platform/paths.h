#pragma once

#include <filesystem>

namespace kestrova::platform {
// The running executable, resolved through procfs.
std::filesystem::path self_executable();
// ~/.kestrova found and made as the service finds it (core/paths.h), mode 0700.
std::filesystem::path data_root();
// A folder below the data root, created with mode 0700 when missing.
std::filesystem::path private_dir(const std::filesystem::path& below_root);
}  // namespace kestrova::platform
