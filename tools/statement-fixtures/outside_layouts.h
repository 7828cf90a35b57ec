// Layouts with the habits of other statement producers: a description printed right after the
// date, a sort code shaped like a date above year-less rows, header amounts that look like
// day-month pairs, signs printed beside amounts, year-less dates for the line harvester, and
// labels whose next words make them name another figure. A description of style "outside"
// names one; it expands into a "words" description with the truth the reader should give.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "fixture.h"

namespace fixtures {

const std::vector<std::pair<std::string, std::string>>& outside_presets();

Json expand_outside_layout(const Metrics& metrics, const Json& description);

}  // namespace fixtures
