/*
 * Chooses debit and credit signs so that the amounts of a statement add up to closing minus
 * opening balance. Both entry points read their rows into one optional amount per row, pass them
 * to a shared decision step and copy back only the entries it filled in. That step takes the first
 * case that applies: signs already placed by column, a sum already on target, a missing balance,
 * one flip of every sign, and last a subset search in whole cents. The edition picks the number
 * reader, the accepted misses and the log wording. Rows and entries are matched by index, so their
 * order must hold throughout.
 */
#include "services/ingestion/normaliser/sign_reconciliation.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <exception>
#include <limits>
#include <numeric>
#include <string>

#include "core/log.h"
#include "services/ingestion/column_engine/engine_words.h"

namespace kestrova::ingestion {
namespace {

// Compared with a strict "less than", so a gap of exactly one cent already counts as off target.
const Decimal kCent = Decimal::from_string("0.01");
// Looser bound for signs placed by column: a one-cent gap still counts as reconciled, two cents do
// not.
const Decimal kPerfect = Decimal::from_string("0.02");

using normaliser::zero_cents;

// The text form of a JSON value, as the number readers see it.
std::optional<std::string> text_form(const Json& value) {
    // Numbers are turned into text so that a figure takes the same reader whether the JSON holds
    // it quoted or bare. Booleans, arrays and objects have no text form, and read_number turns
    // them into 0.00.
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number_integer()) return value.dump();
    if (value.is_number_float()) return Decimal::from_double(value.get<double>()).to_string();
    return std::nullopt;
}

// The two editions may read the same text differently, so balances and row amounts of one run must
// go through the same edition to be comparable.
Decimal read_number(const Json& value, SignEdition edition) {
    auto text = text_form(value);
    if (!text) return zero_cents();
    return edition == SignEdition::kColumnFirst ? read_column_amount(*text)
                                                : read_cascade_amount(*text);
}

// Treats a non-object, an absent key and a JSON null alike, as nullptr. The pointer refers into
// `obj` and is good only while that object is left unchanged.
const Json* member(const Json& obj, const char* key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return nullptr;
    return &*it;
}

// Separates a balance that was given from one that merely defaults to 0.00: a blank string or a
// non-numeric type counts as not given, while a numeric zero counts as given.
bool found(const Json& meta, const char* key) {
    const Json* v = member(meta, key);
    if (v == nullptr) return false;
    if (v->is_string()) {
        const std::string& s = v->get_ref<const std::string&>();
        return s.find_first_not_of(" \t\r\n") != std::string::npos;
    }
    return v->is_number();
}

// Whole cents, half to even; nullopt above a quarter of the 64-bit range, which leaves the
// subset search room to add and subtract amounts without overflowing.
std::optional<int64_t> to_cents(const Decimal& value) {
    // The limit is tested on both sides because the value may be negative. One amount within it
    // cannot overflow a single addition, but a long sum can, which is why solve_subset_signs
    // checks its running total.
    constexpr int64_t kMaxCents = std::numeric_limits<int64_t>::max() / 4;
    const auto cents = value.to_cents();
    if (!cents || *cents > kMaxCents || *cents < -kMaxCents) return std::nullopt;
    return cents;
}

// Reachable sums 0..target over the amounts in row order; parent[s] is the row that first
// reached s. Bits are shifted a word at a time and only the newly reached bits are visited, so
// the cost is about rows * target / 64 plus target.
std::optional<std::vector<bool>> exact_solve(const std::vector<int64_t>& cents, int64_t target,
                                             SignEdition edition) {
    const size_t n = cents.size();
    // One bit per sum from 0 to the target inclusive, hence the extra one; the caller has already
    // bounded the target, since `parent` also takes a byte for each of these sums.
    const size_t bits = static_cast<size_t>(target) + 1;
    const size_t words = (bits + 63) / 64;
    std::vector<uint64_t> reach(words, 0);
    reach[0] = 1;
    constexpr uint8_t kNone = 0xFF;
    // Row indexes are stored in one byte, so they must stay below the marker for a sum not
    // reached.
    static_assert(kExactMaxRows < kNone);
    std::vector<uint8_t> parent(bits, kNone);
    const uint64_t last_mask = (bits % 64 == 0) ? ~uint64_t{0} : ((uint64_t{1} << (bits % 64)) - 1);
    int64_t max_reached = 0;

    std::vector<uint64_t> fresh(words, 0);
    for (size_t i = 0; i < n; ++i) {
        const int64_t a = cents[i];
        // A zero adds no new sum and an amount above the target cannot be part of it; both stay
        // debits.
        if (a <= 0 || a > target) continue;
        // Adding `a` to each sum is a left shift by `a` bits. For a = 70 that is one whole word
        // and 6 bits, so the bit for sum 0 lands in word 1, bit 6, which stands for 70.
        const size_t word_shift = static_cast<size_t>(a) / 64;
        const unsigned bit_shift = static_cast<unsigned>(a % 64);
        // No sum beyond the highest one so far plus `a` can appear, so later words are skipped. As
        // `top` is at least `a`, `hi` is never below `word_shift`.
        const int64_t top = std::min(target, max_reached + a);
        const size_t hi = static_cast<size_t>(top) / 64;
        // Sums newly reachable through row i: (reach << a) & ~reach, from the sums reachable
        // before it (a separate buffer, so the loop reads only old bits and vectorises).
        const uint64_t* src = reach.data();
        // The buffer is not cleared between rows: every word from `word_shift` to `hi` is written
        // here before the loop below reads it.
        uint64_t* out = fresh.data();
        // A whole-word shift needs its own branch, because the general form would shift right by
        // 64 bits, which is undefined for a 64-bit value.
        if (bit_shift == 0) {
            for (size_t w = word_shift; w <= hi; ++w)
                out[w] = src[w - word_shift] & ~src[w];
        } else {
            out[word_shift] = (src[0] << bit_shift) & ~src[word_shift];
            for (size_t w = word_shift + 1; w <= hi; ++w)
                out[w] = ((src[w - word_shift] << bit_shift) |
                          (src[w - word_shift - 1] >> (64 - bit_shift))) &
                         ~src[w];
        }
        // Drops sums above the target, which have no slot in `parent`. With a target of 70 there
        // are 71 bits in two words, and the mask keeps the low 7 bits of the second, sums 64 to
        // 70.
        if (hi == words - 1) out[hi] &= last_mask;
        for (size_t w = word_shift; w <= hi; ++w) {
            uint64_t bitsw = out[w];
            if (bitsw == 0) continue;
            reach[w] |= bitsw;
            // Visits the set bits from lowest to highest, clearing each in turn. A bit is fresh
            // only once, so `parent` is written once per sum and keeps the earliest row that
            // reached it.
            while (bitsw != 0) {
                const int b = std::countr_zero(bitsw);
                parent[w * 64 + static_cast<size_t>(b)] = static_cast<uint8_t>(i);
                bitsw &= bitsw - 1;
            }
        }
        max_reached = top;
    }

    auto reachable = [&](int64_t s) {
        return (reach[static_cast<size_t>(s) / 64] >> (s % 64)) & 1u;
    };
    // Shortfalls in cents, tried from the closest; sums above the target are not kept and so never
    // tried. A credit sum short by k cents leaves the debits k higher, so the signed total ends 2k
    // cents below its target.
    static constexpr int64_t kColumnFirstMisses[] = {0, 1, 2, 3, 6};
    static constexpr int64_t kCascadeMisses[] = {0, 1, 2, 3};
    std::optional<int64_t> accepted;
    if (edition == SignEdition::kColumnFirst) {
        for (int64_t off : kColumnFirstMisses)
            if (target - off >= 0 && reachable(target - off)) {
                accepted = target - off;
                break;
            }
    } else {
        for (int64_t off : kCascadeMisses)
            if (target - off >= 0 && reachable(target - off)) {
                accepted = target - off;
                break;
            }
    }
    if (!accepted) return std::nullopt;

    std::vector<bool> credit(n, false);
    int64_t s = *accepted;
    // Walks back from the accepted sum to 0. The rest after taking row i was reachable before row
    // i, so its own parent is an earlier row and no row is used twice. With cents {3, 5} and sum
    // 8, parent[8] is row 1, leaving 3, whose parent is row 0.
    while (s > 0) {
        const uint8_t i = parent[static_cast<size_t>(s)];
        credit[i] = true;
        s -= cents[i];
    }
    return credit;
}

}  // namespace

// Takes the largest amounts that still fit, without backtracking, so it is quick but can miss an
// existing answer: for {500, 300, 300} and a target of 600 it takes 500, is left with 100 and
// fails unless the slack allows that. Amounts are expected to be non-negative.
std::optional<std::vector<bool>> solve_greedy(const std::vector<int64_t>& amounts_cents,
                                              int64_t target_cents, int64_t max_remainder_cents) {
    std::vector<size_t> order(amounts_cents.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // The stable sort keeps equal amounts in row order, so the same input gives the same signs
    // each time.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return amounts_cents[a] > amounts_cents[b]; });
    std::vector<bool> credit(amounts_cents.size(), false);
    int64_t remaining = target_cents;
    for (size_t i : order) {
        if (remaining <= 0) break;
        if (amounts_cents[i] <= remaining) {
            credit[i] = true;
            remaining -= amounts_cents[i];
        }
    }
    // A negative rest arises from a negative target, which no set of non-negative amounts can
    // meet.
    if (remaining < 0 || remaining > max_remainder_cents) return std::nullopt;
    return credit;
}

// Turns the choice of signs into a subset sum. Credits plus debits give the total of the absolute
// amounts and credits minus debits give the target, so the credits must sum to half of total plus
// target. For 10, 4 and 3 with target 3 that is (17 + 3) / 2 = 10: the 10 is a credit, the others
// debits. The result holds true for each credit, in input order.
std::optional<std::vector<bool>> solve_subset_signs(const std::vector<Decimal>& amounts_abs,
                                                    const Decimal& target, SignEdition edition) {
    Decimal abs_total = zero_cents();
    for (const Decimal& a : amounts_abs)
        abs_total += a;
    const Decimal credit_target = (abs_total + target).divide(Decimal(2), 6);
    // Outside this range the target is larger in size than all amounts together, so no choice of
    // signs reaches it.
    if (credit_target.is_negative() || credit_target > abs_total) return std::nullopt;

    auto target_cents = to_cents(credit_target);
    if (!target_cents) return std::nullopt;
    std::vector<int64_t> cents;
    cents.reserve(amounts_abs.size());
    int64_t total_cents = 0;
    for (const Decimal& a : amounts_abs) {
        auto c = to_cents(a);
        if (!c) return std::nullopt;
        cents.push_back(*c);
        if (__builtin_add_overflow(total_cents, *c, &total_cents)) return std::nullopt;
    }
    // Checked again in cents, because each amount and the credit target are rounded separately.
    if (total_cents < *target_cents) return std::nullopt;

    // The greedy search accepts any rest up to this many cents, whereas the exact search accepts
    // only the misses in its list.
    const int64_t greedy_slack = edition == SignEdition::kColumnFirst ? 6 : 3;
    // Time and memory of the exact search grow with the target in cents, and its row index has to
    // fit one byte, so larger statements take the greedy search.
    if (*target_cents > kExactMaxCents || cents.size() > kExactMaxRows)
        return solve_greedy(cents, *target_cents, greedy_slack);
    return exact_solve(cents, *target_cents, edition);
}

namespace {

void engine_line(const std::string& line) {
    log_stderr("[sidecar] RECONCILIATION ENGINE: " + line);
}

// The values as amounts (a missing one as 0.00), which are present, and their sum.
struct ReadAmounts {
    std::vector<Decimal> amounts;
    // Tells a row without an amount from one whose amount is really zero; both hold 0.00 in
    // `amounts`.
    std::vector<bool> has_amount;
    Decimal sum = zero_cents();
};

ReadAmounts read_amounts(const std::vector<std::optional<Decimal>>& values) {
    ReadAmounts r;
    r.amounts.reserve(values.size());
    Decimal abs_total = zero_cents();
    for (const auto& v : values) {
        r.has_amount.push_back(v.has_value());
        const Decimal a = v.value_or(zero_cents());
        r.sum += a;
        abs_total += a.abs();
        r.amounts.push_back(a);
    }
    return r;
}

// Signs the column proof placed stand; the column-first edition says how far they reconcile.
SignOutcome trust_sign_map(bool column_first, const Decimal& off_by) {
    // Changes no amount: `rewritten` stays empty for every row, and the gap affects only what is
    // logged.
    if (!column_first) {
        log_stderr("[sidecar] RECONCILIATION: Trusting spatial sign_map.");
        return SignOutcome::kTrusted;
    }
    if (off_by.abs() < kPerfect) {
        engine_line("✓ Column-First signs PERFECT. Balance reconciled.");
        return SignOutcome::kTrusted;
    }
    engine_line("Column-First signs TRUSTED (spatial proof).");
    // A rough estimate of one missing row per ten currency units of gap, rounded down: 47.30 gives
    // 4.
    const Decimal per_ten = off_by.abs().divide(Decimal(10), 0, Rounding::Down);
    engine_line(fmt::format("Discrepancy remains — likely {} missing transactions.",
                            per_ten.to_fixed(0, Rounding::Down)));
    engine_line("Signs are correct, but some transactions may not have been captured.");
    return SignOutcome::kTrusted;
}

// The signs that make the amounts sum to the target, by the edition's solver.
SignOutcome solve_signs(const ReadAmounts& read, const Decimal& target, SignEdition ed,
                        std::vector<std::optional<Decimal>>& rewritten) {
    const bool column_first = ed == SignEdition::kColumnFirst;
    if (column_first) engine_line("Trying Subset Sum Solver...");
    // The signs as read are discarded here. Missing amounts stay in as zeros so that the
    // solution's indexes still match the rows.
    std::vector<Decimal> abs_amounts;
    abs_amounts.reserve(read.amounts.size());
    for (const Decimal& a : read.amounts)
        abs_amounts.push_back(a.abs());
    auto solution = solve_subset_signs(abs_amounts, target, ed);
    if (!solution) {
        if (column_first) engine_line("✗ No solution. Discrepancy remains.");
        return SignOutcome::kNoSolution;
    }
    size_t credits = 0;
    Decimal new_sum = zero_cents();
    for (size_t i = 0; i < read.amounts.size(); ++i) {
        const bool credit = (*solution)[i];
        if (credit) ++credits;
        if (!read.has_amount[i]) {
            // Here the cascade edition gives a row without an amount an explicit zero; the
            // column-first edition leaves such a row as it was.
            if (!column_first) rewritten[i] = credit ? zero_cents() : -zero_cents();
            continue;
        }
        const Decimal v = credit ? abs_amounts[i] : -abs_amounts[i];
        rewritten[i] = v;
        new_sum += v;
    }
    // Counts all rows not chosen as credits, so rows without an amount can be among them.
    const size_t debits = read.amounts.size() - credits;
    if (!column_first) {
        log_stderr("[sidecar] RECONCILIATION: Subset sum solution found.");
        return SignOutcome::kSolved;
    }
    engine_line(fmt::format("✓ Subset Sum solution: {} credits, {} debits", credits, debits));
    engine_line(fmt::format("Verification: {}",
                            (new_sum - target).abs() < kCent ? "on target" : "off target"));
    return SignOutcome::kSolved;
}

}  // namespace

// On return an empty entry in `rewritten` means the row keeps its amount. An exception inside is
// logged and reported as kFailed instead of reaching the caller.
SignOutcome reconcile_amounts(const std::vector<std::optional<Decimal>>& values,
                              const Decimal& opening, const Decimal& closing, bool balances_found,
                              const SignOptions& options,
                              std::vector<std::optional<Decimal>>& rewritten) {
    const SignEdition ed = options.edition;
    const bool column_first = ed == SignEdition::kColumnFirst;
    try {
        const Decimal target = closing - opening;
        rewritten.assign(values.size(), std::nullopt);
        const ReadAmounts read = read_amounts(values);
        const Decimal& sum = read.sum;
        const char* reached = (target - sum).abs() < kCent ? "on target" : "off target";
        if (column_first)  // counts only: the balances and sums are the statement's own figures
            engine_line(fmt::format("Transactions={}, {}", values.size(), reached));
        else
            log_stderr(fmt::format("[sidecar] RECONCILIATION: Transactions={}, {}", values.size(),
                                   reached));

        // Must come before the sum checks: signs with a column proof are kept even when the total
        // is off, as a missing row can explain the gap.
        if (options.sign_map_nonempty) return trust_sign_map(column_first, target - sum);
        // Tested before the missing-balance case, so a sum that already fits is reported as
        // balanced even then.
        if ((target - sum).abs() < kCent) {
            if (column_first) engine_line("✓ Signs correct. Balance reconciled.");
            return SignOutcome::kBalanced;
        }
        // Without both balances the target is a guess; re-signing rows toward it would
        // invent a reconciliation the statement never printed.
        if (!balances_found) {
            const std::string line =
                "Opening or closing balance not found; signs left as read (no target to solve "
                "toward).";
            if (column_first)
                engine_line(line);
            else
                log_stderr("[sidecar] RECONCILIATION: " + line);
            return SignOutcome::kBalanceMissing;
        }
        // Every sign is reversed when the sum is the exact opposite of the target, such as 50.00
        // against -50.00. Trying this before the solver keeps the rows' signs relative to each
        // other, which a subset search would not.
        if ((target + sum).abs() < kCent) {
            for (size_t i = 0; i < values.size(); ++i)
                if (read.has_amount[i]) rewritten[i] = -read.amounts[i];
            if (column_first)
                engine_line("✓ Global sign-flip fixes it. Correcting...");
            else
                log_stderr("[sidecar] RECONCILIATION: Global flip applied.");
            return SignOutcome::kGlobalFlip;
        }
        return solve_signs(read, target, ed, rewritten);
    } catch (const std::exception& e) {
        if (column_first)
            log_stderr(std::string("[sidecar] RECONCILIATION ENGINE ERROR: ") + e.what());
        else
            log_stderr(std::string("[sidecar] RECONCILIATION ERROR: ") + e.what());
        return SignOutcome::kFailed;
    }
}

namespace {

// Needs one entry per row. A rewritten amount is stored as text even where the row held a JSON
// number.
void write_back(const std::vector<std::optional<Decimal>>& rewritten, std::vector<Json>& rows) {
    for (size_t i = 0; i < rows.size(); ++i)
        if (rewritten[i]) rows[i]["amount"] = rewritten[i]->to_string();
}

}  // namespace

SignOutcome reconcile_agnostic_signs(std::vector<Json>& rows, const Json& meta,
                                     const SignOptions& options) {
    const SignEdition ed = options.edition;
    const Json* opening_v = member(meta, "opening_balance");
    const Json* closing_v = member(meta, "closing_balance");
    // An absent balance is read as 0.00 only to have a value to compute with; `found_both` carries
    // the fact that it was absent.
    const Decimal opening = opening_v ? read_number(*opening_v, ed) : zero_cents();
    const Decimal closing = closing_v ? read_number(*closing_v, ed) : zero_cents();
    std::vector<std::optional<Decimal>> values;
    for (const Json& row : rows) {
        const Json* a = member(row, "amount");
        values.push_back(a ? std::optional<Decimal>(read_number(*a, ed)) : std::nullopt);
    }
    // A caller's own verdict on the balances wins over what the metadata shows.
    const bool found_both = options.balances_found.value_or(found(meta, "opening_balance") &&
                                                            found(meta, "closing_balance"));
    std::vector<std::optional<Decimal>> rewritten;
    const SignOutcome outcome =
        reconcile_amounts(values, opening, closing, found_both, options, rewritten);
    write_back(rewritten, rows);
    return outcome;
}

SignOutcome reconcile_agnostic_signs(std::vector<Transaction>& rows, const Decimal& opening,
                                     const Decimal& closing, const SignOptions& options) {
    std::vector<std::optional<Decimal>> values;
    // The column-first edition passes the stored amount through its text reader, so both overloads
    // apply the same reading rules; the cascade edition takes it as it is.
    for (const Transaction& t : rows)
        values.push_back(options.edition == SignEdition::kColumnFirst
                             ? read_column_amount(t.amount.to_string())
                             : t.amount);
    std::vector<std::optional<Decimal>> rewritten;
    // The balances arrive as plain values here, so they count as found unless the options say
    // otherwise.
    const SignOutcome outcome = reconcile_amounts(
        values, opening, closing, options.balances_found.value_or(true), options, rewritten);
    // Only the amount is replaced; any figure derived from the old sign is left for the caller to
    // update.
    for (size_t i = 0; i < rows.size(); ++i)
        if (rewritten[i]) rows[i].amount = *rewritten[i];
    return outcome;
}

}  // namespace kestrova::ingestion
