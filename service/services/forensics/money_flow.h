#pragma once
// The money-flow graph of a case: the holder in the centre, a node per account when there are
// several, below it the categories, subcategories and merchants the money went to or came
// from, and beside it the undisclosed accounts the missing-statement detection found.
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/date.h"
#include "models/exchange_records.h"

namespace kestrova::forensics {

// "No statements provided" or "No transactions found in the requested period".
class MoneyFlowError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Transactions dated from `start` to `end` (both included, either open). Node identifiers are
// unique: one that a shortened label would repeat gets "_2", "_3", ... in order of creation.
MoneyFlowGraph build_money_flow_graph(const std::vector<Statement>& statements,
                                      const std::optional<MissingStatementResult>& missing = {},
                                      std::optional<Date> start = std::nullopt,
                                      std::optional<Date> end = std::nullopt);

}  // namespace kestrova::forensics
