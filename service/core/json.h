#pragma once
// JSON values keep their insertion order everywhere (replies, stored JSON, settings), so the
// key order of every record is the order it was built in.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace kestrova {

using Json = nlohmann::ordered_json;

// Compact UTF-8, for HTTP replies. Invalid UTF-8 in strings is replaced, never thrown.
std::string dump_compact(const Json& value);
// ", " between members, ": " after keys, non-ASCII as \uXXXX: the form of the start line and
// of JSON text stored in the database.
std::string dump_default(const Json& value);
// Indented by two blanks with non-ASCII escaped: the settings document.
std::string dump_indented(const Json& value);

// Truth as a loosely typed reader sees it: null, false, 0, "" and empty lists and objects are
// false, everything else true.
bool json_truthy(const Json& value);

// Parses JSON text; nullopt when it is not valid JSON.
std::optional<Json> parse_json(std::string_view text);

}  // namespace kestrova
