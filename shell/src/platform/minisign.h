// Verification of minisign signatures (Ed25519; the prehashed form signs the BLAKE2b-512 digest).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrova::platform {

// Decodes standard Base64 (padding required, no line breaks); nullopt when malformed.
std::optional<std::string> base64_decode(std::string_view text);
std::string base64_encode(std::string_view bytes);

// `public_key_b64` is the Base64 of the two-line public key text, `signature_b64` the Base64 of
// the signature file's text. Returns nullopt when the signature is good, else why it is not.
std::optional<std::string> minisign_verify(std::string_view data, std::string_view public_key_b64,
                                           std::string_view signature_b64);

}  // namespace kestrova::platform
