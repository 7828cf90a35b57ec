// Word tests and the number reader shared by the column-first engine: column detection, row
// extraction and the column-first sign solver all read amounts the same way.
#pragma once

#include <string_view>

#include "core/decimal.h"

namespace kestrova::ingestion {

// Reads an amount in any of the usual notations ("1.234,56", "1,234.56", "€ -12,50"); the later
// of "." and "," is the decimal mark. Anything unreadable, date-shaped or longer than ten digits
// reads as 0.00.
Decimal agnostic_num(std::string_view text);

}  // namespace kestrova::ingestion
