#include "core/json.h"

namespace kestrova {
namespace {

constexpr auto kReplace = nlohmann::ordered_json::error_handler_t::replace;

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
    out += dump_compact(value);
}

void append_compact_string(std::string& out, std::string_view text) {
    // Printable ASCII but the quote and the backslash is written as it stands; anything else
    // (escapes, UTF-8 to check) goes through the JSON writer itself.
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b > 0x7E || c == '"' || c == '\\') {
            out += dump_compact(Json(std::string(text)));
            return;
        }
    }
    out += '"';
    out.append(text);
    out += '"';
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
        case Json::value_t::string:
            return !value.get_ref<const std::string&>().empty();
        default:
            return !value.empty();
    }
}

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
            if (++depth > limit) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

std::optional<Json> parse_json(std::string_view text) {
    if (!json_depth_within(text)) return std::nullopt;
    Json v = Json::parse(text.begin(), text.end(), nullptr, false);
    if (v.is_discarded()) return std::nullopt;
    return v;
}

}  // namespace kestrova
