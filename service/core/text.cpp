/*
 * Cleans, measures, converts and searches UTF-8 text. Most functions test is_ascii first and work
 * on bytes when it holds. Other text is decoded by to_u32 into code points, handled one code point
 * at a time and encoded again through append_utf8, or handed to ICU as a UTF-16 string where case
 * mapping or normalisation needs whole-string rules. Both paths must give the same answer for
 * ASCII, so a change to one has to be made in the other. The functions keep no state between
 * calls; LiteralSet builds its index in the constructor and only reads it afterwards.
 */
#include "core/text.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace kestrova::text {
namespace {

// ICU works in UTF-16, so text makes a round trip through this function and utf8(). Malformed
// bytes come back from it as U+FFFD.
icu::UnicodeString u(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string utf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

// The caller picks the form by passing the ICU getter itself, such as getNFCInstance. If ICU can't
// supply the normalizer or the run fails, the input comes back unchanged, so callers get no signal
// of the failure.
std::string normalize(std::string_view s, const icu::Normalizer2* (*get)(UErrorCode&)) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = get(status);
    if (U_FAILURE(status)) return std::string(s);
    icu::UnicodeString out = n->normalize(u(s), status);
    if (U_FAILURE(status)) return std::string(s);
    return utf8(out);
}

// The White_Space code points of ASCII (tab to carriage return, and the blank), without a
// call into ICU for each byte.
constexpr bool is_ascii_space(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

// Plain ASCII maps to itself in every Unicode operation below but case mapping. Read 32 bytes
// at a time, then eight: most text here is ASCII, words and lines but also whole statements
// that regular expressions are run over.
bool is_ascii(std::string_view s) {
    // One bit per byte, the bit that every non-ASCII UTF-8 byte has set. A word ANDed with it is
    // zero exactly when its eight bytes are all below 0x80.
    constexpr uint64_t kHighBits = 0x8080808080808080ULL;
    // memcpy reads eight bytes from any offset; casting the pointer to uint64_t* would break the
    // alignment and aliasing rules. Byte order doesn't matter, because the mask is the same in
    // every byte.
    const auto word_at = [&](size_t at) {
        uint64_t word = 0;
        std::memcpy(&word, s.data() + at, sizeof word);
        return word;
    };
    // The three loops share i and each takes up where the last stopped: 45 bytes go as one block
    // of 32, one of 8 and five single bytes. The bounds are checked before each read, so nothing
    // past the end is touched.
    size_t i = 0;
    for (; i + 4 * sizeof(uint64_t) <= s.size(); i += 4 * sizeof(uint64_t))
        if ((word_at(i) | word_at(i + 8) | word_at(i + 16) | word_at(i + 24)) & kHighBits)
            return false;
    for (; i + sizeof(uint64_t) <= s.size(); i += sizeof(uint64_t))
        if (word_at(i) & kHighBits) return false;
    for (; i < s.size(); ++i)
        if (static_cast<unsigned char>(s[i]) >= 0x80) return false;
    return true;
}

bool is_ascii_without_digits(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80 || (c >= '0' && c <= '9')) return false;
    return true;
}

std::u32string to_u32(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp;
        int extra;
        if (c < 0x80) {
            cp = c;
            extra = 0;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // The last continuation byte sits at i + extra and must lie inside the text. A sequence
        // cut off by the end is refused here, before the loop reads it.
        bool ok = i + extra < s.size();
        for (int k = 1; ok && k <= extra; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            // Each continuation byte adds six bits. For C3 A9, C3 leaves 3, then 3 << 6 | 0x29
            // gives 0xE9, the letter é.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // A bad sequence costs one byte, not its whole claimed length, so a good character after
        // it survives: C3 41 gives U+FFFD and then "A". A lone E2 82 at the end gives two U+FFFD.
        if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += extra + 1;
    }
    return out;
}

// The lead byte carries the length in its top bits and each later byte carries six bits. U+20AC
// takes the three-byte branch: 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C, that is E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string from_code_point(char32_t c) {
    std::string out;
    append_utf8(out, c);
    return out;
}

std::string to_utf8(std::u32string_view t) {
    std::string out;
    out.reserve(t.size());
    for (char32_t c : t)
        append_utf8(out, c);
    return out;
}

size_t code_point_count(std::string_view s) {
    if (is_ascii(s)) return s.size();
    return to_u32(s).size();
}

// An n past the end is harmless, since substr clips it. Text that already fits is returned byte
// for byte, without being encoded again.
std::string truncate(std::string_view s, size_t n) {
    if (is_ascii(s)) return std::string(s.substr(0, n));
    std::u32string cps = to_u32(s);
    if (cps.size() <= n) return std::string(s);
    return to_utf8(std::u32string_view(cps).substr(0, n));
}

// The root locale: keys must not change with the user's language (the Turkish i, for one).
std::string to_lower(std::string_view s) {
    if (is_ascii(s)) {
        std::string out(s);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    return utf8(u(s).toLower(icu::Locale::getRoot()));
}
// The result can be longer than the input outside ASCII: "ß" becomes "SS". Don't carry byte
// offsets from one to the other.
std::string to_upper(std::string_view s) {
    if (is_ascii(s)) {
        std::string out(s);
        for (char& c : out)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return out;
    }
    return utf8(u(s).toUpper(icu::Locale::getRoot()));
}
// Meant for comparing, not for display: "ß" folds to "ss". Folding takes no locale, and it has no
// ASCII shortcut here.
std::string casefold(std::string_view s) {
    return utf8(u(s).foldCase());
}

std::string to_title(std::string_view s) {
    // ASCII letters title-case to their upper case; a title-case mapping through ICU builds a
    // word break iterator on every call.
    if (is_ascii(s)) {
        std::string out(s);
        // True while the previous character was a letter. Anything else ends the word, digits and
        // apostrophes included, so "o'NEIL 3rd" becomes "O'Neil 3Rd".
        bool in_word = false;
        for (char& c : out) {
            const bool upper = c >= 'A' && c <= 'Z', lower = c >= 'a' && c <= 'z';
            if (!upper && !lower) {
                in_word = false;
                continue;
            }
            if (!in_word && lower) c = static_cast<char>(c - 'a' + 'A');
            if (in_word && upper) c = static_cast<char>(c - 'A' + 'a');
            in_word = true;
        }
        return out;
    }
    // A run of letters is a word: its first letter in title case, the rest lower case (as a
    // run, so context rules such as the Greek final sigma apply).
    std::u32string cps = to_u32(s);
    std::string out;
    size_t i = 0;
    while (i < cps.size()) {
        if (!is_letter(cps[i])) {
            out += from_code_point(cps[i++]);
            continue;
        }
        size_t j = i + 1;
        while (j < cps.size() && is_letter(cps[j]))
            ++j;
        // Title case isn't always upper case: the single letter "ǆ" becomes "ǅ", not "Ǆ". With a
        // null iterator ICU makes its own word breaker.
        out += utf8(u(from_code_point(cps[i])).toTitle(nullptr, icu::Locale::getRoot()));
        out += to_lower(to_utf8(std::u32string_view(cps).substr(i + 1, j - i - 1)));
        i = j;
    }
    return out;
}

bool is_letter(char32_t c) {
    return u_isalpha(static_cast<UChar32>(c));
}
bool is_digit(char32_t c) {
    return u_isdigit(static_cast<UChar32>(c));
}
// Wider than is_digit: it also takes letter numbers such as "Ⅷ" and other numbers such as "½",
// which have no place in a decimal number.
bool is_numeric(char32_t c) {
    int8_t t = u_charType(static_cast<UChar32>(c));
    return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}
bool is_alnum(char32_t c) {
    return is_letter(c) || is_numeric(c);
}
// The White_Space property includes the no-break space U+00A0 and leaves out U+001C to U+001F.
// is_ascii_space draws the same line, which keeps the two paths of strip and its neighbours in
// step.
bool is_space(char32_t c) {
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

// Tab and line feed are control characters, so they count here as well as in is_space.
bool is_other(char32_t c) {
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
            return true;
        default:
            return false;
    }
}

std::string strip(std::string_view s) {
    // ASCII text is its own code points: its ends are trimmed in place (most text here is).
    if (is_ascii(s)) {
        size_t b = 0, e = s.size();
        while (b < e && is_ascii_space(static_cast<unsigned char>(s[b])))
            ++b;
        // The test e > b stops this loop on text that is all blanks, where b has already reached
        // the end; the result is then empty.
        while (e > b && is_ascii_space(static_cast<unsigned char>(s[e - 1])))
            --e;
        return std::string(s.substr(b, e - b));
    }
    std::u32string cps = to_u32(s);
    size_t b = 0, e = cps.size();
    while (b < e && is_space(cps[b]))
        ++b;
    while (e > b && is_space(cps[e - 1]))
        --e;
    return to_utf8(std::u32string_view(cps).substr(b, e - b));
}

std::string collapse_whitespace(std::string_view s) {
    if (is_ascii(s)) {
        std::string out;
        out.reserve(s.size());
        bool pending = false;
        for (char c : s) {
            if (is_ascii_space(static_cast<unsigned char>(c))) {
                // A blank is only noted here and written when another character follows, so
                // trailing blanks vanish. With nothing written yet it isn't even noted, which
                // drops leading ones: "  a \t b " gives "a b".
                pending = !out.empty();
                continue;
            }
            if (pending) out.push_back(' ');
            pending = false;
            out.push_back(c);
        }
        return out;
    }
    std::u32string cps = to_u32(s);
    std::u32string out;
    bool pending = false;
    for (char32_t c : cps) {
        if (is_space(c)) {
            pending = !out.empty();
            continue;
        }
        if (pending) out.push_back(U' ');
        pending = false;
        out.push_back(c);
    }
    return to_utf8(out);
}

std::string remove_whitespace(std::string_view s) {
    std::string out;
    if (is_ascii(s)) {
        for (char c : s)
            if (!is_ascii_space(static_cast<unsigned char>(c))) out.push_back(c);
        return out;
    }
    for (char32_t c : to_u32(s))
        if (!is_space(c)) append_utf8(out, c);
    return out;
}

// Line breaks and tabs go too, with nothing put in their place: "a\tb" becomes "ab". To keep words
// apart, run collapse_whitespace first.
std::string remove_other(std::string_view s) {
    std::string out;
    if (is_ascii(s)) {
        for (char c : s)
            if (!is_other(static_cast<unsigned char>(c))) out.push_back(c);
        return out;
    }
    for (char32_t c : to_u32(s))
        if (!is_other(c)) append_utf8(out, c);
    return out;
}

std::vector<std::string> split_whitespace(std::string_view s) {
    std::vector<std::string> out;
    std::string cur;
    for (char32_t c : to_u32(s)) {
        if (is_space(c)) {
            if (!cur.empty()) out.push_back(std::move(cur));
            // A moved-from string has no guaranteed content, so it is cleared before the next word
            // is gathered in it.
            cur.clear();
        } else {
            cur += from_code_point(c);
        }
    }
    if (!cur.empty()) out.push_back(std::move(cur));
    return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

std::string nfc(std::string_view s) {
    if (is_ascii(s)) return std::string(s);
    return normalize(s, icu::Normalizer2::getNFCInstance);
}
std::string nfkd(std::string_view s) {
    if (is_ascii(s)) return std::string(s);
    return normalize(s, icu::Normalizer2::getNFKDInstance);
}

// NFD rather than NFKD, so compatibility characters such as the ligature "ﬁ" stay whole. Letters
// that don't decompose, such as "ø", stay too. The closing nfc puts back together what NFD split
// but the filter kept, such as Hangul syllables.
std::string strip_accents(std::string_view s) {
    std::u32string cps = to_u32(normalize(s, icu::Normalizer2::getNFDInstance));
    std::u32string out;
    for (char32_t c : cps)
        if (u_charType(static_cast<UChar32>(c)) != U_NON_SPACING_MARK) out.push_back(c);
    return nfc(to_utf8(out));
}

LiteralSet::LiteralSet(std::vector<std::string> literals) : literals_(std::move(literals)) {
    // Must run before the erase below, which removes the evidence. The sort and the index read the
    // first byte of each string and so need the empty ones gone.
    has_empty_ = std::any_of(literals_.begin(), literals_.end(),
                             [](const std::string& l) { return l.empty(); });
    std::erase_if(literals_, [](const std::string& l) { return l.empty(); });
    std::stable_sort(literals_.begin(), literals_.end(),
                     [](const std::string& a, const std::string& b) {
                         return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
                     });
    for (size_t k = 0; k < literals_.size(); ++k) {
        auto& range = by_first_[static_cast<unsigned char>(literals_[k][0])];
        // Ranges are half-open and start as {0, 0}, so equal ends mean that this byte hasn't been
        // seen yet. "ab", "b", "ac" sort to "ab", "ac", "b", giving 'a' the range 0 to 2 and 'b'
        // the range 2 to 3.
        if (range.first == range.second) range.first = static_cast<uint32_t>(k);
        range.second = static_cast<uint32_t>(k + 1);
    }
}

bool LiteralSet::found_in(std::string_view text) const {
    // An empty string occurs in every text, even an empty one, just as find would answer.
    if (has_empty_) return true;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto [first, last] = by_first_[static_cast<unsigned char>(text[i])];
        for (size_t k = first; k < last; ++k) {
            const std::string& l = literals_[k];
            if (l.size() <= text.size() - i && text.compare(i, l.size(), l) == 0) return true;
        }
    }
    return false;
}

}  // namespace kestrova::text
