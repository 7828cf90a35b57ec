/*
 * Writes JSON trees as text in three layouts and reads text back into trees. The compact layout
 * has two routes that have to agree byte for byte: dump_compact leaves the work to the library's
 * writer, while append_compact walks the tree and adds to a buffer the caller holds. The walk goes
 * back to dump_compact for invalid UTF-8 and for value types without a case of their own. Nothing
 * is kept between calls.
 */
#include "core/json.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/record.h"

namespace kestrova {
namespace {

// The library's default handler throws on invalid UTF-8; this one writes U+FFFD in its place, so a
// broken string cannot make a dump fail.
constexpr auto kReplace = nlohmann::ordered_json::error_handler_t::replace;

// The bytes of the well-formed UTF-8 sequence that starts at text[i] (a byte of 0x80 or
// above), or 0 when none does: overlong forms, surrogates and code points past U+10FFFF are
// refused, as the JSON writer refuses them.
size_t utf8_sequence_length(std::string_view text, size_t i) {
    // Past the end it reads 0, which is no continuation byte, so a sequence cut off by the end of
    // the text (E2 82 and nothing more) is refused without a length check.
    const auto at = [&](size_t k) -> unsigned {
        return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u;
    };
    const unsigned b = at(0);
    auto tail = [&](size_t k) { return (at(k) & 0xC0u) == 0x80u; };
    if (b >= 0xC2 && b <= 0xDF) return tail(1) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        // The second byte carries the range check: E0 80 80 would be overlong, so E0 needs A0 or
        // more; ED A0 80 would be the surrogate U+D800, so ED stops at 9F.
        const unsigned lo = b == 0xE0 ? 0xA0 : 0x80, hi = b == 0xED ? 0x9F : 0xBF;
        return at(1) >= lo && at(1) <= hi && tail(2) ? 3 : 0;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        // F0 with a second byte below 90 would be overlong; F4 90 80 80 would be U+110000, just
        // past the last code point.
        const unsigned lo = b == 0xF0 ? 0x90 : 0x80, hi = b == 0xF4 ? 0x8F : 0xBF;
        return at(1) >= lo && at(1) <= hi && tail(2) && tail(3) ? 4 : 0;
    }
    return 0;
}

// True when none of the eight bytes at `p` needs a look of its own: each is ASCII, at least
// 0x20, and neither a quote nor a backslash. Most of a reply's text is such runs, which are
// then copied whole instead of byte by byte.
bool plain_ascii_word(const char* p) {
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHigh = 0x8080808080808080ULL;
    uint64_t w = 0;
    std::memcpy(&w, p, sizeof w);
    // A byte of w below n (n at most 0x80) sets its high bit in (w - n) & ~w.
    const auto below = [&](uint64_t x, uint64_t n) { return (x - kOnes * n) & ~x & kHigh; };
    // The XOR turns the byte looked for into 0, the one value below 1: a quote gives 0x22 ^ 0x22 =
    // 0, and 0 - 1 sets the high bit. A borrow can wrongly flag the byte above a flagged one,
    // which does not matter as the result is just compared with 0.
    const uint64_t flagged =
        (w & kHigh) | below(w, 0x20) | below(w ^ (kOnes * '"'), 1) | below(w ^ (kOnes * '\\'), 1);
    return flagged == 0;
}

// A byte below 0x20, a quote or a backslash, escaped as the JSON writer escapes it.
void append_escape(std::string& out, unsigned char b) {
    switch (b) {
        case '"':
            out += "\\\"";
            return;
        case '\\':
            out += "\\\\";
            return;
        case '\b':
            out += "\\b";
            return;
        case '\t':
            out += "\\t";
            return;
        case '\n':
            out += "\\n";
            return;
        case '\f':
            out += "\\f";
            return;
        case '\r':
            out += "\\r";
            return;
        default: {
            static constexpr char kHex[] = "0123456789abcdef";
            const char u[] = {'\\', 'u', '0', '0', kHex[b >> 4], kHex[b & 0xF]};
            out.append(u, sizeof u);
        }
    }
}

// The library's one-line form has no blanks and its spaced form breaks lines, so containers are
// laid out here and scalars left to dump. Keys go through a Json string to get the same escaping
// as values.
void write_default(const Json& v, std::string& out) {
    if (v.is_object()) {
        out += '{';
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first) out += ", ";
            first = false;
            out += Json(it.key()).dump(-1, ' ', true, kReplace);
            out += ": ";
            write_default(it.value(), out);
        }
        out += '}';
    } else if (v.is_array()) {
        out += '[';
        bool first = true;
        for (const auto& item : v) {
            if (!first) out += ", ";
            first = false;
            write_default(item, out);
        }
        out += ']';
    } else {
        out += v.dump(-1, ' ', true, kReplace);
    }
}

}  // namespace

std::string dump_compact(const Json& value) {
    return value.dump(-1, ' ', false, kReplace);
}

void append_compact(std::string& out, const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            out += "null";
            return;
        case Json::value_t::boolean:
            out += value.get<bool>() ? "true" : "false";
            return;
        case Json::value_t::number_integer:
            record_detail::write_integer(value.get<int64_t>(), out);
            return;
        case Json::value_t::number_unsigned:
            record_detail::write_integer(value.get<uint64_t>(), out);
            return;
        case Json::value_t::number_float:
            append_compact_double(out, value.get<double>());
            return;
        case Json::value_t::string:
            append_compact_string(out, value.get_ref<const std::string&>());
            return;
        case Json::value_t::array:
            out += '[';
            for (size_t i = 0; i < value.size(); ++i) {
                if (i) out += ',';
                append_compact(out, value[i]);
            }
            out += ']';
            return;
        case Json::value_t::object: {
            out += '{';
            bool first = true;
            for (auto it = value.begin(); it != value.end(); ++it) {
                if (!first) out += ',';
                first = false;
                append_compact_string(out, it.key());
                out += ':';
                append_compact(out, it.value());
            }
            out += '}';
            return;
        }
        default:
            out += dump_compact(value);
    }
}

// Scans ahead and copies late: bytes that stay as they are just move i, and the stretch from run
// is appended when an escape or the end is reached. For ab"c it copies ab, writes \", sets run to
// 3, and the last append adds c.
void append_compact_string(std::string& out, std::string_view text) {
    // Lets a bad byte found late cut back what this call wrote without touching what out held
    // before.
    const size_t start = out.size();
    out += '"';
    size_t run = 0;  // start of the bytes not yet copied
    size_t i = 0;
    while (i < text.size()) {
        if (i + sizeof(uint64_t) <= text.size() && plain_ascii_word(text.data() + i)) {
            i += sizeof(uint64_t);
            continue;
        }
        const auto b = static_cast<unsigned char>(text[i]);
        if (b >= 0x20 && b != '"' && b != '\\' && b < 0x80) {
            ++i;
            continue;
        }
        if (b >= 0x80) {
            const size_t n = utf8_sequence_length(text, i);
            if (n == 0) {
                // Invalid UTF-8: the JSON writer's own replacement, for the whole text.
                out.resize(start);
                out += dump_compact(Json(std::string(text)));
                return;
            }
            i += n;
            continue;
        }
        out.append(text.data() + run, i - run);
        append_escape(out, b);
        run = ++i;
    }
    out.append(text.data() + run, text.size() - run);
    out += '"';
}

// Calls the function the library's own dump uses, so both routes give the same digits. It sits in
// the library's detail namespace, which an upgrade may change. It writes no terminating zero; the
// returned pointer marks the end.
void append_compact_double(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buf[64];
    const char* end = nlohmann::detail::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, static_cast<size_t>(end - buf));
}

std::string dump_default(const Json& value) {
    std::string out;
    write_default(value, out);
    return out;
}

std::string dump_indented(const Json& value) {
    return value.dump(2, ' ', true, kReplace);
}

bool json_truthy(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded:
            return false;
        case Json::value_t::boolean:
            return value.get<bool>();
        case Json::value_t::number_integer:
            return value.get<int64_t>() != 0;
        case Json::value_t::number_unsigned:
            return value.get<uint64_t>() != 0;
        case Json::value_t::number_float:
            return value.get<double>() != 0.0;
        // Needs a case of its own, as the library's empty() is false for any string, even one of
        // no length.
        case Json::value_t::string:
            return !value.get_ref<const std::string&>().empty();
        default:
            return !value.empty();
    }
}

// One pass with a counter, no recursion. Bracket kinds are not matched and a stray closer at depth
// 0 is ignored, since whether the text is valid is for the parser to say.
bool json_depth_within(std::string_view text, int limit) {
    int depth = 0;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // With a limit of 2, [[1]] passes and [[[ fails at its third bracket.
            if (++depth > limit) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

std::optional<Json> parse_json(std::string_view text) {
    if (!json_depth_within(text)) return std::nullopt;
    // No callback and no exceptions: on a syntax error, empty text included, the library returns a
    // discarded value, which becomes nullopt.
    Json v = Json::parse(text.begin(), text.end(), nullptr, false);
    if (v.is_discarded()) return std::nullopt;
    return v;
}

}  // namespace kestrova
