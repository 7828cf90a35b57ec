#pragma once
// Fills named placeholders in a fixed text: "{name}" takes the argument's plain text,
// "{name:.1f}" a number with one decimal ("{name:,.2f}" groups thousands, "{name:d}" an
// integer, "{name:.1%}" a percentage), "{{" and "}}" are literal braces. Any failure — a
// placeholder without an argument, a positional or malformed field, text given where a number
// is needed — returns the text whole and unsubstituted, never half-filled.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/decimal.h"

namespace kestrova::reports {

using FormatValue = std::variant<std::string, int64_t, double, Decimal>;
using FormatArgs = std::vector<std::pair<std::string, FormatValue>>;

std::string format_named(std::string_view text, const FormatArgs& args);

// The placeholder names of a text in order of first use ("{count}" and "{pct:.1f}" give
// "count" and "pct"); used to check that translations keep their placeholders.
std::vector<std::string> placeholder_names(std::string_view text);

}  // namespace kestrova::reports
