// The balance verifier: checks every printed running balance against the previous one plus
// the row's amount and the stated closing balance against the last one, flags each break, and
// decides whether rows read without a running-balance column can be trusted at all.
#pragma once

#include <string>
#include <vector>

#include "core/decimal.h"
#include "models/statement_records.h"

namespace kestrova::ingestion {

// Adds one BALANCE_DISCREPANCY flag to each row that breaks the chain (never a second one on a
// later run) and returns the verification.
VerificationResult verify_statement(Statement& statement, bool force_confirm = false);

// "critical" from 100.00, "warning" from 10.00, else "info" (by magnitude).
std::string classify_severity(const Decimal& difference);

std::vector<std::string> generate_explanations(const Decimal& difference,
                                               const Transaction& transaction, int position,
                                               const std::vector<Transaction>& all_transactions);

// After signs change, the figures derived from the amounts must follow them: synthesised
// running balances are walked again from the opening balance (and a closing balance that was
// not detected follows the last one), calculated balances and their differences are redone
// against printed balances, and the statement's totals and calculated closing balance are
// summed again. Without this the verifier compares balances that predate the new signs.
void recompute_balances_and_totals(Statement& statement);

}  // namespace kestrova::ingestion
