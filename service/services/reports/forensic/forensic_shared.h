#pragma once
// Small pieces both editions of the forensic report use, so the workbook and the PDF show a
// value the same way.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/decimal.h"
#include "core/json.h"
#include "core/record.h"

namespace kestrova::reports::forensic {

std::string join_texts(const std::vector<std::string>& parts, std::string_view sep);
// The value, or `fallback` when absent or empty.
std::string non_empty(const std::optional<std::string>& value, std::string_view fallback);
// 0.95 → "95%".
std::string whole_percent(double fraction);
// "verified" → "Verified", "high_risk" → "High risk", ...; anything else as it came.
std::string band_label(std::string_view band);
// "March" for 3.
std::string english_month(int month);
// "2024-03".
std::string year_month(int year, int month);
// The share of `part` in `whole` (divided by 1 when the whole is zero) with one decimal: "12.5%".
std::string share_text(const Decimal& part, const Decimal& whole);

// One figure of a finding's evidence that looks edited; fields that are absent or of another
// type show as "—".
struct SuspectFigure {
    std::string figure, page, font, line;
};
std::vector<SuspectFigure> suspect_lines(const TextMap<Json>& evidence);
// The evidence's `suspect_count` when it is a number, else `listed`.
int suspect_count(const TextMap<Json>& evidence, int listed);

}  // namespace kestrova::reports::forensic
