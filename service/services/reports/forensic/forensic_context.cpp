/*
 * Turns a set of statements, with their verifications and any missing-statement result, into one
 * ForensicContext of totals, rankings and flagged lines for the reports. aggregate drives it: one
 * pass over the transactions adds plain sums straight to the context and grouped sums to a Tally,
 * and rankings then sorts the finished groups into rows, so it must run after the pass. The hidden
 * minimum comes last because it adds up figures from both the pass and the missing-statement step.
 * The context keeps pointers to the caller's transactions, statements and discrepancies, so those
 * vectors must outlive it and stay unmodified. Two further functions order the flagged lines and
 * discrepancies of a finished context.
 */
#include "services/reports/forensic/forensic_context.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "core/account_number.h"
#include "core/text.h"
#include "services/forensics/missing_statements.h"
#include "services/reports/common/currency_groups.h"
#include "services/reports/i18n/translations.h"

namespace kestrova::reports::forensic {
namespace {

// The concealment channels, recognised in the lower-cased category.
const std::vector<std::string_view> kCashWords = {"cash", "atm", "withdrawal"};
const std::vector<std::string_view> kInvestmentWords = {"investment", "broker", "stocks",
                                                        "securities"};
const std::vector<std::string_view> kCryptoWords = {"crypto"};
const std::vector<std::string_view> kForeignWords = {"foreign", "international", "swift"};

// True only when the text differs from both its upper- and lower-case forms: "Acme Ltd" passes,
// while "ACME", "acme" and "123" do not.
bool is_mixed_case(const std::string& s) {
    return s != text::to_upper(s) && s != text::to_lower(s);
}

// Sums for one counterparty in both directions. Both totals hold magnitudes, so neither goes below
// zero, and a zero-amount line adds a spelling but no count.
struct CounterpartyAcc {
    std::set<std::string> variants;
    std::string iban;
    Decimal out_total, in_total;
    int out_count = 0, in_count = 0;
};

// Called once per direction over the same groups, so a counterparty that both paid and was paid
// gets a row in each list, with that direction's total and count.
std::vector<CounterpartyRow> materialise(
    const std::vector<std::pair<std::string, CounterpartyAcc>>& groups, bool outgoing) {
    // Materialise per key in first-seen order, sort stably, keep the largest twenty.
    constexpr size_t kTopRows = 20;
    std::vector<CounterpartyRow> rows;
    for (const auto& [key, acc] : groups) {
        const int count = outgoing ? acc.out_count : acc.in_count;
        // Without this, a counterparty seen only in the other direction would appear here with a
        // zero total.
        if (count == 0) continue;
        rows.push_back({best_display_name({acc.variants.begin(), acc.variants.end()}), acc.iban,
                        outgoing ? acc.out_total : acc.in_total, count});
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.total > b.total; });
    // The size check matters: resize on a shorter list would pad it with blank rows.
    if (rows.size() > kTopRows) rows.resize(kTopRows);
    return rows;
}

// Adds to the total under a key, appending new keys in first-seen order; nothing is sorted here.
// The index maps each key to its position in totals, so totals must not be reordered while amounts
// are still being added. For example, Food 10, Rent 50, Food 5 leaves Food 15 at position 0 and
// Rent 50 at position 1.
template <class T>
void add_sorted(std::vector<std::pair<std::string, Decimal>>& totals, const std::string& key,
                const Decimal& amount, T& index) {
    auto it = index.find(key);
    if (it == index.end()) {
        index.emplace(key, totals.size());
        totals.emplace_back(key, amount);
        return;
    }
    totals[it->second].second += amount;
}

bool equals_ignore_case(std::string_view a, std::string_view b) {
    return text::casefold(a) == text::casefold(b);
}

}  // namespace

// Matches keywords as substrings, so "ATM Withdrawal" matches on "atm". Only the category is
// lower-cased, so the keywords themselves must be written in lower case.
bool category_matches(std::string_view category, const std::vector<std::string_view>& keywords) {
    const std::string lower = text::to_lower(category);
    for (auto keyword : keywords)
        if (lower.find(keyword) != std::string::npos) return true;
    return false;
}

// The identity by which lines are grouped: the account if it yields one, else the name, else the
// cleaned description, else a shared unknown key. The prefixes keep an account and a name from
// ever colliding. One payee seen both with and without an account number forms two groups.
std::string counterparty_key(const Transaction& txn) {
    if (txn.counterparty_iban) {
        const auto iban = account_identity(*txn.counterparty_iban);
        if (!iban.empty()) return "IBAN:" + iban;
    }
    std::string name = txn.counterparty_name ? *txn.counterparty_name : "";
    // Tests the stripped text, so a name of blanks alone also falls back to the description.
    if (text::strip(name).empty()) name = txn.description_clean;
    name = text::to_upper(text::collapse_whitespace(name));
    if (name.empty()) return "NAME:(unknown)";
    return "NAME:" + name;
}

// Prefers mixed-case spellings, then the longest. From "ACME LIMITED", "Acme Inc" and "Acme Ltd"
// the first is dropped despite its length, and of the two left, both eight characters long, the
// later in sort order wins: "Acme Ltd".
std::string best_display_name(std::vector<std::string> variants) {
    if (variants.empty()) return "(unknown)";
    std::sort(variants.begin(), variants.end());
    std::vector<std::string> pool;
    for (const auto& v : variants)
        if (is_mixed_case(v)) pool.push_back(v);
    if (pool.empty()) pool = variants;
    std::string best;
    size_t best_len = 0;
    for (const auto& v : pool) {  // ascending, so ">=" keeps the last of equal length
        // Counts code points, not bytes, so accented letters do not make a spelling look longer.
        const size_t len = text::code_point_count(v);
        if (best.empty() || len >= best_len) {
            best = v;
            best_len = len;
        }
    }
    return best;
}

// An entry under the statement's id wins over one under its account number. The type found may be
// an empty string, which callers must handle apart from no entry.
std::optional<std::string> account_type_of(const Statement& statement,
                                           const TextMap<std::string>& account_types) {
    if (const auto* t = account_types.find(statement.id)) return *t;
    if (const auto* t = account_types.find(statement.account_number.value_or(""))) return *t;
    return std::nullopt;
}

// Lists critical lines first, then suspicious, then notable, each tier by falling absolute amount.
// A critical debit of 50 therefore precedes a suspicious credit of 9000, and equal amounts keep
// their statement order.
std::vector<const Transaction*> tiered_by_severity(const ForensicContext& ctx) {
    std::vector<const Transaction*> out;
    for (const auto* list : {&ctx.critical_txns, &ctx.suspicious_txns, &ctx.notable_txns}) {
        std::vector<const Transaction*> tier = *list;
        std::stable_sort(tier.begin(), tier.end(), [](const auto* a, const auto* b) {
            return a->amount.abs() > b->amount.abs();
        });
        out.insert(out.end(), tier.begin(), tier.end());
    }
    return out;
}

namespace {

// Matches the exact lower-case words; any other text ranks after "info".
int severity_rank(const std::string& s) {
    if (s == "critical") return 0;
    if (s == "warning") return 1;
    if (s == "info") return 2;
    return 3;
}

}  // namespace

// Sorts a copy, leaving the context's own order alone. Within one severity, rows stay in statement
// order.
std::vector<DiscrepancyRef> discrepancies_by_severity(const ForensicContext& ctx) {
    auto rows = ctx.all_discrepancies;
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return severity_rank(a.discrepancy->severity) < severity_rank(b.discrepancy->severity);
    });
    return rows;
}

namespace {

// The counterparties the summary names.
constexpr size_t kSummaryCounterparties = 5;

// The running totals of one pass over the statements' lines.
struct Tally {
    std::vector<std::pair<std::string, CounterpartyAcc>> groups;
    // Holds positions rather than pointers, because groups moves its elements as it grows.
    std::unordered_map<std::string, size_t> group_index;
    std::vector<std::pair<std::string, Decimal>> categories;
    std::unordered_map<std::string, size_t> category_index;
    // Ordered by year and then month, which is what puts the monthly rows in date order without a
    // sort.
    std::map<std::pair<int, int>, MonthRow> months;
    // Positions in the context's by_type list, not in a vector of this struct.
    std::unordered_map<std::string, size_t> type_index;
};

std::string joined(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i)
        out += (i ? std::string(sep) : "") + parts[i];
    return out;
}

// Holders, banks and the currency, as the statements give them.
void describe_subject(ForensicContext& ctx, const std::vector<Statement>& statements) {
    // Vectors searched linearly instead of sets, so names are joined in the order the statements
    // first give them.
    std::vector<std::string> holders, banks;
    for (const auto& s : statements) {
        const auto holder = s.account_holder.value_or("");
        if (!holder.empty() && std::find(holders.begin(), holders.end(), holder) == holders.end())
            holders.push_back(holder);
        const auto bank = s.bank_name.value_or("");
        // A placeholder of the readers is no bank to name on the cover.
        if (!bank.empty() && !is_placeholder_bank_name(bank) &&
            std::find(banks.begin(), banks.end(), bank) == banks.end())
            banks.push_back(bank);
    }
    // The first non-empty symbol serves for the whole set, and its position is taken from the same
    // statement so that the two belong together.
    for (const auto& s : statements)
        if (s.currency_symbol && !s.currency_symbol->empty()) {
            ctx.currency = *s.currency_symbol;
            ctx.currency_position = s.currency_position.value_or("prefix");
            break;
        }
    ctx.subject_name = holders.empty() ? "Unidentified subject" : joined(holders, "; ");
    ctx.banks = banks.empty() ? "Unknown" : joined(banks, ", ");
}

// Adds one entry per joint statement, so a holder with several of them is listed several times.
void joint_holders(ForensicContext& ctx, const std::vector<Statement>& statements,
                   const TextMap<std::string>& account_types) {
    for (const auto& s : statements) {
        const auto type = account_type_of(s, account_types);
        if (type && equals_ignore_case(*type, "joint")) {
            const auto holder = text::strip(s.account_holder.value_or(""));
            ctx.joint_holders.push_back(holder.empty() ? "Unnamed" : holder);
        }
    }
}

void period_of(ForensicContext& ctx, const std::vector<Statement>& statements) {
    if (statements.empty()) {
        ctx.period = "N/A";
        return;
    }
    // Seeds both ends from the first statement, since the loop dereferences them. January and
    // March statements give one span from January to March, with the gap not shown.
    ctx.period_start = statements.front().period_start;
    ctx.period_end = statements.front().period_end;
    for (const auto& s : statements) {
        ctx.period_start = std::min(*ctx.period_start, s.period_start);
        ctx.period_end = std::max(*ctx.period_end, s.period_end);
    }
    ctx.period = ctx.period_start->to_string() + " – " + ctx.period_end->to_string();
}

// Counts and variance are summed over all verifications, but a discrepancy is listed only where a
// statement stands at the same position, as each reference needs both.
void discrepancies(ForensicContext& ctx, const std::vector<Statement>& statements,
                   const std::vector<VerificationResult>& verifications) {
    for (const auto& v : verifications) {
        ctx.discrepancy_count += v.discrepancy_count;
        ctx.total_variance += v.total_variance;
    }
    const size_t pairs = std::min(statements.size(), verifications.size());
    for (size_t i = 0; i < pairs; ++i)
        for (const auto& d : verifications[i].discrepancies)
            ctx.all_discrepancies.push_back({&statements[i], &verifications[i], &d});
}

// Magnitudes are added whatever the direction: a flagged debit of 100 and a flagged credit of 40
// make 140.
void tally_tier(ForensicContext& ctx, const Transaction& txn, const Decimal& magnitude) {
    const auto tier = text::to_lower(txn.forensic_tier.value_or(""));
    if (tier == "critical") ctx.critical_txns.push_back(&txn);
    if (tier == "suspicious") ctx.suspicious_txns.push_back(&txn);
    if (tier == "notable") ctx.notable_txns.push_back(&txn);
    if (tier == "critical" || tier == "suspicious" || tier == "notable")
        ctx.flagged_amount += magnitude;
}

// A debit into the concealment channels its category names, and into its category.
void tally_debit_category(ForensicContext& ctx, Tally& t, const std::string& category,
                          const Decimal& magnitude) {
    // Each channel is tested on its own, so one debit can count in several: 200 under
    // "International cash withdrawal" adds 200 to both cash and foreign, but only once to its
    // category.
    auto count_in = [&](const std::vector<std::string_view>& words, Decimal& total) {
        if (category_matches(category, words)) total += magnitude;
    };
    count_in(kCashWords, ctx.cash_total);
    count_in(kInvestmentWords, ctx.investment_total);
    count_in(kCryptoWords, ctx.crypto_total);
    count_in(kForeignWords, ctx.foreign_total);
    add_sorted(t.categories, category.empty() ? "Uncategorised" : category, magnitude,
               t.category_index);
}

void tally_counterparty(Tally& t, const Transaction& txn, const Decimal& magnitude) {
    const Decimal& amount = txn.amount;
    const auto key = counterparty_key(txn);
    // emplace leaves an existing key alone, so a group is appended only when its position has just
    // been recorded. The two steps must stay together to keep index and vector in line.
    auto [it, fresh] = t.group_index.emplace(key, t.groups.size());
    if (fresh) t.groups.emplace_back(key, CounterpartyAcc{});
    auto& acc = t.groups[it->second].second;
    std::string variant = txn.counterparty_name ? *txn.counterparty_name : "";
    if (text::strip(variant).empty()) variant = txn.description_clean;
    variant = text::strip(variant);
    if (!variant.empty()) acc.variants.insert(variant);
    // Shown as its statement wrote it; the key above already holds the identity.
    if (acc.iban.empty() && txn.counterparty_iban &&
        !account_identity(*txn.counterparty_iban).empty())
        acc.iban = account_upper_without_whitespace(*txn.counterparty_iban);
    if (amount.is_negative()) {
        acc.out_total += magnitude;
        ++acc.out_count;
    }
    if (amount.is_positive()) {
        acc.in_total += amount;
        ++acc.in_count;
    }
}

// The row is created on first use, so even a zero-amount line gives its month a row.
void tally_month(Tally& t, const Transaction& txn, const Decimal& magnitude) {
    auto& month = t.months[{txn.date.year, txn.date.month}];
    month.year = txn.date.year;
    month.month = txn.date.month;
    if (txn.amount.is_positive()) month.credits += txn.amount;
    if (txn.amount.is_negative()) month.debits += magnitude;
}

void tally_line(ForensicContext& ctx, Tally& t, const Transaction& txn, Decimal& statement_debits) {
    const Decimal& amount = txn.amount;
    const bool debit = amount.is_negative(), credit = amount.is_positive();
    const Decimal magnitude = amount.abs();
    if (credit) ctx.total_credits += amount;
    if (debit) {
        ctx.total_debits += magnitude;
        statement_debits += magnitude;
    }
    tally_tier(ctx, txn, magnitude);
    // The count follows is_flagged, while the flagged amount follows the three tier names;
    // changing one rule does not change the other.
    if (is_flagged(txn)) ++ctx.flagged_count;
    if (debit) tally_debit_category(ctx, t, txn.category.value_or(""), magnitude);
    tally_counterparty(t, txn, magnitude);
    tally_month(t, txn, magnitude);
}

void tally_statement(ForensicContext& ctx, Tally& t, const Statement& s,
                     const TextMap<std::string>& account_types) {
    const auto type = account_type_of(s, account_types);
    const std::string type_key = type && !type->empty() ? *type : "unspecified";
    Decimal statement_debits;
    for (const auto& txn : s.transactions)
        tally_line(ctx, t, txn, statement_debits);
    // Runs even when the statement has no debits, so its account type still gets an entry, at
    // zero.
    add_sorted(ctx.by_type, type_key, statement_debits, t.type_index);
}

// Counts, counterparty and category rankings and monthly rows from the tally.
void rankings(ForensicContext& ctx, Tally& t, const std::string& language) {
    ctx.net_flow = ctx.total_credits - ctx.total_debits;
    ctx.critical_count = static_cast<int>(ctx.critical_txns.size());
    ctx.suspicious_count = static_cast<int>(ctx.suspicious_txns.size());
    ctx.notable_count = static_cast<int>(ctx.notable_txns.size());

    ctx.top_out = materialise(t.groups, true);
    ctx.top_in = materialise(t.groups, false);
    for (size_t i = 0; i < ctx.top_out.size() && i < kSummaryCounterparties; ++i)
        ctx.top_counterparties.push_back(ctx.top_out[i].display_name);

    // Sorting makes the positions in category_index stale, so no amount may be added to the
    // categories after this.
    std::stable_sort(t.categories.begin(), t.categories.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    const auto localise = i18n::category_localizer(language);
    for (auto& [label, amount] : t.categories)
        ctx.cat_sorted.emplace_back(localise(label), amount);

    for (auto& [key, row] : t.months) {
        row.net = row.credits - row.debits;
        ctx.monthly_rows.push_back(row);
    }
}

// Without a result the figures keep their initial values. Family transfers the user dismissed
// enter neither the count nor the total.
void missing_figures(ForensicContext& ctx, const std::vector<Statement>& statements,
                     const std::optional<MissingStatementResult>& missing) {
    if (!missing) return;
    ctx.missing_months_count = static_cast<int>(missing->missing_months.size());
    ctx.missing_accounts_count = static_cast<int>(missing->missing_accounts.size());
    for (const auto& f : missing->family_transfers) {
        if (f.user_dismissed) continue;
        ++ctx.family_transfers_count;
        ctx.family_total += f.total_transferred;
    }
    // Patterns A and C, as the row's definition says: the flow with undisclosed accounts and the
    // balance change across the missing months.
    ctx.missing_flow_estimate = missing->total_missing_flow +
                                forensics::missing_month_flow(statements, missing->missing_months);
}

}  // namespace

ForensicContext aggregate(const std::vector<Statement>& statements,
                          const std::vector<VerificationResult>& verifications,
                          const std::optional<MissingStatementResult>& missing,
                          const TextMap<std::string>& account_types, const std::string& language) {
    // Comes before any sum, because amounts are added up without conversion.
    require_one_currency(statements);
    ForensicContext ctx;
    ctx.statement_count = static_cast<int>(statements.size());
    describe_subject(ctx, statements);
    joint_holders(ctx, statements, account_types);
    period_of(ctx, statements);
    discrepancies(ctx, statements, verifications);

    Tally t;
    for (const auto& s : statements)
        tally_statement(ctx, t, s, account_types);
    rankings(ctx, t, language);
    missing_figures(ctx, statements, missing);
    // The sum of the component rows as printed: a line in two groups counts in each row and so
    // twice here, which the reports say beside the sum.
    ctx.hidden_minimum = ctx.cash_total + ctx.investment_total + ctx.crypto_total +
                         ctx.foreign_total + ctx.missing_flow_estimate + ctx.family_total;

    // Set only when there are credits to divide by: debits of 1500 against credits of 1000 give
    // 1.5.
    if (ctx.total_credits.is_positive())
        ctx.lifestyle_ratio = ctx.total_debits.to_double() / ctx.total_credits.to_double();
    return ctx;
}

}  // namespace kestrova::reports::forensic
