#pragma once
// Words and names the categoriser and the learning store share: the canonical spelling of
// category names, how a keyword splits into tokens, the payment-mechanism markers of bank
// transfers, and literal whole-word matching.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrova::categorise {

// Legacy spellings of a category or subcategory to today's key ("Entertainment" -> "Leisure",
// "Retailer" -> "Retail"); anything else comes back as given.
std::string normalize_category(std::string_view name);
std::string normalize_subcategory(std::string_view name);

// Upper-cased pieces of a keyword, split at white space, commas, dots, underscores, slashes,
// hyphens and apostrophes.
std::vector<std::string> keyword_tokens(std::string_view text);

// Lower-case transfer marker and its mechanism label, longest marker first.
const std::vector<std::pair<std::string, std::string>>& transfer_markers();
// The markers without surrounding blanks ("swift", "sepa", ...).
bool is_transfer_marker_name(std::string_view trimmed_lower);
// Mechanism of the first (longest) marker in the lower-cased text; none when none occurs.
std::optional<std::string> detect_transfer_mechanism(std::string_view lower);

// True for the characters a regular-expression \w matches (letters, numbers, underscore).
bool is_word_char(char32_t c);
// `needle` occurs in `haystack` with no word character right before or after it. Both are
// taken literally, so "C++" or "(" match as written.
bool contains_whole_word(std::string_view haystack, std::string_view needle);
// The same test for one occurrence at byte range [start, end) of `haystack`.
bool at_word_bounds(std::string_view haystack, size_t start, size_t end);

// Blanks removed from both ends, then lower case.
std::string trim_lower(std::string_view text);

// A cheque's number as the line prints it without leading zeros ("CHECK #1001", "Chq 000123"
// -> "1001", "123"); none when the line names no cheque with a number. A check card is no
// cheque.
std::optional<std::string> cheque_number(std::string_view text);
// The upper-cased word names a cheque ("CHECK", "CHEQUE", "CHQ", "SCHECK", "ASSEGNO", ...).
bool is_cheque_word(std::string_view upper_word);
// A whole word of the text names a trade, a fee, a bill or a company form in one of the seven
// report languages ("EPICERIE", "RENTALS", "MART", "LOYER", "HUUR", "MIETE", "GMBH", ...):
// a line holding one is not a person's name.
bool holds_trade_word(std::string_view text);
// The upper-cased words of a text: runs of letters, digits and apostrophes.
std::vector<std::string> upper_words(std::string_view text);

}  // namespace kestrova::categorise
