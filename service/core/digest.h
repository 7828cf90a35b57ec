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
// HMAC-SHA256 of `data` under `key`, as 64 lower-case hexadecimal digits.
std::string hmac_sha256_hex(std::string_view key, std::string_view data);
// `bytes` random bytes from the system's generator, as lower-case hexadecimal digits; throws
// std::runtime_error when the generator fails.
std::string random_hex(size_t bytes);
// A random (version 4) UUID in its text form.
std::string uuid4();

}  // namespace kestrova
