#include "services/ingestion/column_engine/engine_words.h"

#include <algorithm>
#include <string>

#include "core/regex.h"
#include "core/text.h"
#include "services/ingestion/normaliser/normaliser.h"

namespace kestrova::ingestion {
namespace {

// The first character of the text after its ASCII blanks, when it is printable ASCII (0
// otherwise): a pattern anchored at the start of the stripped text meets it first. Anything else
// (a control character, a blank or letter of another script) is left to the pattern.
std::string_view blanks_off(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    return text.substr(i);
}
char printable_lead(std::string_view text) {
    const std::string_view t = blanks_off(text);
    return !t.empty() && t.front() > ' ' && t.front() < '\x7f' ? t.front() : '\0';
}

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// The text after its leading blanks and the ASCII digits that follow them.
std::string_view after_leading_digits(std::string_view text, size_t& digits) {
    std::string_view t = blanks_off(text);
    digits = 0;
    while (digits < t.size() && is_ascii_digit(t[digits]))
        ++digits;
    return t.substr(digits);
}

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A letter in any case among the lower-case `letters`.
bool is_one_of(char c, std::string_view letters) {
    return is_ascii_letter(c) &&
           letters.find(static_cast<char>(c | 0x20)) != std::string_view::npos;
}

// The amount shape read over ASCII text without blanks or "$" (there it is the money pattern
// below: a sign, one to three digits, groups of a mark and three digits, a mark and two digits).
bool ascii_money_shape(std::string_view s) {
    size_t i = !s.empty() && (s.front() == '+' || s.front() == '-') ? 1 : 0;
    auto digits = [&] {
        size_t n = 0;
        for (; i < s.size() && is_ascii_digit(s[i]); ++i)
            ++n;
        return n;
    };
    const size_t first = digits();
    if (first < 1 || first > 3) return false;
    while (i < s.size()) {
        if (s[i] != '.' && s[i] != ',') return false;
        ++i;
        const size_t group = digits();
        if (i == s.size()) return group == 2;
        if (group != 3) return false;
    }
    return false;  // no decimal mark
}

}  // namespace

bool is_blank_text(std::string_view text) {
    // A word that starts with a printable ASCII character (nearly every word) is not blank.
    if (!text.empty() && text.front() > ' ' && text.front() < '\x7f') return false;
    return text::strip(text).empty();
}

bool is_monetary_word(std::string_view text) {
    static const Regex full_date(R"(^\d{1,2}[-/\.]\d{1,2}[-/\.]\d{2,4}$)");
    static const Regex money(R"(^[+\-]?\s*[€$£¥]?\s*\d{1,3}(?:[.,]\d{3})*[.,]\d{2}$)");
    const std::string t = text::strip(text);
    if (t.find_first_of("0123456789") == std::string::npos) return false;
    // The amount shape ends in a decimal mark and two digits: a word without a mark is none,
    // whatever the patterns below would say of it.
    if (t.find_first_of(".,") == std::string::npos) return false;
    if (text::code_point_count(t) < 3) return false;
    // A full date holds two of its separators; a word with fewer (most amounts) is none.
    const auto separators =
        std::count_if(t.begin(), t.end(), [](char c) { return c == '-' || c == '/' || c == '.'; });
    if (separators >= 2 && full_date.contains(t)) return false;
    std::string bare;
    // ASCII text (most words) is its own code points: only "$" and blanks are left out.
    if (std::all_of(t.begin(), t.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        for (char c : t)
            if (c != '$' && !text::is_space(static_cast<unsigned char>(c))) bare += c;
        return ascii_money_shape(bare);
    }
    for (char32_t c : text::to_u32(t)) {
        if (c == U'€' || c == U'$' || c == U'£' || c == U'¥' || text::is_space(c)) continue;
        bare += text::from_code_point(c);
    }
    return money.contains(bare);
}

bool is_date_word(std::string_view text, bool strict) {
    const std::string t = text::strip(text);
    // Every date shape holds a digit: ASCII text without one is no date.
    if (text::is_ascii_without_digits(t)) return false;
    if (strict) return normaliser::is_date_text(t);
    // A word followed by more text ("02/01 ref") or by punctuation ("02/01/2024,").
    const std::vector<std::string> words = text::split_whitespace(t);
    if (normaliser::date_phrase_length(words, 0) > 0) return true;
    if (words.empty()) return false;
    std::string head = words.front();
    while (!head.empty() && std::string_view(",;:)").find(head.back()) != std::string_view::npos)
        head.pop_back();
    return head.size() < words.front().size() && normaliser::is_date_text(head);
}

bool looks_like_header_line(std::string_view text) {
    static const Regex r(R"(\b(?:Balance|Bookdate|Statement|Previous|Subtotal|Total|Page|Bank)\b)",
                         Regex::kIgnoreCase);
    return r.contains(text);
}

bool is_total_line(std::string_view text) {
    static const Regex total(
        R"(^\W*(?:sub\s*)?total(?:s|es)?\b|^\W*(?:totaal|totaux|summe)\b|^\d+\s+items?(?:\(s\))?\s+total)",
        Regex::kIgnoreCase);
    // Each form starts, after what is no word character, with "s", "t" or a digit: another
    // ASCII letter first is none ("ſ", the long s, is no ASCII and is left to the pattern).
    const char lead = printable_lead(text);
    if (is_ascii_letter(lead) && !is_one_of(lead, "st")) return false;
    if (is_ascii_digit(lead)) {
        // A count: its digits, blanks, then "item".
        size_t digits = 0;
        const std::string_view rest = after_leading_digits(text, digits);
        if (printable_lead(rest.substr(0, 1)) != '\0') return false;  // neither digit nor blank
        const char next = printable_lead(rest);
        if (next != '\0' && !is_one_of(next, "i")) return false;
    }
    return total.contains(text::strip(text));
}

bool is_total_or_balance_line(std::string_view text) {
    static const Regex balance(
        R"(^(?:opening|closing|ending|beginning|starting)\s+balance\b|^balance\s+(?:brought|carried)\s+forward\b)",
        Regex::kIgnoreCase);
    if (is_total_line(text)) return true;
    // Each form starts with the first letter of one of its words.
    const char lead = printable_lead(text);
    if (lead != '\0' && !is_one_of(lead, "ocebs")) return false;
    return balance.contains(text::strip(text));
}

bool opens_balances(std::string_view text) {
    static const Regex opening(
        R"(^\W*(?:opening|beginning|starting|previous)\s+balance\b|^\W*balance\s+brought\s+forward\b)",
        Regex::kIgnoreCase);
    return opening.contains(text);
}

bool is_row_of_the_day_above(std::string_view before, std::string_view after) {
    static const Regex described(R"(^\p{L})");
    const std::string b = text::strip(before);
    return described.contains(b) && !b.ends_with(':') && text::strip(after).empty();
}

bool is_daily_balance_heading(std::string_view text) {
    static const Regex heading(R"(^daily\b.{0,20}\bbalances?\b)", Regex::kIgnoreCase);
    const char lead = printable_lead(text);
    if (lead != '\0' && !is_one_of(lead, "d")) return false;
    return heading.contains(text::strip(text));
}

bool is_date_balance_pairs(std::string_view text) {
    static const Regex pairs(
        R"(^(?:\d{1,2}[-/.]\d{1,2}(?:[-/.]\d{2,4})?\s+-?\$?-?[\d,]+\.\d{2}\s*){2,}$)");
    // It starts with a digit (of any script: a character beyond ASCII is left to the pattern).
    const char lead = printable_lead(text);
    if (lead != '\0' && !is_ascii_digit(lead)) return false;
    if (lead != '\0') {
        // A day of one or two digits, then its separator.
        size_t digits = 0;
        const std::string_view rest = after_leading_digits(text, digits);
        if (digits > 2 || rest.empty()) return false;
        const auto next = static_cast<unsigned char>(rest.front());
        if (next < 0x80 && next != '-' && next != '/' && next != '.') return false;
    }
    return pairs.contains(text::strip(text));
}

bool names_description_column(std::string_view text) {
    static const Regex head(R"(\b(?:description|details|omschrijving)\b)", Regex::kIgnoreCase);
    return head.contains(text);
}

std::optional<std::string> section_kind(std::string_view text) {
    static const char* const kCredit[] = {
        "deposits", "credits", "bijschrijvingen", "crediteringen", "gutschriften", "eingänge",
        "eingange", "abonos",  "créditos",        "creditos",      "ingresos",     "accrediti",
        "entrate",  "crédits", "πιστώσεις",       "πιστωσεις"};
    static const char* const kDebit[] = {
        "withdrawals", "debits",      "afschrijvingen", "debiteringen", "lastschriften",
        "ausgänge",    "ausgange",    "retiros",        "cargos",       "débitos",
        "debitos",     "addebiti",    "uscite",         "débits",       "χρεώσεις",
        "χρεωσεις",    "checks paid", "checks cleared"};
    static const Regex date(R"(\b\d{1,2}[/\-.]\d{1,2}\b)");
    static const Regex amount(R"(\d+[\.,]\d{1,2}\b)");
    if (text.empty()) return std::nullopt;
    const std::string t = text::strip(text::to_lower(text));
    if (text::code_point_count(t) > 80 || date.contains(t) || amount.contains(t))
        return std::nullopt;
    auto any = [&](const auto& list) {
        for (const char* phrase : list)
            if (t.find(phrase) != std::string::npos) return true;
        return false;
    };
    const bool credit = any(kCredit), debit = any(kDebit);
    if (credit && !debit) return "credit";
    if (debit && !credit) return "debit";
    return std::nullopt;
}

}  // namespace kestrova::ingestion
