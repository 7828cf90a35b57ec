#pragma once
// The one assembly of a Statement from extracted rows and header values, shared by the
// extraction cascade and the manual mapping: balance synthesis, normalisation, totals, the
// sign passes with the figures recomputed after them, the period, the file's identity and the
// currency. The callers keep what differs by route (which rows, which bank name, verification).
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"
#include "models/exchange_records.h"
#include "models/statement_records.h"
#include "services/ingestion/normaliser/normaliser.h"

namespace kestrova::ingestion {

using normaliser::RawRow;

struct AssemblyInput {
    std::vector<RawRow> rows;
    std::filesystem::path file;                    // its base name is the statement's file name
    std::optional<std::string> file_hash;          // hashed from `file` when not given
    std::optional<Decimal> opening_balance;        // printed or typed; 0.00 when unknown
    std::optional<Decimal> closing_balance;        // printed or typed; unknown means not detected
    std::optional<Date> period_start, period_end;  // else from the transactions, else today
    // Balances given as a text that is no amount ("opening_balance", "closing_balance"), or a
    // card statement's previous balance it does not print ("previous_balance"): the statement
    // lists them as filled in, beside any period end it fills in.
    std::vector<std::string> balances_not_read;
    // The years the statement's pages print (an automatic read): dates in none of them were
    // given a year the page does not print, and the statement lists its "year" as filled in.
    std::optional<std::set<int>> printed_years;
    std::string date_format{normaliser::kDayFirst};
    std::string currency_symbol;                           // default for the rows that carry none
    std::optional<std::string> statement_currency_symbol;  // the statement's; else the above
    std::string currency_position = "prefix";  // for rows that carry none, and the statement's
    // The sign passes of an automatic read (a user's mapping has none): the first one unless
    // the rows' signs are trusted (a confident strategy), the final one when the amounts do not
    // add up to the balances, unless a column proof settled every sign. The solver aims only
    // at balances the statement printed.
    bool sign_passes = false;
    bool signs_trusted = false;
    bool signs_proven = false;
};

Statement assemble_statement(AssemblyInput input);

// Running balances from the opening balance for rows that carry none; amounts read with the
// amount parser (one that does not read adds nothing). Returns the final running value.
Decimal synthesise_balances(std::vector<RawRow>& rows, const Decimal& opening);

}  // namespace kestrova::ingestion
