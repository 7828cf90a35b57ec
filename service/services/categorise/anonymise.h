#pragma once
// Scrubbing a bank description before it leaves the machine as a community pattern: IBANs
// and anything that reads as a person's name are replaced, business names stay.
#include <optional>
#include <string>
#include <string_view>

namespace kestrova::categorise {

inline constexpr const char* kNameObfuscated = "NAME_OBFUSCATED";
inline constexpr const char* kIbanObfuscated = "IBAN_OBFUSCATED";

// The shareable form of a normalised description (upper case, payment-mechanism prefixes and
// suffixes removed, person names and IBANs replaced); none when nothing is left to share.
std::optional<std::string> anonymise_for_sync(std::string_view normalised);

// A keyword as it may be shared: scrubbed like a description, and nothing at all when it
// reads as a person or still carries something that had to be replaced.
std::optional<std::string> shareable_keyword(std::string_view keyword);

}  // namespace kestrova::categorise
