/*
 * Turns amount text, as printed, into Decimal values through several readers that differ in how
 * strict they are and in what they return for text they cannot read. parse_amount is the fullest:
 * it strips currency signs, settles the sign, decides which mark is the decimal one, and throws
 * ValueError on failure. try_parse_amount turns that exception into an empty result, and the owed,
 * column and cascade readers reach the full reader through it. The column and cascade readers end
 * in 0.00 instead of a failure, so their callers cannot tell an unreadable cell from a printed
 * zero.
 */
#include "services/ingestion/normaliser/amounts.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/regex.h"
#include "core/text.h"

namespace kestrova::normaliser {
namespace {

// The header figures are never this large: a longer digit run is an account or reference
// number.
const Decimal kBillion = Decimal(1'000'000'000);

// Length of the run of ASCII digits starting at `i`.
size_t digit_run(const std::string& s, size_t i) {
    // A start at or past the end gives 0, so callers may pass the position after a trailing mark
    // without a check.
    size_t n = 0;
    while (i + n < s.size() && s[i + n] >= '0' && s[i + n] <= '9')
        ++n;
    return n;
}

// The search resumes at the same position because the erase moves the following text there. The
// text to erase must not be empty: an empty one is found again at once and the loop would not end.
void erase_all(std::string& s, std::string_view what) {
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p))
        s.erase(p, what.size());
}

// A plain decimal as printed: optional sign, digits with at most one point. Exponents, NaN
// and infinities are not amounts.
std::optional<Decimal> read_plain_decimal(const std::string& s) {
    const auto digits = [&](size_t from) {
        size_t i = from;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i;
        return i - from;
    };
    size_t i = !s.empty() && (s[0] == '+' || s[0] == '-') ? 1 : 0;
    const size_t whole = digits(i);
    i += whole;
    if (i < s.size() && s[i] == '.') ++i;
    const size_t fraction = digits(i);
    i += fraction;
    // Stopping before the end rejects "1e5" and "1.2.3"; needing a digit on one side of the point
    // rejects "", "-" and ".".
    if (i != s.size() || whole + fraction == 0) return std::nullopt;
    return Decimal::parse(s);
}

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// Returns a view into the caller's text, so that text must outlive the result; blank input gives
// an empty view.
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
    // Only the shape is tested, not the day or month, and digits may touch it on either side:
    // "99-99-9999" counts as well.
    for (size_t i = 0; i + kShape.size() <= s.size(); ++i) {
        bool ok = true;
        for (size_t k = 0; k < kShape.size() && ok; ++k)
            ok = kShape[k] == 'd' ? is_ascii_digit(s[i + k]) : s[i + k] == '-';
        if (ok) return true;
    }
    return false;
}

// The dots dropped and the comma as the decimal point.
void comma_as_decimal_mark(std::string& s) {
    // The dots must go first: once the commas have become points, erasing dots would remove the
    // decimal point too. "1.234,56" becomes "1234,56", then "1234.56".
    std::erase(s, '.');
    std::replace(s.begin(), s.end(), ',', '.');
}

}  // namespace

Decimal zero_cents() {
    return Decimal::from_parts(false, 0, -2);
}

// Single quotes unless the text holds one and no double quote.
std::string quote_for_message(std::string_view s) {
    const bool dq = s.find('\'') != std::string_view::npos && s.find('"') == std::string_view::npos;
    const char q = dq ? '"' : '\'';
    std::string out(1, q);
    for (char c : s) {
        // Where char is signed, bytes of a UTF-8 sequence are negative and would pass the
        // control-character test below; as unsigned they fall through and are copied unchanged.
        const auto b = static_cast<unsigned char>(c);
        if (c == '\\' || c == q) {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (b < 0x20 || b == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", b);
            out += buf;
        } else {
            out += c;
        }
    }
    out += q;
    return out;
}

// Spaces and currency signs go first, then the sign marks, then the separators; the later steps
// rely on this, since a mark such as "DR" must stand directly after a digit. Throws ValueError for
// text that is empty or not an amount.
Decimal parse_amount(std::string_view value) {
    if (value.empty()) throw ValueError("Empty amount string");
    std::string s = text::strip(value);
    erase_all(s, "\u00A0");
    erase_all(s, " ");
    for (std::string_view sign : {"€", "$", "£", "¥"})
        erase_all(s, sign);
    // An apostrophe between digit groups is a thousands mark ("1'427.25").
    static const Regex apostrophe(R"((?<=\d)['\x{2019}](?=\d{3}(?!\d)))");
    // Only an apostrophe followed by exactly three digits is removed. One in "1'42" stays and
    // makes the final check reject the text.
    s = apostrophe.replace(s, std::string_view(""));

    // Marks printed beside the figure: "(412.16)", "412.16DR", "412,16 S", "412,16 H".
    std::optional<bool> marked_debit;
    if (s.size() > 2 && s.front() == '(' && s.back() == ')') {
        s = s.substr(1, s.size() - 2);
        marked_debit = true;
    }
    // Removes the suffix only when a digit stands right before it, so a bare "CR" is left alone
    // and fails later. S and H count only as capitals.
    auto mark = [&](std::string_view m, bool any_case, bool debit) {
        if (s.size() <= m.size()) return false;
        std::string tail = s.substr(s.size() - m.size());
        if (any_case) tail = text::to_upper(tail);
        const char before = s[s.size() - m.size() - 1];
        if (tail != m || before < '0' || before > '9') return false;
        s.resize(s.size() - m.size());
        marked_debit = debit;
        return true;
    };
    // The chain stops at the first mark that matches, so at most one suffix is removed.
    mark("DR", true, true) || mark("CR", true, false) || mark("S", false, true) ||
        mark("H", false, false);

    bool negative = false;
    // A minus may lead or trail, and repeated ones count once: "12.50-" and "--12.50" are both
    // -12.50. A lone "-" becomes empty and is rejected at the end.
    if (!s.empty() && (s.front() == '-' || s.back() == '-')) {
        negative = true;
        const size_t first = s.find_first_not_of('-');
        s = first == std::string::npos ? std::string() : s.substr(first);
        while (!s.empty() && s.back() == '-')
            s.pop_back();
    } else if (!s.empty() && s.front() == '+') {
        s.erase(0, 1);
    }
    s = text::strip(s);

    const size_t dots = static_cast<size_t>(std::count(s.begin(), s.end(), '.'));
    const size_t commas = static_cast<size_t>(std::count(s.begin(), s.end(), ','));
    if (dots > 0 && commas > 0) {
        // With both marks present the later one is the decimal mark: "1.234,56" and "1,234.56"
        // both give 1234.56. A decimal mark printed twice leaves two points, which the final check
        // rejects.
        const char decimal = s.rfind('.') > s.rfind(',') ? '.' : ',';
        const char other = decimal == '.' ? ',' : '.';
        s.erase(std::remove(s.begin(), s.end(), other), s.end());
        std::replace(s.begin(), s.end(), decimal, '.');
    } else if (commas > 0) {
        const size_t at = s.find(',');
        // A single comma with up to two digits after it is a decimal mark ("12,5" is 12.5); with
        // three or more, or with several commas, commas are grouping ("1,234" is 1234).
        if (commas == 1 && digit_run(s, at + 1) <= 2) {
            s[at] = '.';
        } else {
            s.erase(std::remove(s.begin(), s.end(), ','), s.end());
        }
    } else if (dots == 1) {
        const size_t at = s.find('.');
        // A lone dot follows the same rule as a lone comma: "12.50" keeps it, "1.234" becomes
        // 1234.
        if (digit_run(s, at + 1) >= 3) s.erase(at, 1);
    } else if (dots > 1) {
        // Several dots can only be grouping, so each must be followed by exactly three digits:
        // "1.234.567" is 1234567, while "1.23.456" throws.
        bool thousands = true;
        for (size_t p = s.find('.'); p != std::string::npos; p = s.find('.', p + 1))
            thousands = thousands && digit_run(s, p + 1) == 3;
        if (!thousands)
            throw ValueError("Ambiguous amount (multiple dots): " + quote_for_message(s));
        s.erase(std::remove(s.begin(), s.end(), '.'), s.end());
    }

    const auto d = read_plain_decimal(s);
    if (!d) throw ValueError("Cannot parse amount: " + quote_for_message(s));
    // A printed mark outranks a minus sign, and taking the absolute value first avoids a double
    // negation: "(-412.16)" is -412.16 and "-412.16CR" is 412.16.
    if (marked_debit) return *marked_debit ? -d->abs() : d->abs();
    return negative ? -*d : *d;
}

std::optional<Decimal> try_parse_amount(std::string_view value) {
    try {
        return parse_amount(value);
    } catch (const ValueError&) {
        return std::nullopt;
    }
}

bool prints_sign(std::string_view amount) {
    static const Regex marked(R"(^\s*[(+\-]|[)+\-]\s*$|\d\s*(?:DR|CR|Dr|Cr|dr|cr|S|H)\s*$)");
    return marked.contains(amount);
}

// Flips the sign only when a letter mark ends the text: "412.16DR" gives 412.16 and "412.16CR"
// gives -412.16. Bracketed or plain amounts keep the sign parse_amount gave them.
std::optional<Decimal> read_owed_amount(std::string_view value) {
    static const Regex mark(R"(\d\s*(?:DR|CR|Dr|Cr|dr|cr|S|H)\s*$)");
    const auto v = try_parse_amount(value);
    if (!v || !mark.contains(value)) return v;
    return -*v;
}

// Signs and letters are dropped with everything else that is not a digit, dot or comma, so the
// result is never negative. A token must show one or two decimals or a three-digit last group:
// "1,234" is 1234, but "1234" gives nothing.
std::optional<Decimal> parse_amount_token(std::string_view token) {
    std::string s;
    for (char c : token)
        if ((c >= '0' && c <= '9') || c == '.' || c == ',') s.push_back(c);
    if (s.find_first_of("0123456789") == std::string::npos) return std::nullopt;
    bool grouped = false;
    const size_t last_dot = s.rfind('.'), last_comma = s.rfind(',');
    auto replace_all = [](std::string& t, char from, char to) {
        std::string out;
        for (char c : t)
            if (c != from)
                out.push_back(c);
            else if (to != '\0')
                out.push_back(to);
        t = std::move(out);
    };
    if (last_dot != std::string::npos && last_comma != std::string::npos) {
        if (last_comma > last_dot) {
            replace_all(s, '.', '\0');
            replace_all(s, ',', '.');
        } else {
            replace_all(s, ',', '\0');
        }
    } else if (last_comma != std::string::npos) {
        // One or two digits after the last comma make it decimal and three make it grouping. With
        // another count the commas go but grouped stays false, so "1,2345" is refused below.
        const size_t tail = s.size() - last_comma - 1;
        if (tail == 1 || tail == 2) {
            replace_all(s, ',', '.');
        } else if (tail == 3) {
            replace_all(s, ',', '\0');
            grouped = true;
        } else {
            replace_all(s, ',', '\0');
        }
    } else if (last_dot != std::string::npos) {
        const size_t tail = s.size() - last_dot - 1;
        if (tail == 3) {
            replace_all(s, '.', '\0');
            grouped = true;
        } else if (tail != 1 && tail != 2) {
            replace_all(s, '.', '\0');
        }
    }
    const size_t dot = s.rfind('.');
    if (dot == std::string::npos) {
        if (!grouped) return std::nullopt;
    } else {
        const size_t tail = s.size() - dot - 1;
        if (tail != 1 && tail != 2) return std::nullopt;
    }
    // Reached with two points when one kind of mark repeats before a short tail, as in "1.234.56".
    if (s.find('.') != s.rfind('.')) return std::nullopt;
    auto value = Decimal::parse(s);
    if (!value || value->abs() >= kBillion) return std::nullopt;
    return value;
}

// Under kThousandsMark a dot is dropped even without a comma, so "1.234" is 1234. Otherwise dots
// are dropped only when a comma is present, and "12.50" stays 12.50.
std::optional<Decimal> read_comma_decimal(std::string_view text, LoneDots lone_dots) {
    if (lone_dots == LoneDots::kThousandsMark) {
        std::string s(text);
        comma_as_decimal_mark(s);
        return Decimal::parse(text::strip(s));
    }
    std::string s = text::strip(text);
    while (!s.empty() && s.back() == '.')
        s.pop_back();
    if (s.find(',') != std::string::npos) comma_as_decimal_mark(s);
    return Decimal::parse(s);
}

Decimal read_column_amount(std::string_view text) {
    std::string_view s = trim_ascii(text);
    if (s.empty()) return zero_cents();
    size_t digits = 0;
    for (char c : s)
        if (is_ascii_digit(c)) ++digits;
    // This comes before the sign reader, so a long reference number or a date gives 0.00 even with
    // a sign beside it. Decimals count towards the ten digits: 99,999,999.99 just fits.
    if (digits > 10 || contains_dash_date(s)) return zero_cents();
    // A sign printed as the amount reader knows it ("(412.16)", "12,50-", "100.00 CR") is read
    // by that reader, so a payment on a card statement keeps its sign.
    if (prints_sign(s))
        if (auto signed_value = try_parse_amount(s)) return *signed_value;

    // Reached for unsigned text, and for signed text the full reader refused. Other characters,
    // such as a currency code, are skipped here.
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
    // A sign after the first position means the cell holds more than one figure or a range, as
    // "12-34" does, so it is not joined into one number.
    if (body.empty() || body.find_first_of("+-") != std::string_view::npos) return zero_cents();
    if (body.find('.') != body.rfind('.')) return zero_cents();
    auto value = Decimal::parse(kept);
    return value ? *value : zero_cents();
}

// Takes the last dot or comma as the decimal point, however many digits follow it, and drops the
// earlier ones: "1.234,56" becomes "1.234.56", then 1234.56. The full reader sees the original
// text only if this fails.
Decimal read_cascade_amount(std::string_view text) {
    std::string s;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') s.push_back(c == ',' ? '.' : c);
    const size_t last = s.rfind('.');
    if (last != std::string::npos) {
        std::string kept;
        for (size_t i = 0; i < s.size(); ++i)
            if (s[i] != '.' || i == last) kept.push_back(s[i]);
        s = std::move(kept);
    }
    if (auto value = Decimal::parse(s)) return *value;
    // A sign printed as the amount reader knows it ("(412.16)", "12,50-", "100.00 CR") is read
    // by that reader rather than lost as 0.00.
    return try_parse_amount(text).value_or(zero_cents());
}

}  // namespace kestrova::normaliser
