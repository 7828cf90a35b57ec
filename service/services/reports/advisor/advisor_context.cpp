/*
 * Sums the statements' lines in one pass into a Tally, then derives the monthly rows, rankings,
 * averages and forecasts from it. Recurring payments come from a separate detection that runs over
 * a copy of all the transactions. The later steps depend on order: monthly_figures sets the
 * totals, the month count and the averages that the category share, the per-month figures and the
 * forecasts read. The name indexes in the Tally hold positions in their vectors, so they hold good
 * only until those vectors are sorted.
 */
#include "services/reports/advisor/advisor_context.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "core/text.h"
#include "services/forensics/statistics.h"
#include "services/reports/common/currency_groups.h"
#include "services/reports/forensic/forensic_context.h"
#include "services/reports/i18n/translations.h"

namespace kestrova::reports::advisor {
namespace {

constexpr size_t kTopIncome = 10;
constexpr size_t kTopMerchants = 15;
constexpr size_t kLargestOutflows = 10;
// The savings forecast's range around the months seen: a year saving a fifth less, and one
// saving 30% more.
const Decimal kConservativeForecast = Decimal::from_string("0.8");
// Built from text so that the factor is exactly 1.3; a binary floating-point literal could not
// hold it exactly.
const Decimal kOptimisticForecast = Decimal::from_string("1.3");
const Decimal kMonthsPerYear(12);

// Keyword spending, matched word by word in the category as the forensic channels are, so
// "atm" is not found inside "treatment".
const std::vector<std::string_view> kCashWords = {"cash", "atm", "withdrawal"};
// The word lists are tested independently, so one debit can count in more than one total: "food
// shopping" matches here and in the shopping list.
const std::vector<std::string_view> kDiningWords = {"dining", "restaurant", "eating", "food"};
const std::vector<std::string_view> kShoppingWords = {"shopping", "retail", "clothing"};

// Money in and money out are kept apart, so a counterparty that both pays and is paid can appear
// in the income and the spending rankings. The ordered set drops repeated spellings and hands them
// on sorted, whatever order the lines came in.
struct Party {
    std::set<std::string> variants;
    Decimal in_total, out_total;
    int in_count = 0, out_count = 0;
};

// Adds to the entry for the key, or appends one, so the vector keeps first-seen order while the
// index gives the lookup. Each index must stay paired with its own vector: with two entries
// present, a new key is stored at position 2, and later amounts go to totals[2].
void add_to(std::vector<std::pair<std::string, Decimal>>& totals,
            std::unordered_map<std::string, size_t>& index, const std::string& key,
            const Decimal& amount) {
    auto [it, fresh] = index.emplace(key, totals.size());
    if (fresh) {
        totals.emplace_back(key, amount);
        return;
    }
    totals[it->second].second += amount;
}

// Multiplies before dividing and leaves decimal only at the end: 25 of 200 gives 2500 / 200 =
// 12.5. A zero whole gives 0 instead of a division by zero, as for a period without income.
double percent(const Decimal& part, const Decimal& whole) {
    if (whole.is_zero()) return 0.0;
    return (part * Decimal(100) / whole).to_double();
}

// The running totals of one pass over the statements' lines.
struct Tally {
    // Keyed by year and month, so walking the map gives the monthly rows in calendar order even
    // when the statements are not.
    std::map<std::pair<int, int>, AdvisorMonth> months;
    std::vector<std::pair<std::string, Decimal>> categories;
    std::unordered_map<std::string, size_t> category_index, type_index;
    std::vector<std::pair<std::string, Party>> parties;
    std::unordered_map<std::string, size_t> party_index;
    // Pointers into the caller's statements, not copies; they end up in the context's
    // largest_outflows.
    std::vector<const Transaction*> debits;
    Decimal cash, dining, shopping;
};

// The line's counterparty, its name as the line gives it added to the variants.
Party& party_of(Tally& t, const Transaction& txn) {
    // Lines are merged by this key, not by the printed name. The returned reference points into
    // the parties vector, and the next call may grow that vector and invalidate it, so use it for
    // the current line only.
    const std::string key = forensic::counterparty_key(txn);
    auto [it, fresh] = t.party_index.emplace(key, t.parties.size());
    if (fresh) t.parties.emplace_back(key, Party{});
    Party& party = t.parties[it->second].second;
    std::string variant = txn.counterparty_name.value_or("");
    // A name that is absent or only white space falls back to the cleaned description; if that is
    // blank too, the party gains no variant.
    if (text::strip(variant).empty()) variant = txn.description_clean;
    variant = text::strip(variant);
    if (!variant.empty()) party.variants.insert(variant);
    return party;
}

// One line into the month, the counterparty and, for a debit, the spending totals and its
// statement's spend.
void tally_line(Tally& t, const Transaction& txn, Decimal& statement_spend) {
    const Decimal magnitude = txn.amount.abs();
    // A zero amount is neither debit nor credit. Such a line still creates its month, and so
    // counts in the divisor of the averages, but it adds no money and no count to its party.
    const bool debit = txn.amount.is_negative(), credit = txn.amount.is_positive();
    const std::pair<int, int> ym{txn.date.year, txn.date.month};
    auto& month = t.months[ym];
    month.year = ym.first;
    month.month = ym.second;
    if (credit) month.income += txn.amount;
    if (debit) month.expense += magnitude;

    Party& party = party_of(t, txn);
    if (credit) {
        party.in_total += txn.amount;
        ++party.in_count;
    }
    if (!debit) return;

    party.out_total += magnitude;
    ++party.out_count;
    t.debits.push_back(&txn);
    statement_spend += magnitude;
    const std::string category = txn.category.value_or("");
    // Every debit lands in exactly one category, blank ones under "Uncategorised", so the category
    // totals add up to the total expense that the shares are measured against.
    add_to(t.categories, t.category_index, category.empty() ? "Uncategorised" : category,
           magnitude);
    if (forensic::category_matches(category, kCashWords)) t.cash += magnitude;
    if (forensic::category_matches(category, kDiningWords)) t.dining += magnitude;
    if (forensic::category_matches(category, kShoppingWords)) t.shopping += magnitude;
}

void tally_statement(Tally& t, AdvisorContext& ctx, const Statement& s,
                     const TextMap<std::string>& account_types) {
    // A missing or empty account type counts as "personal". The comparison with "joint" ignores
    // case.
    const auto type = forensic::account_type_of(s, account_types);
    const std::string type_key = type && !type->empty() ? *type : "personal";
    if (text::to_lower(type_key) == "joint") {
        const auto holder = text::strip(s.account_holder.value_or(""));
        ctx.joint_holders.push_back(holder.empty() ? "Unnamed" : holder);
    }
    Decimal statement_spend;
    for (const auto& txn : s.transactions)
        tally_line(t, txn, statement_spend);
    // Runs even for a statement without debits, so its account type is still listed, with a zero
    // total.
    add_to(ctx.by_type, t.type_index, type_key, statement_spend);
}

// Monthly rows, totals and averages; a period without lines counts as one month.
void monthly_figures(AdvisorContext& ctx, std::map<std::pair<int, int>, AdvisorMonth>& months) {
    for (auto& [ym, row] : months) {
        row.net = row.income - row.expense;
        ctx.total_income += row.income;
        ctx.total_expense += row.expense;
        ctx.monthly_rows.push_back(row);
    }
    // Counts the months that have lines, not the calendar span: lines in January and March alone
    // give 2. The floor of 1 keeps the divisions below defined.
    ctx.months_count = std::max<int>(1, static_cast<int>(months.size()));
    const Decimal n(ctx.months_count);
    ctx.total_savings = ctx.total_income - ctx.total_expense;
    ctx.avg_monthly_income = ctx.total_income / n;
    ctx.avg_monthly_expenses = ctx.total_expense / n;
    ctx.avg_monthly_savings = ctx.total_savings / n;
    // Both averages share the divisor, so the rate is the totals' ratio, free of rounding.
    ctx.savings_rate = percent(ctx.total_savings, ctx.total_income);
}

void category_ranking(AdvisorContext& ctx, std::vector<std::pair<std::string, Decimal>>& categories,
                      const std::string& language) {
    // Stable, so equal totals keep first-seen order and the same input gives the same report.
    // Sorting leaves category_index out of step, so nothing may be added to the categories after
    // this.
    std::stable_sort(categories.begin(), categories.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    const auto localise = i18n::category_localizer(language);
    for (const auto& [key, total] : categories)
        ctx.cat_sorted.emplace_back(localise(key), total);
    if (ctx.cat_sorted.empty()) {
        ctx.largest_category = localise("Uncategorised");
        return;
    }
    ctx.largest_category = ctx.cat_sorted.front().first;
    ctx.largest_category_pct = percent(ctx.cat_sorted.front().second, ctx.total_expense);
}

// The largest payers and merchants by total and by count.
void counterparty_rankings(AdvisorContext& ctx,
                           const std::vector<std::pair<std::string, Party>>& parties) {
    std::vector<NamedTotal> income, spend;
    std::vector<NamedCount> freq;
    for (const auto& [key, p] : parties) {
        const std::string name =
            forensic::best_display_name({p.variants.begin(), p.variants.end()});
        // The counts decide who is listed, so a party seen only on zero-amount lines appears in no
        // ranking.
        if (p.in_count) income.push_back({name, p.in_total});
        if (p.out_count) {
            spend.push_back({name, p.out_total});
            freq.push_back({name, p.out_count});
        }
    }
    auto by_total = [](const NamedTotal& a, const NamedTotal& b) { return a.total > b.total; };
    std::stable_sort(income.begin(), income.end(), by_total);
    std::stable_sort(spend.begin(), spend.end(), by_total);
    std::stable_sort(freq.begin(), freq.end(),
                     [](const auto& a, const auto& b) { return a.count > b.count; });
    // Cut only after sorting, so the largest entries are the ones kept. The two merchant lists are
    // ranked separately and may name different merchants.
    if (income.size() > kTopIncome) income.resize(kTopIncome);
    if (spend.size() > kTopMerchants) spend.resize(kTopMerchants);
    if (freq.size() > kTopMerchants) freq.resize(kTopMerchants);
    ctx.top_in = std::move(income);
    ctx.top_by_total = std::move(spend);
    ctx.top_by_freq = std::move(freq);
    if (!ctx.top_by_freq.empty()) ctx.most_frequent_merchant = ctx.top_by_freq.front().name;
}

// The monthly commitments: the monthly payment streams out of the one recurring-payment
// detection the forensic report prints as well, so both reports read the same facts.
void subscriptions_of(AdvisorContext& ctx, const std::vector<Statement>& statements) {
    // The detection takes one flat list, which lets it see a payment that recurs across several
    // statements.
    std::vector<Transaction> all;
    for (const auto& s : statements)
        all.insert(all.end(), s.transactions.begin(), s.transactions.end());
    for (const auto& p : forensics::detect_recurring(all))
        if (p.avg_amount.is_negative() && p.cadence == "monthly")
            ctx.subscriptions.push_back({p.merchant, p.avg_amount.abs(), p.months});
}

// Needs the list filled by subscriptions_of. Each typical payment is taken twelve times, however
// many months were seen: 10 and 30 a month give 120 + 360 = 480 a year.
void subscription_totals(AdvisorContext& ctx) {
    std::stable_sort(ctx.subscriptions.begin(), ctx.subscriptions.end(),
                     [](const auto& a, const auto& b) { return a.average > b.average; });
    ctx.subscription_count = static_cast<int>(ctx.subscriptions.size());
    for (const auto& sub : ctx.subscriptions)
        ctx.subscription_annual += sub.average * kMonthsPerYear;
}

// Takes its own vector of pointers, which the caller moves in; sorting it never touches the
// statements' own order.
std::vector<const Transaction*> largest_outflows(std::vector<const Transaction*> debits) {
    std::stable_sort(debits.begin(), debits.end(), [](const auto* a, const auto* b) {
        return a->amount.abs() > b->amount.abs();
    });
    if (debits.size() > kLargestOutflows) debits.resize(kLargestOutflows);
    return debits;
}

void forecasts(AdvisorContext& ctx, const std::optional<Decimal>& savings_goal_annual) {
    ctx.forecast_current = ctx.avg_monthly_savings * kMonthsPerYear;
    ctx.forecast_conservative = ctx.avg_monthly_savings * kConservativeForecast * kMonthsPerYear;
    ctx.forecast_optimistic = ctx.avg_monthly_savings * kOptimisticForecast * kMonthsPerYear;
    // A goal of zero is treated as no goal, leaving the field empty.
    if (savings_goal_annual && !savings_goal_annual->is_zero())
        ctx.savings_goal_annual = savings_goal_annual;
}

}  // namespace

// Half-even rounding sends a tie to the even cent: 0.125 becomes 0.12 and 0.135 becomes 0.14.
Decimal cents(const Decimal& value) {
    return value.round_places(2);
}

AdvisorContext aggregate(const std::vector<Statement>& statements,
                         const TextMap<std::string>& account_types,
                         const std::optional<Decimal>& savings_goal_annual,
                         const std::string& language) {
    // Comes first because the amounts are added below without any conversion.
    require_one_currency(statements);
    AdvisorContext ctx;
    for (const auto& s : statements)
        if (s.currency_symbol && !s.currency_symbol->empty()) {
            // Symbol and position are taken from the same statement, the first with a non-empty
            // symbol. If none has one, the context's defaults stay.
            ctx.currency = *s.currency_symbol;
            ctx.currency_position = s.currency_position.value_or("prefix");
            break;
        }

    Tally t;
    for (const auto& s : statements)
        tally_statement(t, ctx, s, account_types);

    monthly_figures(ctx, t.months);
    category_ranking(ctx, t.categories, language);
    counterparty_rankings(ctx, t.parties);
    subscriptions_of(ctx, statements);
    subscription_totals(ctx);
    const Decimal n(ctx.months_count);
    ctx.avg_monthly_cash = t.cash / n;
    ctx.dining_monthly = t.dining / n;
    ctx.shopping_monthly = t.shopping / n;
    // Empties the tally's debit list, so nothing after this line may read it.
    ctx.largest_outflows = largest_outflows(std::move(t.debits));
    forecasts(ctx, savings_goal_annual);

    for (const auto& s : statements) {
        // The period runs from the earliest start to the latest end, whatever the statements'
        // order, and gaps between them do not show. Without statements both dates stay empty.
        ctx.period_start =
            ctx.period_start ? std::min(*ctx.period_start, s.period_start) : s.period_start;
        ctx.period_end = ctx.period_end ? std::max(*ctx.period_end, s.period_end) : s.period_end;
    }
    return ctx;
}

}  // namespace kestrova::reports::advisor
