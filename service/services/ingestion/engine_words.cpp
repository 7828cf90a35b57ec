/*
 * Turns a printed amount into a Decimal by text rules alone, without a locale or an error result:
 * text that is no amount gives zero, so a caller cannot tell it from a printed 0.00. The text is
 * trimmed, screened by digit count and date shape, and cut down to digits, marks and signs; its
 * separators are then settled before it is parsed. Nothing is kept between calls.
 */
#include "services/ingestion/engine_words.h"

#include <string>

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
    // Cents count towards the ten digits: "12,345,678.90" is read, "123,456,789.01" has eleven and
    // gives zero.
    if (digits > 10 || contains_dash_date(s)) return zero_cents();

    std::string kept;
    // Brackets and letters go along with currency signs, so "(5.00)" reads as plus 5.00.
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
        // With commas alone, the digits after the last one decide: "12,50" becomes 12.50, "1,234"
        // becomes 1234.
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
    // A repeated mark with a short last group ends here: "1.234.56" keeps both points and gives
    // zero.
    if (body.find('.') != body.rfind('.')) return zero_cents();
    auto value = Decimal::parse(kept);
    return value ? *value : zero_cents();
}

}  // namespace kestrova::ingestion
