// The balance verifier: checks every printed running balance against the previous one plus
// the row's amount and the stated closing balance against the last one, flags each break, and
// decides whether rows read without a running-balance column can be trusted at all.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/decimal.h"
#include "models/statement_records.h"

namespace kestrova::ingestion {

// Keys of a statement's parser metadata that name what the reader filled in rather than read:
// the ids of the rows whose date was filled in, and the statement's fields ("period_start",
// "period_end", "year" when the page prints none of the dates' years, "opening_balance" or
// "closing_balance" when given as no amount, "previous_balance" for a card statement printing
// none).
inline constexpr std::string_view kDatesNotRead = "dates_not_read";
inline constexpr std::string_view kFieldsNotRead = "fields_not_read";
// The field listed when a card statement prints no previous balance (what was owed before its
// rows): its rows cannot be proven by new balance less previous balance.
inline constexpr std::string_view kPreviousBalanceNotPrinted = "previous_balance";
// The ids of the rows whose sign no page mark gave: a sign solver chose it so that the rows
// reach the closing balance. Unless the printed totals confirm the rows, the signs are in doubt.
inline constexpr std::string_view kSignsNotRead = "signs_not_read";
// The ids of the rows dated outside the period the page gave (printed or read from its header):
// the period or the rows' dates were misread (a card's payment due date taken for the period's
// end). Such a statement is never clean and asks to be confirmed.
inline constexpr std::string_view kRowsOutsidePeriod = "rows_outside_period";
// What a statement read from one part of its file left out (other accounts the file holds),
// each a sentence for the user. Such a statement is never clean and asks to be confirmed.
inline constexpr std::string_view kLeftOut = "left_out";

// Adds one BALANCE_DISCREPANCY flag to each row that breaks the chain (never a second one on a
// later run) and returns the verification. A row whose date was filled in, and a period or
// balance that was, are discrepancies too: such a statement is never clean and asks to be
// confirmed.
VerificationResult verify_statement(Statement& statement, bool force_confirm = false);

// "critical" from 100.00, "warning" from 10.00, else "info" (by magnitude).
std::string classify_severity(const Decimal& difference);

std::vector<std::string> generate_explanations(const Decimal& difference,
                                               const Transaction& transaction, int position,
                                               const std::vector<Transaction>& all_transactions);

// Whether a statement lists its newest row first (a corporate export): its printed running
// balances follow from the row below (balance[i] = balance[i+1] + amount[i]) more often than from
// the row above; when they do not decide (or were synthesised), its dates never run forward and
// its first is later than its last. Such a statement is walked from its last row, the oldest.
bool lists_newest_first(const Statement& statement);

// After signs change, the figures derived from the amounts must follow them: synthesised
// running balances are walked again from the opening balance, oldest row first (and a closing
// balance that was not detected follows the newest one), calculated balances and their differences
// are redone against printed balances, and the statement's totals and calculated closing balance
// are summed again. Without this the verifier compares balances that predate the new signs.
void recompute_balances_and_totals(Statement& statement);

}  // namespace kestrova::ingestion
