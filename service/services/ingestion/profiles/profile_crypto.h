#pragma once
// The encrypted parser-profile file (".kvp"): one Fernet token (version byte, time stamp,
// IV, AES-128-CBC cipher text, HMAC-SHA256; URL-safe Base64) whose plain text is the UTF-8
// JSON of one profile. The key is 32 bytes in URL-safe Base64, given by configuration; the
// program carries none of its own.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/json.h"

namespace kestrova::ingestion {

// The environment variable that holds the profile-file key.
inline constexpr const char* kProfileKeyVariable = "KESTROVA_PROFILE_KEY";

// A wrong key, an altered or malformed token.
class InvalidToken : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class EncryptionService {
  public:
    // Throws std::invalid_argument unless `key` is 32 bytes in URL-safe Base64.
    explicit EncryptionService(std::string_view key);
    // The key from KESTROVA_PROFILE_KEY; throws std::runtime_error when it is not set.
    static EncryptionService from_environment();
    // A fresh random key in its text form.
    static std::string generate_key();

    std::string encrypt_dict(const Json& profile) const;
    // Throws InvalidToken; a token whose plain text is not a JSON object throws too.
    Json decrypt_to_dict(std::string_view token) const;

    // The token format itself, with the time and IV given (for checks against known tokens).
    std::string encrypt(std::string_view plain, uint64_t timestamp,
                        std::optional<std::string> iv = std::nullopt) const;
    std::string decrypt(std::string_view token) const;

    // True when the path's text ends with ".kvp" (letter case counts).
    static bool is_encrypted(const std::filesystem::path& path);

  private:
    std::string signing_key_;     // 16 bytes
    std::string encryption_key_;  // 16 bytes
};

// URL-safe Base64 with padding; decoding refuses anything else.
std::string base64url_encode(std::string_view bytes);
std::optional<std::string> base64url_decode(std::string_view text);

}  // namespace kestrova::ingestion
