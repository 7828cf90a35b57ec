// Ruled tables: cells come only from the grid of drawn horizontal and vertical rules. A
// page without rules has no table, and a single box on its own (a frame) is not a table.
#pragma once

#include <vector>

#include "services/pdf/pdf_types.h"

namespace kestrova::pdf {

std::vector<Table> find_tables(const std::vector<Segment>& rulings, const TextPage& text,
                               const TableOptions& options);

}  // namespace kestrova::pdf
