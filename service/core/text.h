#pragma once
// Unicode-aware text helpers over UTF-8 strings: code points, case mapping, character
// classes, normalisation. Cut text by code points, never by bytes.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrova::text {

std::u32string to_u32(std::string_view utf8);  // invalid bytes become U+FFFD
std::string to_utf8(std::u32string_view text);
std::string from_code_point(char32_t c);
// Appends the UTF-8 form of `c`; a surrogate or a value past U+10FFFF becomes U+FFFD.
void append_utf8(std::string& out, char32_t c);

size_t code_point_count(std::string_view utf8);
// The first `n` code points.
std::string truncate(std::string_view utf8, size_t n);

std::string to_lower(std::string_view utf8);
std::string to_upper(std::string_view utf8);
// First letter of every word upper case, the rest lower case.
std::string to_title(std::string_view utf8);
std::string casefold(std::string_view utf8);

bool is_letter(char32_t c);
bool is_digit(char32_t c);    // decimal digits of any script
bool is_numeric(char32_t c);  // any numeric character
bool is_alnum(char32_t c);
bool is_space(char32_t c);
// Unicode's "other" characters: control, format, surrogate, private use and unassigned.
bool is_other(char32_t c);
// Every byte below 0x80.
bool is_ascii(std::string_view utf8);
// ASCII text with no digit 0-9: no digit of any script, so no number or date shape matches it.
bool is_ascii_without_digits(std::string_view utf8);

// Whether any of several byte strings occurs in a text, found in one pass over it: at each
// place only the strings that start with its byte are compared. The same answer as asking
// each string's find in turn.
class LiteralSet {
  public:
    explicit LiteralSet(std::vector<std::string> literals);
    bool found_in(std::string_view text) const;

  private:
    std::vector<std::string> literals_;  // by their first byte; none empty
    // For each first byte, the range of literals_ that starts with it.
    std::array<std::pair<uint32_t, uint32_t>, 256> by_first_{};
    bool has_empty_ = false;
};

// Blanks (any Unicode white space) removed from both ends.
std::string strip(std::string_view utf8);
// Runs of white space replaced by one blank, ends stripped.
std::string collapse_whitespace(std::string_view utf8);
// Every white-space character removed.
std::string remove_whitespace(std::string_view utf8);
// The text without its "other" characters (see is_other).
std::string remove_other(std::string_view utf8);

// The words between runs of white space (Unicode white space, as is_space).
std::vector<std::string> split_whitespace(std::string_view utf8);

// The parts with `separator` between them.
std::string join(const std::vector<std::string>& parts, std::string_view separator);

std::string nfc(std::string_view utf8);
std::string nfkd(std::string_view utf8);
// Letters without their accents: "Élève" -> "Eleve" (decompose, drop combining marks).
std::string strip_accents(std::string_view utf8);

}  // namespace kestrova::text
