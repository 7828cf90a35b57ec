#pragma once
// Base64 in the standard and the URL-safe alphabet, always with padding.
#include <optional>
#include <string>
#include <string_view>

namespace kestrova {

enum class Base64Alphabet { Standard, UrlSafe };

std::string base64_encode(std::string_view bytes,
                          Base64Alphabet alphabet = Base64Alphabet::Standard);
// Strict: padded to a multiple of four, only the alphabet's characters, padding only at the
// end. nullopt for anything else.
std::optional<std::string> base64_decode(std::string_view text,
                                         Base64Alphabet alphabet = Base64Alphabet::Standard);

}  // namespace kestrova
