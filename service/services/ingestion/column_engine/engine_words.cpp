#include "services/ingestion/column_engine/engine_words.h"

#include <string>

#include "core/regex.h"
#include "core/text.h"
#include "services/ingestion/normaliser/normaliser.h"

namespace kestrova::ingestion {
namespace {

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view trim_ascii(std::string_view s) {
    auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// dd-dd-dddd anywhere in the text.
bool contains_dash_date(std::string_view s) {
    static constexpr std::string_view kShape = "dd-dd-dddd";
    if (s.size() < kShape.size()) return false;
    for (size_t i = 0; i + kShape.size() <= s.size(); ++i) {
        bool ok = true;
        for (size_t k = 0; k < kShape.size() && ok; ++k)
            ok = kShape[k] == 'd' ? is_ascii_digit(s[i + k]) : s[i + k] == '-';
        if (ok) return true;
    }
    return false;
}

Decimal zero_cents() {
    return Decimal::from_parts(false, 0, -2);
}

}  // namespace

Decimal agnostic_num(std::string_view text) {
    std::string_view s = trim_ascii(text);
    if (s.empty()) return zero_cents();
    size_t digits = 0;
    for (char c : s)
        if (is_ascii_digit(c)) ++digits;
    if (digits > 10 || contains_dash_date(s)) return zero_cents();

    std::string kept;
    for (char c : s)
        if (is_ascii_digit(c) || c == ',' || c == '.' || c == '+' || c == '-') kept.push_back(c);
    if (kept.empty()) return zero_cents();

    const size_t last_dot = kept.rfind('.');
    const size_t last_comma = kept.rfind(',');
    auto drop = [](std::string& t, char c) { std::erase(t, c); };
    if (last_dot != std::string::npos && last_comma != std::string::npos) {
        if (last_comma > last_dot) {
            drop(kept, '.');
            for (char& c : kept)
                if (c == ',') c = '.';
        } else {
            drop(kept, ',');
        }
    } else if (last_comma != std::string::npos) {
        if (kept.size() - last_comma - 1 <= 2) {
            for (char& c : kept)
                if (c == ',') c = '.';
        } else {
            drop(kept, ',');
        }
    } else if (last_dot != std::string::npos) {
        if (kept.size() - last_dot - 1 > 2) drop(kept, '.');
    }
    // A plain decimal: optional sign, digits with at most one point, nothing else.
    std::string_view body = kept;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) body.remove_prefix(1);
    if (body.empty() || body.find_first_of("+-") != std::string_view::npos) return zero_cents();
    if (body.find('.') != body.rfind('.')) return zero_cents();
    auto value = Decimal::parse(kept);
    return value ? *value : zero_cents();
}

bool is_monetary_word(std::string_view text) {
    static const Regex full_date(R"(^\d{1,2}[-/\.]\d{1,2}[-/\.]\d{2,4}$)");
    static const Regex money(R"(^[+\-]?\s*[€$£¥]?\s*\d{1,3}(?:[.,]\d{3})*[.,]\d{2}$)");
    const std::string t = text::strip(text);
    if (t.find_first_of("0123456789") == std::string::npos) return false;
    if (text::code_point_count(t) < 3) return false;
    if (full_date.contains(t)) return false;
    std::string bare;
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

std::optional<std::string> section_kind(std::string_view text) {
    static const char* const kCredit[] = {
        "deposits", "credits", "bijschrijvingen", "crediteringen", "gutschriften", "eingänge",
        "eingange", "abonos",  "créditos",        "creditos",      "ingresos",     "accrediti",
        "entrate",  "crédits", "πιστώσεις",       "πιστωσεις"};
    static const char* const kDebit[] = {
        "withdrawals", "debits",  "afschrijvingen", "debiteringen", "lastschriften", "ausgänge",
        "ausgange",    "retiros", "cargos",         "débitos",      "debitos",       "addebiti",
        "uscite",      "débits",  "χρεώσεις",       "χρεωσεις"};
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
