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
// The same text appended to `out`; the second form writes the JSON string holding `text`, as
// dump_compact writes it, without building a JSON value for plain ASCII text.
void append_compact(std::string& out, const Json& value);
void append_compact_string(std::string& out, std::string_view text);
// A number as dump_compact writes it: the shortest text that reads back the same, with ".0"
// on a whole number; not finite -> null.
void append_compact_double(std::string& out, double value);
// ", " between members, ": " after keys, non-ASCII as \uXXXX: the form of the start line and
// of JSON text stored in the database.
std::string dump_default(const Json& value);
// Indented by two blanks with non-ASCII escaped: the settings document.
std::string dump_indented(const Json& value);

// Truth as a loosely typed reader sees it: null, false, 0, "" and empty lists and objects are
// false, everything else true.
bool json_truthy(const Json& value);

// Deeper nesting than any record of ours needs; the parser and the recursive writers use the
// stack per level, so a body nested tens of thousands deep would overflow it.
inline constexpr int kMaxJsonDepth = 256;

// True when no array or object in `text` nests deeper than `limit` (strings are skipped, so
// brackets inside them do not count). Reads the text only, builds nothing.
bool json_depth_within(std::string_view text, int limit = kMaxJsonDepth);

// Parses JSON text; nullopt when it is not valid JSON or nests deeper than kMaxJsonDepth.
std::optional<Json> parse_json(std::string_view text);

}  // namespace kestrova
