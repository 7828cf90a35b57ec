#include "core/account_number.h"

#include "core/text.h"

namespace kestrova {
namespace {

bool is_ascii_upper(char c) {
    return c >= 'A' && c <= 'Z';
}

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::string account_without_whitespace(std::string_view printed) {
    return text::remove_whitespace(printed);
}

std::string account_upper_without_whitespace(std::string_view printed) {
    return text::to_upper(text::remove_whitespace(printed));
}

std::string account_identity(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char raw : text) {
        const char c = raw >= 'a' && raw <= 'z' ? static_cast<char>(raw - 'a' + 'A') : raw;
        if (is_ascii_upper(c) || is_ascii_digit(c)) out.push_back(c);
    }
    return out;
}

bool is_iban_shaped(std::string_view identity) {
    // Country code, check digits and the shortest bank part that still names an account.
    constexpr size_t kShortestIban = 8;
    if (identity.size() < kShortestIban) return false;
    return is_ascii_upper(identity[0]) && is_ascii_upper(identity[1]) &&
           is_ascii_digit(identity[2]) && is_ascii_digit(identity[3]);
}

}  // namespace kestrova
