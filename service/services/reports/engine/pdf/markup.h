#pragma once
// The small paragraph markup of report PDFs and its conversion to Pango markup.
//
// Accepted: <b>, <i>, <u>, <br/>, <font color="#RRGGBB" face="Courier" size="6">, <span ...>
// with Pango's attributes, and the entities &amp; &lt; &gt; &quot; &apos; &#NN;. A bare "&" that
// starts none of those entities is taken literally (fixed texts such as "Methodology & Chain of
// Custody" carry one). Text from outside — statements, requests, settings — must go through
// escape_markup (common/report_text.h) before it is placed in markup.
#include <string>
#include <string_view>

namespace kestrova::reports::pdf {

// The report font families: "Helvetica" and "Courier" in markup name these.
inline constexpr const char* kSansFamily = "Liberation Sans";
inline constexpr const char* kMonoFamily = "Liberation Mono";
// Glyphs the main families lack ("→", "≥", "Δ", "⟨", non-Latin scripts) come from here.
inline constexpr const char* kFallbackFamily = "DejaVu Sans";

// Pango markup for `markup`: lenient "&", <br/> as a line break, <font> as <span>, font faces
// mapped to the shipped families.
std::string to_pango_markup(std::string_view markup);

// The text with all markup removed and entities decoded (for fallbacks and tests).
std::string markup_plain_text(std::string_view markup);

}  // namespace kestrova::reports::pdf
