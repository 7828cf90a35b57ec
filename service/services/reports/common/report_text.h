#pragma once
// Text helpers the report builders share, all by code point (never by byte), so a cut never
// splits a UTF-8 sequence. Case mapping, stripping and casefolding are in core/text.h.
#include <string>
#include <string_view>

namespace kestrova::reports {

// At most `max` code points: longer text keeps its first max − 1 and gains "…".
std::string shorten(std::string_view text, size_t max);

// Text from statements, requests or settings made safe for a PDF paragraph: "&", "<" and ">"
// become "&amp;", "&lt;" and "&gt;" ("&" first).
std::string escape_markup(std::string_view text);

// Prose (a narrative) for a PDF paragraph: escaped first, then its line breaks become "<br/>".
std::string narrative_markup(std::string_view text);

// The current time as "YYYY-MM-DD HH:MM", in local time or in UTC.
std::string now_minutes(bool utc = false);

}  // namespace kestrova::reports
