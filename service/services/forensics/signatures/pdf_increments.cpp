/*
 * Decides whether the bytes after a signed revision are nothing more than validation updates. The
 * Lexer walks the raw bytes, read_dict and read_object turn them into owned, whitespace-normalised
 * text, and only_validation_updates drives the walk and collects the added objects. Once the tail
 * has parsed completely, signed_definitions looks up the same object numbers in the signed part,
 * and allowed_new or allowed_rewrite judges each added object. Input that does not parse as
 * expected ends in nullopt or false, so doubt counts against the update.
 */
#include "services/forensics/signatures/pdf_increments.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kestrova::forensics::increments {
namespace {

// Nesting deeper than this is not what validation data looks like; it also bounds the
// recursion on hostile input.
constexpr int kMaxDepth = 32;

bool is_ws(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}
bool is_delim(char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
           c == '}' || c == '/' || c == '%';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// A cursor over raw PDF bytes with just enough of the syntax to read dictionaries.
class Lexer {
  public:
    // Holds a view, not a copy: the bytes must outlive the lexer and every view it returns.
    // Neither the constructor nor seek checks the position against the size.
    Lexer(std::string_view s, size_t pos) : s_(s), pos_(pos) {}
    size_t pos() const { return pos_; }
    void seek(size_t p) { pos_ = p; }
    bool at_end() const { return pos_ >= s_.size(); }
    // Past the end this gives a null character, which is_ws counts as blank, so lookahead needs no
    // bounds check of its own.
    char peek(size_t ahead = 0) const { return pos_ + ahead < s_.size() ? s_[pos_ + ahead] : '\0'; }
    // The position must not lie beyond the size, because substr throws there; exactly at the end
    // the comparison is just false.
    bool starts(std::string_view word) const { return s_.substr(pos_, word.size()) == word; }

    // Comments count as blanks, so a %%EOF marker between updates is passed over here and needs no
    // case in the main loop.
    void skip_space() {
        while (!at_end()) {
            if (is_ws(s_[pos_])) {
                ++pos_;
            } else if (s_[pos_] == '%') {
                while (!at_end() && s_[pos_] != '\n' && s_[pos_] != '\r')
                    ++pos_;
            } else {
                break;
            }
        }
    }

    std::string_view regular_token() {
        const size_t start = pos_;
        while (!at_end() && !is_ws(s_[pos_]) && !is_delim(s_[pos_]))
            ++pos_;
        return s_.substr(start, pos_ - start);
    }

    // Skips one object of any kind and returns its text; nullopt on malformed input.
    std::optional<std::string_view> value(int depth = 0) {
        // The outermost value has depth 0, so one at depth 32 is still read and anything nested
        // inside it fails the whole value.
        if (depth > kMaxDepth) return std::nullopt;
        skip_space();
        if (at_end()) return std::nullopt;
        const size_t start = pos_;
        const char c = s_[pos_];
        if (c == '<' && peek(1) == '<') {
            pos_ += 2;
            for (;;) {
                skip_space();
                if (at_end()) return std::nullopt;
                if (starts(">>")) {
                    pos_ += 2;
                    break;
                }
                // Keys and values are both skipped as plain objects here; only read_dict pairs
                // them up.
                if (!value(depth + 1)) return std::nullopt;
            }
        } else if (c == '[') {
            ++pos_;
            for (;;) {
                skip_space();
                if (at_end()) return std::nullopt;
                if (s_[pos_] == ']') {
                    ++pos_;
                    break;
                }
                if (!value(depth + 1)) return std::nullopt;
            }
        } else if (c == '(') {
            // Counts nested parentheses, starting with the opening one. In (a(b)c) the count goes
            // 1, 2, 1, 0 and the string ends at the last character.
            int open = 0;
            while (!at_end()) {
                const char ch = s_[pos_++];
                if (ch == '\\') {
                    // An escaped character is stepped over, so \) or \( does not alter the count.
                    ++pos_;
                } else if (ch == '(') {
                    ++open;
                } else if (ch == ')' && --open == 0) {
                    break;
                }
            }
            // The input ran out before the string was closed.
            if (open != 0) return std::nullopt;
        } else if (c == '<') {
            const size_t close = s_.find('>', pos_);
            if (close == std::string_view::npos) return std::nullopt;
            pos_ = close + 1;
        } else if (c == '/') {
            ++pos_;
            // The token may be empty, since a slash alone is accepted as a name.
            regular_token();
        } else {
            const std::string_view tok = regular_token();
            // A stray delimiter such as ) or } gives an empty token. Failing here also keeps the
            // array and dictionary loops from spinning on a position that never advances.
            if (tok.empty()) return std::nullopt;
            // "12 0 R" is one value.
            if (std::all_of(tok.begin(), tok.end(), is_digit)) {
                // Looks ahead for a reference and goes back if there is none. In [1 2 3] the token
                // 1 is followed by 2 but then by 3 instead of R, so the position returns to just
                // after 1 and the 2 is read as the next value.
                const size_t save = pos_;
                skip_space();
                const std::string_view gen = regular_token();
                skip_space();
                if (!gen.empty() && std::all_of(gen.begin(), gen.end(), is_digit) &&
                    peek() == 'R' &&
                    (pos_ + 1 >= s_.size() || is_ws(peek(1)) || is_delim(peek(1)))) {
                    ++pos_;
                } else {
                    pos_ = save;
                }
            }
        }
        return s_.substr(start, pos_ - start);
    }

  private:
    std::string_view s_;
    size_t pos_;
};

// Turns each run of blanks into one space and drops those at either end, so a line break and a
// space compare equal. Whether a blank is present still matters: [8 0 R] and [ 8 0 R ] stay
// different and count as a change.
std::string squeeze(std::string_view v) {
    std::string out;
    bool blank = false;
    for (char c : v) {
        if (is_ws(c)) {
            blank = true;
            continue;
        }
        if (blank && !out.empty()) out.push_back(' ');
        blank = false;
        out.push_back(c);
    }
    return out;
}

using Dict = std::map<std::string, std::string>;

// The top-level entries of the dictionary at the lexer's position, values as squeezed text.
std::optional<Dict> read_dict(Lexer& lx) {
    lx.skip_space();
    if (!lx.starts("<<")) return std::nullopt;
    lx.seek(lx.pos() + 2);
    Dict d;
    for (;;) {
        lx.skip_space();
        if (lx.at_end()) return std::nullopt;
        if (lx.starts(">>")) {
            lx.seek(lx.pos() + 2);
            return d;
        }
        if (lx.peek() != '/') return std::nullopt;
        lx.seek(lx.pos() + 1);
        // Keys are stored without their slash while name values keep it, so /Type /Page becomes
        // Type mapped to /Page. The lookups further down rely on this. A repeated key keeps its
        // last value.
        const std::string key(lx.regular_token());
        const auto v = lx.value();
        if (!v) return std::nullopt;
        d[key] = squeeze(*v);
    }
}

// Either dict or body is filled, never both. The text is copied, so an Object does not depend on
// the lexer's buffer.
struct Object {
    long number = -1;
    std::optional<Dict> dict;  // none when the body is not a dictionary
    bool stream = false;
    std::string body;  // squeezed text of a body that is not a dictionary
};

std::optional<long> to_number(std::string_view tok) {
    // Nine digits at most, so the value fits even a 32-bit long and stol cannot throw.
    if (tok.empty() || tok.size() > 9 || !std::all_of(tok.begin(), tok.end(), is_digit))
        return std::nullopt;
    return std::stol(std::string(tok));
}

// Reads "N G obj ... endobj" at the lexer; the stream data itself is skipped.
std::optional<Object> read_object(Lexer& lx) {
    const auto num = to_number(lx.regular_token());
    lx.skip_space();
    const auto gen = to_number(lx.regular_token());
    lx.skip_space();
    // The token stops at a delimiter, so "7 0 obj<<" without a blank is read too.
    if (!num || !gen || lx.regular_token() != "obj") return std::nullopt;
    Object obj;
    obj.number = *num;
    lx.skip_space();
    if (lx.starts("<<")) {
        obj.dict = read_dict(lx);
        if (!obj.dict) return std::nullopt;
    } else {
        const auto v = lx.value();
        if (!v) return std::nullopt;
        obj.body = squeeze(*v);
    }
    lx.skip_space();
    if (lx.starts("stream")) {
        obj.stream = true;
        // Leaves the lexer right after the keyword; the caller moves it past the data by searching
        // for endstream.
        lx.seek(lx.pos() + 6);
    }
    return obj;
}

bool has_entry(const Dict& d, const std::string& key, const std::string& value) {
    const auto it = d.find(key);
    return it != d.end() && it->second == value;
}

Dict without(Dict d, std::initializer_list<const char*> keys) {
    for (const char* k : keys)
        d.erase(k);
    return d;
}

// Objects an update may add without touching what a signature sealed.
bool allowed_new(const Object& o) {
    if (!o.dict) {
        // An array of references (as in a /DSS /Certs list) and nothing else.
        return !o.body.empty() && o.body.front() == '[' && o.body.find('(') == std::string::npos;
    }
    const Dict& d = *o.dict;
    for (const char* type : {"/DSS", "/VRI", "/DocTimeStamp", "/XRef"})
        if (has_entry(d, "Type", type)) return true;
    if (has_entry(d, "FT", "/Sig")) return true;
    // Certificate, revocation and response data: plain streams that name no kind of object.
    return o.stream && !d.count("Type") && !d.count("Subtype") && !d.count("Resources");
}

// A rewrite of an object the signed revision defined: only the entries that reference
// validation data or signature fields may change.
bool allowed_rewrite(const Dict& before, const Dict& after) {
    // The kind is taken from the signed version, and Type is not among the entries left out, so a
    // rewrite cannot change it. For a page, Annots going from [8 0 R] to [8 0 R 9 0 R] passes,
    // while a different Contents fails.
    if (has_entry(before, "Type", "/Catalog"))
        return without(before, {"DSS", "AcroForm"}) == without(after, {"DSS", "AcroForm"});
    if (has_entry(before, "Type", "/Page"))
        return without(before, {"Annots"}) == without(after, {"Annots"});
    if (before.count("Fields"))
        return without(before, {"Fields", "SigFlags"}) == without(after, {"Fields", "SigFlags"});
    return false;
}

// Each wanted object number defined before `end`, with its dictionary as last defined (none
// when that body is not a dictionary).
std::map<long, std::optional<Dict>> signed_definitions(std::string_view bytes, size_t end,
                                                       const std::set<long>& wanted) {
    std::map<long, std::optional<Dict>> out;
    size_t pos = 0;
    while (pos < end) {
        // The search also hits the tail of "endobj"; the step back then finds no generation digits
        // and moves on.
        const size_t hit = bytes.substr(0, end).find("obj", pos);
        if (hit == std::string_view::npos) break;
        pos = hit + 3;
        // Back over "N G " to the start of the object number.
        size_t s = hit;
        while (s > 0 && is_ws(bytes[s - 1]))
            --s;
        size_t g = s;
        while (g > 0 && is_digit(bytes[g - 1]))
            --g;
        if (g == s) continue;
        size_t n = g;
        while (n > 0 && is_ws(bytes[n - 1]))
            --n;
        size_t n0 = n;
        while (n0 > 0 && is_digit(bytes[n0 - 1]))
            --n0;
        // The number must stand on its own: "7 0 obj" after a blank or delimiter counts, "x7 0
        // obj" does not.
        if (n0 == n || (n0 > 0 && !is_ws(bytes[n0 - 1]) && !is_delim(bytes[n0 - 1]))) continue;
        const auto num = to_number(bytes.substr(n0, n - n0));
        if (!num || !wanted.count(*num)) continue;
        // The view is cut at the end of the signed part, so a dictionary cannot be completed with
        // bytes from a later update. Later definitions overwrite earlier ones in the map.
        Lexer lx(bytes.substr(0, end), pos);
        out[*num] = read_dict(lx);
    }
    return out;
}

}  // namespace

bool only_validation_updates(std::string_view bytes, size_t from) {
    if (from > bytes.size()) return false;
    Lexer lx(bytes, from);
    std::vector<Object> added;
    bool saw_update = false;
    for (;;) {
        lx.skip_space();
        if (lx.at_end()) break;
        if (lx.starts("xref")) {
            lx.seek(lx.pos() + 4);
            // Subsection headers and entries: digits, blanks, 'f' and 'n' only.
            while (!lx.at_end() && (is_digit(lx.peek()) || is_ws(lx.peek()) || lx.peek() == 'f' ||
                                    lx.peek() == 'n'))
                lx.seek(lx.pos() + 1);
        } else if (lx.starts("trailer")) {
            lx.seek(lx.pos() + 7);
            if (!read_dict(lx)) return false;
        } else if (lx.starts("startxref")) {
            lx.seek(lx.pos() + 9);
            lx.skip_space();
            if (!to_number(lx.regular_token())) return false;
            // At least one startxref must be seen, otherwise the tail is no finished update and is
            // refused below.
            saw_update = true;
        } else if (is_digit(lx.peek())) {
            auto obj = read_object(lx);
            if (!obj) return false;
            if (obj->stream) {
                const size_t end = bytes.find("endstream", lx.pos());
                if (end == std::string_view::npos) return false;
                lx.seek(end + 9);
            }
            lx.skip_space();
            // Requiring endobj right after the value or stream leaves no room for stray bytes
            // inside an object.
            if (lx.regular_token() != "endobj") return false;
            added.push_back(std::move(*obj));
        } else {
            return false;
        }
    }
    // An empty tail, or one that adds no object, gives false as well.
    if (!saw_update || added.empty()) return false;

    std::set<long> numbers;
    for (const Object& o : added)
        numbers.insert(o.number);
    const auto before = signed_definitions(bytes, from, numbers);
    for (const Object& o : added) {
        // An object number added several times is compared each time with the signed definition,
        // not with the previous addition, so every copy has to pass.
        const auto old = before.find(o.number);
        if (old == before.end()) {
            if (!allowed_new(o)) return false;
        } else if (!old->second || !o.dict || o.stream || !allowed_rewrite(*old->second, *o.dict)) {
            return false;
        }
    }
    return true;
}

}  // namespace kestrova::forensics::increments
