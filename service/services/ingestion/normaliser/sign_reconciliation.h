// Sign reconciliation: decides the sign of each row so that opening + sum = closing, by
// confirming the signs, flipping them all, or solving a subset sum over whole cents. It never
// moves amounts or adds rows.
//
// Two editions share the engine: the column-first edition (rows of the column-first engine,
// with its sign map) and the cascade edition (the final pass over normalised rows). They
// differ in their number reader, their accepted shortfalls and their log lines.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/decimal.h"
#include "core/json.h"
#include "models/statement_records.h"
#include "services/ingestion/normaliser/amounts.h"

namespace kestrova::ingestion {

enum class SignEdition { kColumnFirst, kCascade };

// What decided the signs; callers record a solver decision so it can be confirmed.
enum class SignOutcome {
    kTrusted,         // the column proof's signs stand (non-empty sign map)
    kBalanced,        // the signs already reconcile
    kGlobalFlip,      // every sign was wrong
    kSolved,          // the subset-sum or greedy solver assigned the signs
    kNoSolution,      // nothing reconciles; signs left as read
    kBalanceMissing,  // opening or closing balance not found; signs left as read
    kFailed,          // an error; rows as they stood
};

struct SignOptions {
    SignEdition edition = SignEdition::kColumnFirst;
    // The column proof's sign map holds entries: its signs are final.
    bool sign_map_nonempty = false;
    // Whether both balances were found on the statement. Unset: read from the meta (a key that
    // is present, not null and not blank counts as found).
    std::optional<bool> balances_found;
};

// Rows are objects with an "amount" (decimal text or a number; a row without one counts as
// zero); the meta holds "opening_balance" and "closing_balance". Rows are changed in place: a
// rewritten amount becomes decimal text, an untouched one keeps its type.
SignOutcome reconcile_agnostic_signs(std::vector<Json>& rows, const Json& meta,
                                     const SignOptions& options = {});

// The transactions' amounts against the statement's balances; `balances_found` unset counts
// as found. Transactions always carry an amount.
SignOutcome reconcile_agnostic_signs(std::vector<Transaction>& rows, const Decimal& opening,
                                     const Decimal& closing, const SignOptions& options = {});

// The engine over bare amounts (nullopt: a row without one). `rewritten` gets, per row, the new
// amount or nullopt where the row is left as it was.
SignOutcome reconcile_amounts(const std::vector<std::optional<Decimal>>& values,
                              const Decimal& opening, const Decimal& closing, bool balances_found,
                              const SignOptions& options,
                              std::vector<std::optional<Decimal>>& rewritten);

// One flag per amount, true for a credit; nullopt when no assignment reaches the credit target.
// The exact method runs up to kExactMaxRows rows and kExactMaxCents of credit target; beyond
// either it hands over to the greedy method.
inline constexpr size_t kExactMaxRows = 200;
inline constexpr int64_t kExactMaxCents = 10'000'000;

std::optional<std::vector<bool>> solve_subset_signs(
    const std::vector<Decimal>& amounts_abs, const Decimal& target,
    SignEdition edition = SignEdition::kColumnFirst);

// Largest amounts first (equal amounts in row order), each taken while it fits what is left.
// Accepts a remainder of at most `max_remainder_cents`.
std::optional<std::vector<bool>> solve_greedy(const std::vector<int64_t>& amounts_cents,
                                              int64_t target_cents, int64_t max_remainder_cents);

// The cascade edition's number reader (see amounts.h).
using normaliser::read_cascade_amount;

}  // namespace kestrova::ingestion
