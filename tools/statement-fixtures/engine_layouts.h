// Layouts for the column-first engine: statements whose columns can only be told apart by
// arithmetic (credit left of debit, one column split by section headings, one signed column,
// totals repeated in the footer, amounts split into two words, a year-end statement, a missing
// transaction). A description of style "engine" names one of them; it expands into a "words"
// description that places every word, with the truth the engine should read back.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "fixture.h"

namespace fixtures {

const std::vector<std::pair<std::string, std::string>>& engine_presets();

// The "words" description of an "engine" description; its "truth" object holds the keys the
// truth file adds (header, summary_figures, transactions, columns).
Json expand_engine_layout(const Metrics& metrics, const Json& description);

}  // namespace fixtures
