/*
 * Substitutes arguments into a text in a single pass. walk splits the text into literal pieces and
 * fields; for each field format_named looks up the argument, parses the spec and renders the
 * value, and a failure at any step stops the walk. placeholder_names runs the same walk but only
 * collects names, so both agree on where a field starts and ends.
 */
#include "services/reports/common/named_format.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "core/money_format.h"

namespace kestrova::reports {
namespace {

struct Spec {
    bool group = false;
    std::optional<int> precision;
    char type = 0;  // 0 (plain), 'f', 'd' or '%'
};

// Reads the parts in fixed order: comma, point with digits, type letter. Anything left over
// refuses the spec, so ",.2f" parses and ".2,f" does not.
std::optional<Spec> parse_spec(std::string_view s) {
    Spec spec;
    size_t i = 0;
    if (i < s.size() && s[i] == ',') {
        spec.group = true;
        ++i;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        int p = 0;
        const size_t start = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            p = p * 10 + (s[i++] - '0');
        if (i == start || p > 30) return std::nullopt;
        spec.precision = p;
    }
    if (i < s.size()) {
        spec.type = s[i++];
        if (spec.type != 'f' && spec.type != 'd' && spec.type != '%') return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    // An integer has no decimals to limit, so ".2d" is refused.
    if (spec.type == 'd' && spec.precision) return std::nullopt;
    return spec;
}

// Python's str() of a float: shortest round trip, with ".0" on whole numbers.
std::string float_text(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, r.ptr);
    // 3.0 comes out as "3" and gets its ".0" back; 0.5 already has a point.
    if (s.find_first_of(".en") == std::string::npos) s += ".0";
    return s;
}

// Leaves the sign and the fraction out of the count: "-1234.5" has start 1 and end 5, so the one
// comma falls before index 2, giving "-1,234.5".
std::string group_integer_part(const std::string& s) {
    const bool neg = !s.empty() && s[0] == '-';
    const size_t start = neg ? 1 : 0;
    size_t end = s.find('.');
    if (end == std::string::npos) end = s.size();
    std::string out = neg ? "-" : "";
    for (size_t i = start; i < end; ++i) {
        if (i > start && (end - i) % 3 == 0) out.push_back(',');
        out.push_back(s[i]);
    }
    return out + s.substr(end);
}

// Gives nothing when the value's type does not suit the spec. Text goes through only with an empty
// spec.
std::optional<std::string> render(const FormatValue& v, const Spec& spec) {
    if (spec.type == 0 && !spec.precision) {
        std::string s;
        if (const auto* t = std::get_if<std::string>(&v)) {
            if (spec.group) return std::nullopt;
            return *t;
        }
        if (const auto* i = std::get_if<int64_t>(&v)) s = std::to_string(*i);
        if (const auto* d = std::get_if<double>(&v)) s = float_text(*d);
        if (const auto* m = std::get_if<Decimal>(&v)) s = m->to_string();
        return spec.group ? group_integer_part(s) : s;
    }
    if (std::holds_alternative<std::string>(v)) return std::nullopt;
    if (spec.type == 'd') {
        const auto* i = std::get_if<int64_t>(&v);
        if (!i) return std::nullopt;  // Python refuses floats for "d"
        std::string s = std::to_string(*i);
        return spec.group ? group_integer_part(s) : s;
    }
    const int places = spec.precision.value_or(6);
    std::string s;
    if (const auto* m = std::get_if<Decimal>(&v)) {
        // Scaled as a decimal, without a detour through binary: 0.125 with ".1%" becomes 12.5 and
        // prints "12.5%".
        Decimal x = spec.type == '%' ? *m * Decimal(100) : *m;
        s = x.to_fixed(places);
    } else {
        // Text and decimals are dealt with above, so only an integer or a double can arrive and
        // std::get finds its type.
        double x = std::holds_alternative<int64_t>(v) ? static_cast<double>(std::get<int64_t>(v))
                                                      : std::get<double>(v);
        if (spec.type == '%') x *= 100.0;
        s = fixed(x, places);
    }
    if (spec.group) s = group_integer_part(s);
    if (spec.type == '%') s += "%";
    return s;
}

// The first entry wins when a name is given twice. The pointer leads into `args`.
const FormatValue* find_arg(const FormatArgs& args, std::string_view name) {
    for (const auto& [k, v] : args)
        if (k == name) return &v;
    return nullptr;
}

// Bytes from 0x80 up are let through so that UTF-8 names work; a point or bracket, as in "{a.b}",
// is refused.
bool valid_name(std::string_view name) {
    if (name.empty()) return false;
    if (name[0] >= '0' && name[0] <= '9') return false;  // positional
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
        if (!ok) return false;
    }
    return true;
}

// Walks the text; calls `field(name, spec)` for each placeholder and `literal(text)` for the
// rest. Returns false on malformed braces or a field callback failure.
template <class Field, class Literal>
bool walk(std::string_view text, Field field, Literal literal) {
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '}') {
            if (i + 1 < text.size() && text[i + 1] == '}') {
                literal("}");
                i += 2;
                continue;
            }
            return false;
        }
        if (c != '{') {
            const size_t next = text.find_first_of("{}", i);
            const size_t end = next == std::string_view::npos ? text.size() : next;
            literal(text.substr(i, end - i));
            i = end;
            continue;
        }
        // Must come before the search for a closing brace, or "{{" would be taken for the start of
        // a field.
        if (i + 1 < text.size() && text[i + 1] == '{') {
            literal("{");
            i += 2;
            continue;
        }
        const size_t close = text.find('}', i + 1);
        if (close == std::string_view::npos) return false;
        std::string_view inner = text.substr(i + 1, close - i - 1);
        if (inner.find('{') != std::string_view::npos) return false;
        // "{pct:.1f}" splits at the first colon into name "pct" and spec ".1f"; without a colon
        // the spec stays empty.
        std::string_view name = inner, spec;
        if (const size_t colon = inner.find(':'); colon != std::string_view::npos) {
            name = inner.substr(0, colon);
            spec = inner.substr(colon + 1);
        }
        if (!valid_name(name)) return false;
        if (!field(name, spec)) return false;
        i = close + 1;
    }
    return true;
}

}  // namespace

std::string format_named(std::string_view text, const FormatArgs& args) {
    std::string out;
    out.reserve(text.size() + 16);
    const bool ok = walk(
        text,
        [&](std::string_view name, std::string_view spec_text) {
            const FormatValue* v = find_arg(args, name);
            if (!v) return false;
            auto spec = parse_spec(spec_text);
            if (!spec) return false;
            auto s = render(*v, *spec);
            if (!s) return false;
            out += *s;
            return true;
        },
        [&](std::string_view lit) { out += lit; });
    // After a failure `out` may hold the pieces before the bad field, so it is dropped.
    return ok ? out : std::string(text);
}

std::vector<std::string> placeholder_names(std::string_view text) {
    std::vector<std::string> names;
    // The result is ignored: for "{a} {b" the walk breaks off at the second field and the list
    // holds just "a".
    walk(
        text,
        [&](std::string_view name, std::string_view) {
            // true here means carry on; false would end the walk at the first repeated name.
            for (const auto& n : names)
                if (n == name) return true;
            names.emplace_back(name);
            return true;
        },
        [](std::string_view) {});
    return names;
}

}  // namespace kestrova::reports
