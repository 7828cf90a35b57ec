#pragma once
// Look-alike copies of statements for support: same pages, layout and columns, every word that
// is not generic statement vocabulary, a date or an amount replaced by a random word of the same
// shape. Works by an allow-list and fails closed: whenever the result cannot be shown clean,
// there is no result.
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_set>

namespace kestrova::forensics {

// The anonymised PDF, or none when the file cannot be anonymised safely. Never throws.
std::optional<std::string> anonymise_pdf(const std::filesystem::path& file,
                                         const std::optional<std::string>& password);

// Pieces, open for tests.
bool is_date_token(std::string_view word);
bool is_amount_token(std::string_view word);
bool is_keep_word(std::string_view lower);
// Whether a word may stay as printed.
bool is_safe_word(std::string_view word);
// The word with each digit and letter replaced at random, keeping case and punctuation.
std::string fake_once(std::string_view word, std::mt19937& rng);
// A fake that, where six tries allow, is none of the document's (lower-cased) words.
std::string fake_word(std::string_view word, const std::unordered_set<std::string>& lower_inputs,
                      std::mt19937& rng);
// True when none of the replaced words of five or more characters of `input_text` occurs in
// the output: its page text and every string and stream the file holds.
bool leak_free(const std::string& output_pdf, const std::string& input_text);

}  // namespace kestrova::forensics
