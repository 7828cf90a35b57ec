#pragma once
// Hashes and identifiers.
#include <filesystem>
#include <string>
#include <string_view>

namespace kestrova {

// SHA-256 as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view data);
// SHA-256 of a file's bytes, read in blocks; throws std::runtime_error when unreadable.
std::string sha256_file_hex(const std::filesystem::path& path);
// A random (version 4) UUID in its text form.
std::string uuid4();

}  // namespace kestrova
