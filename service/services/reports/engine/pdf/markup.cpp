/*
 * Turns the report markup into Pango markup, or strips it to plain text. Both conversions walk the
 * input once from left to right and act on '&' and '<', copying other characters through. A font
 * tag takes a longer path: its body is cut into name and value pairs, which are written again as
 * attributes of a span. Malformed pieces, such as a lone '&' or a '<' with no '>', become literal
 * text instead of an error.
 */
#include "services/reports/engine/pdf/markup.h"

#include <cctype>

#include <utility>
#include <vector>

namespace kestrova::reports::pdf {
namespace {

// `amp` is the index of the '&'. A numeric reference needs at least one digit and the closing ';':
// "&#8212;" and "&#x2014;" pass, while "&#;" and "& Chain" do not and are escaped by the caller.
bool starts_entity(std::string_view s, size_t amp) {
    static constexpr std::string_view kNamed[] = {"amp;", "lt;", "gt;", "quot;", "apos;"};
    std::string_view rest = s.substr(amp + 1);
    for (auto e : kNamed)
        if (rest.starts_with(e)) return true;
    if (!rest.starts_with("#")) return false;
    size_t i = 1;
    const bool hex = i < rest.size() && (rest[i] == 'x' || rest[i] == 'X');
    if (hex) ++i;
    const size_t digits_start = i;
    while (i < rest.size() && (hex ? std::isxdigit(static_cast<unsigned char>(rest[i])) != 0
                                   : std::isdigit(static_cast<unsigned char>(rest[i])) != 0))
        ++i;
    return i > digits_start && i < rest.size() && rest[i] == ';';
}

std::string lower(std::string_view s) {
    std::string out(s);
    // The cast matters because std::tolower is undefined for negative values, which UTF-8 bytes
    // give where char is signed.
    for (auto& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Gives a Pango family list, so glyphs missing in the first family come from the fallback. The
// mono test comes first, so a name holding both "sans" and "mono" becomes the mono family.
// "Courier New" gives "Liberation Mono, DejaVu Sans"; a face that matches neither test keeps its
// own spelling.
std::string map_face(std::string_view face) {
    const std::string f = lower(face);
    if (f.starts_with("courier") || f.find("mono") != std::string::npos)
        return std::string(kMonoFamily) + ", " + kFallbackFamily;
    if (f.starts_with("helvetica") || f == "sans" || f.starts_with("liberation sans"))
        return std::string(kSansFamily) + ", " + kFallbackFamily;
    return std::string(face) + ", " + kFallbackFamily;
}

// Attribute name="value" pairs of a tag body.
std::vector<std::pair<std::string, std::string>> attributes(std::string_view body) {
    std::vector<std::pair<std::string, std::string>> out;
    size_t i = 0;
    while (i < body.size()) {
        while (i < body.size() && std::isspace(static_cast<unsigned char>(body[i])))
            ++i;
        const size_t name_start = i;
        while (i < body.size() && body[i] != '=' &&
               !std::isspace(static_cast<unsigned char>(body[i])))
            ++i;
        std::string name(body.substr(name_start, i - name_start));
        while (i < body.size() && std::isspace(static_cast<unsigned char>(body[i])))
            ++i;
        if (i >= body.size() || body[i] != '=') {
            // A name without '=' is kept with an empty value. The name is empty only when trailing
            // blanks ended the body.
            if (!name.empty()) out.emplace_back(lower(name), "");
            continue;
        }
        ++i;
        while (i < body.size() && std::isspace(static_cast<unsigned char>(body[i])))
            ++i;
        // A name whose '=' ends the body is dropped.
        if (i >= body.size()) break;
        const char q = body[i];
        std::string value;
        if (q == '"' || q == '\'') {
            // Without a closing quote the value takes the rest of the body, and the scan ends
            // there.
            const size_t end = body.find(q, i + 1);
            value = std::string(body.substr(
                i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1));
            i = end == std::string_view::npos ? body.size() : end + 1;
        } else {
            const size_t start = i;
            while (i < body.size() && !std::isspace(static_cast<unsigned char>(body[i])))
                ++i;
            value = std::string(body.substr(start, i - start));
        }
        out.emplace_back(lower(name), value);
    }
    return out;
}

// Colour, face (or name) and size are carried over; other attributes are dropped. The size gets
// "pt" because Pango reads a bare number as 1024ths of a point: size="6" becomes size="6pt".
std::string font_tag_to_span(std::string_view body) {
    std::string span = "<span";
    for (const auto& [name, value] : attributes(body)) {
        if (name == "color")
            span += " foreground=\"" + value + "\"";
        else if (name == "face" || name == "name")
            span += " font_family=\"" + map_face(value) + "\"";
        else if (name == "size")
            span += " size=\"" + value + "pt\"";
    }
    return span + ">";
}

}  // namespace

std::string to_pango_markup(std::string_view m) {
    std::string out;
    out.reserve(m.size() + 16);
    size_t i = 0;
    while (i < m.size()) {
        const char c = m[i];
        if (c == '&') {
            // Only the '&' is written here. The rest of an entity follows as ordinary characters
            // in the next rounds, so "&lt;" passes through unchanged.
            out += starts_entity(m, i) ? "&" : "&amp;";
            ++i;
            continue;
        }
        if (c != '<') {
            out.push_back(c);
            ++i;
            continue;
        }
        const size_t close = m.find('>', i);
        // With no '>' ahead this '<' cannot open a tag, and Pango would refuse it bare.
        if (close == std::string_view::npos) {
            out += "&lt;";
            ++i;
            continue;
        }
        std::string_view tag = m.substr(i + 1, close - i - 1);
        const std::string lt = lower(tag);
        if (lt == "br/" || lt == "br /" || lt == "br") {
            out += "\n";
        } else if (lt.starts_with("font ") || lt == "font") {
            // Cuts off the four letters of "font"; attributes() skips the blank after them.
            out += font_tag_to_span(tag.substr(4));
        } else if (lt == "/font") {
            out += "</span>";
        } else {
            // Other tags, such as b, i, u and span, are for Pango to judge and keep their
            // spelling.
            out += '<';
            out += tag;
            out += '>';
        }
        i = close + 1;
    }
    return out;
}

std::string markup_plain_text(std::string_view m) {
    std::string out;
    size_t i = 0;
    while (i < m.size()) {
        if (m[i] == '<') {
            const size_t close = m.find('>', i);
            if (close != std::string_view::npos) {
                const std::string t = lower(m.substr(i + 1, close - i - 1));
                if (t.starts_with("br")) out += '\n';
                i = close + 1;
                continue;
            }
        }
        // The scan moves past the whole entity, so its result is not decoded again: "&amp;lt;"
        // gives "&lt;", not "<".
        if (m[i] == '&') {
            static constexpr std::pair<std::string_view, char> kEnt[] = {
                {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
            bool done = false;
            for (auto [e, ch] : kEnt)
                if (m.substr(i).starts_with(e)) {
                    out += ch;
                    i += e.size();
                    done = true;
                    break;
                }
            if (done) continue;
        }
        // Also reached by a '<' with no '>' after it and by an '&' that starts none of the
        // entities above, which stay as written.
        out += m[i++];
    }
    return out;
}

}  // namespace kestrova::reports::pdf
