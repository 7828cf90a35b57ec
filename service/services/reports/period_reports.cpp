/*
 * Condenses the transactions of a set of statements into totals for a month, a year or the whole
 * range. The three public report functions choose a label and a period and share one routine,
 * which filters the transactions, adds them up in a single pass, and then works out balances and a
 * breakdown by month. An unset year or month in the filter matches everything. Debits are negative
 * amounts in the input but are summed as positive magnitudes, and category, subcategory and
 * payment method sums cover debits only.
 */
#include "services/reports/period_reports.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>

#include "core/text.h"
#include "models/statement_records.h"

namespace kestrova::reports {
namespace {

// Serves as a printed label and as a marker: period_report treats a category with exactly this
// name as if none were given.
constexpr const char* kUncategorised = "Uncategorised";

// An unset value and an empty string both count as missing. A true result also means the optional
// may be dereferenced, which the callers rely on.
bool present(const std::optional<std::string>& s) {
    return s && !s->empty();
}

// The two conditions are independent: 2023 with no month accepts any date in 2023, and a month
// with no year would accept that month in every year.
bool in_period(const Transaction& t, std::optional<int> year, std::optional<int> month) {
    return (!year || t.date.year == *year) && (!month || t.date.month == *month);
}

// Plain notation, never the exponent form.
std::string plain(const Decimal& d) {
    // Uses the number's own count of decimal places, so nothing is rounded away.
    return d.to_fixed(d.places());
}

// Keyed sums in the order their keys first occurred.
class Sums {
  public:
    void add(const std::string& key, const Decimal& amount) {
        // The size is read before the append, so it is the position the new entry will get. Adding
        // Food 10, Rent 7 and Food 5 stores Food at 0 and Rent at 1, then raises entry 0 to 15.
        auto [it, inserted] = index_.try_emplace(key, entries_.size());
        if (inserted)
            entries_.emplace_back(key, amount);
        else
            entries_[it->second].second += amount;
    }
    // Largest first; equal amounts keep their first-seen order.
    TextMap<std::string> sorted() const {
        // Sorting works on a copy, since index_ holds positions in entries_ and reordering the
        // original would make later additions hit the wrong key.
        auto entries = entries_;
        std::stable_sort(entries.begin(), entries.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        TextMap<std::string> out;
        for (const auto& [k, v] : entries)
            out.entries.emplace_back(k, plain(v));
        return out;
    }

  private:
    std::unordered_map<std::string, size_t> index_;
    std::vector<std::pair<std::string, Decimal>> entries_;
};

std::string category_of(const Transaction& t) {
    return present(t.category) ? *t.category : kUncategorised;
}

// The subcategory must be present, as it is dereferenced unchecked; both callers test it first.
// The category prefix keeps equal names apart, such as "Food / Other" and "Home / Other".
std::string subcategory_key(const Transaction& t) {
    return category_of(t) + " / " + *t.subcategory;
}

// Running sums for one calendar month, used only while the monthly breakdown is being built.
struct Bucket {
    Decimal debit, credit;
    Sums categories, subcategories, methods;
    int flagged = 0;
};

// One line per contributing statement: "jan.pdf — Pdf Digital — confidence 99%".
std::string source_line(const Statement& s) {
    std::string format = s.source_format;
    std::replace(format.begin(), format.end(), '_', ' ');
    // In decimal, so that 0.29 reads 29%, not the 28% of its binary value.
    const Decimal percent =
        (Decimal::from_double(s.parse_confidence) * Decimal(100)).quantize(0, Rounding::Down);
    return s.file_name + " \u2014 " + text::to_title(format) + " \u2014 confidence " +
           percent.to_fixed(0) + "%";
}

// Used when no transaction matches. Both dates are set to today because there is no transaction to
// take them from.
PeriodReport empty_report(const std::string& label) {
    PeriodReport r;
    r.period_label = label;
    r.period_start = r.period_end = Date::today_local();
    return r;
}

// Each account opens at its earliest statement and closes at its latest; the report's balances
// are the sums over the accounts, so that with several accounts opening plus net flow can meet
// closing (one account's opening and another's closing never do).
void set_balances(std::vector<const Statement*> contributing, PeriodReport& r) {
    // The vector is a by-value copy, so sorting leaves the caller's order alone. Statements with
    // the same start keep their input order, which then decides which one opens and which one
    // closes the account.
    std::stable_sort(
        contributing.begin(), contributing.end(),
        [](const Statement* a, const Statement* b) { return a->period_start < b->period_start; });
    std::vector<std::pair<const Statement*, const Statement*>> accounts;  // first, last
    std::unordered_map<std::string, size_t> index;
    for (const Statement* s : contributing) {
        auto [it, inserted] = index.try_emplace(account_key(*s), accounts.size());
        // A new account starts with the same statement at both ends, so a single statement
        // supplies both balances; later ones move only the closing end.
        if (inserted)
            accounts.emplace_back(s, s);
        else
            accounts[it->second].second = s;
    }
    // Needs at least one account, which period_report ensures by returning early when nothing
    // matched. If one account goes from 100 to 150 and another from 20 to 10, the report opens at
    // 120 and closes at 160.
    r.opening_balance = accounts.front().first->opening_balance;
    r.closing_balance = accounts.front().second->closing_balance;
    for (size_t i = 1; i < accounts.size(); ++i) {
        r.opening_balance += accounts[i].first->opening_balance;
        r.closing_balance += accounts[i].second->closing_balance;
    }
}

PeriodReport period_report(const std::vector<Statement>& statements, const std::string& label,
                           std::optional<int> year, std::optional<int> month) {
    std::vector<const Transaction*> txns;
    std::vector<const Statement*> contributing;
    std::vector<std::string> sources;
    for (const Statement& s : statements) {
        // Comparing sizes shows whether this statement added anything. One without a matching
        // transaction is left out of both the source list and the balances.
        const size_t before = txns.size();
        for (const Transaction& t : s.transactions)
            if (in_period(t, year, month)) txns.push_back(&t);
        if (txns.size() == before) continue;
        contributing.push_back(&s);
        sources.push_back(source_line(s));
    }
    // Must come before the call to front() below and before set_balances, which both need at least
    // one entry.
    if (txns.empty()) return empty_report(label);

    PeriodReport r;
    r.period_label = label;
    // The bounds start from a real date and widen in the loop, so they are the first and last
    // transaction dates, not the calendar limits. A month with entries on the 4th and 20th runs
    // from the 4th to the 20th.
    r.period_start = r.period_end = txns.front()->date;
    Sums categories, subcategories, methods;
    Decimal uncategorised;
    for (const Transaction* t : txns) {
        r.period_start = std::min(r.period_start, t->date);
        r.period_end = std::max(r.period_end, t->date);
        // Flags are collected before the sign is tested, so credits and zero amounts can be
        // flagged too.
        if (is_flagged(*t)) r.flagged_transaction_ids.push_back(t->id);
        if (t->amount.is_positive()) r.total_credit += t->amount;
        // Credits and zero amounts stop here. An amount of -25 goes on and adds 25 to the debit
        // total and to the groupings below.
        if (!t->amount.is_negative()) continue;
        const Decimal magnitude = t->amount.abs();
        r.total_debit += magnitude;
        if (present(t->category) && *t->category != kUncategorised)
            categories.add(*t->category, magnitude);
        else
            uncategorised += magnitude;
        if (present(t->subcategory)) subcategories.add(subcategory_key(*t), magnitude);
        if (present(t->payment_method)) methods.add(*t->payment_method, magnitude);
    }
    r.net_flow = r.total_credit - r.total_debit;
    r.category_totals = categories.sorted();
    // Lines without a category are shown after every named category, whatever their sum.
    if (uncategorised.is_positive())
        r.category_totals.entries.emplace_back(kUncategorised, plain(uncategorised));
    r.subcategory_totals = subcategories.sorted();
    r.payment_method_totals = methods.sorted();
    r.flagged_count = static_cast<int>(r.flagged_transaction_ids.size());
    r.source_files = std::move(sources);
    r.transaction_count = static_cast<int>(txns.size());

    set_balances(std::move(contributing), r);

    // Searches all statements, including those outside the period, and takes the first non-empty
    // value. Holder and number are looked up separately, so they can come from different
    // statements.
    for (const Statement& s : statements)
        if (r.account_holder.empty() && present(s.account_holder))
            r.account_holder = *s.account_holder;
    for (const Statement& s : statements)
        if (r.account_number.empty() && present(s.account_number_masked))
            r.account_number = *s.account_number_masked;
    // Receives the same filter, so the monthly debits and credits add up to the totals above.
    r.monthly_breakdown = build_monthly_breakdown(statements, year, month);
    return r;
}

}  // namespace

PeriodReport monthly_report(const std::vector<Statement>& statements, int year, int month) {
    return period_report(statements, nl_month_label(year, month), year, month);
}

PeriodReport yearly_report(const std::vector<Statement>& statements, int year) {
    return period_report(statements, std::to_string(year), year, std::nullopt);
}

// Depends on available_years being in ascending order, as the first and last entries form the
// label. The empty check must precede front() and back().
PeriodReport multi_year_report(const std::vector<Statement>& statements) {
    const std::vector<int> years = available_years(statements);
    if (years.empty()) return empty_report("Volledig overzicht");
    return period_report(statements, year_span_label(years.front(), years.back()), std::nullopt,
                         std::nullopt);
}

std::vector<MonthSummary> build_monthly_breakdown(const std::vector<Statement>& statements,
                                                  std::optional<int> year,
                                                  std::optional<int> month) {
    // The ordered key puts the months in time order, December 2023 before January 2024. A month
    // without matching transactions gets no entry.
    std::map<std::pair<int, int>, Bucket> buckets;
    for (const Statement& s : statements)
        for (const Transaction& t : s.transactions) {
            if (!in_period(t, year, month)) continue;
            Bucket& b = buckets[{t.date.year, t.date.month}];
            if (is_flagged(t)) ++b.flagged;
            if (t.amount.is_positive()) b.credit += t.amount;
            if (!t.amount.is_negative()) continue;
            const Decimal magnitude = t.amount.abs();
            b.debit += magnitude;
            // Lines without a category are an ordinary key here and are sorted by size with the
            // rest, whereas period_report puts them last.
            b.categories.add(category_of(t), magnitude);
            if (present(t.subcategory)) b.subcategories.add(subcategory_key(t), magnitude);
            if (present(t.payment_method)) b.methods.add(*t.payment_method, magnitude);
        }
    std::vector<MonthSummary> out;
    out.reserve(buckets.size());
    for (const auto& [ym, b] : buckets) {
        MonthSummary m;
        m.year = ym.first;
        m.month = ym.second;
        m.label = nl_month_label(m.year, m.month);
        m.total_debit = b.debit;
        m.total_credit = b.credit;
        m.net_flow = b.credit - b.debit;
        m.category_totals = b.categories.sorted();
        m.subcategory_totals = b.subcategories.sorted();
        m.payment_method_totals = b.methods.sorted();
        m.flagged_count = b.flagged;
        out.push_back(std::move(m));
    }
    return out;
}

// The set removes duplicates and sorts ascending, an order multi_year_report relies on.
std::vector<int> available_years(const std::vector<Statement>& statements) {
    std::set<int> years;
    for (const Statement& s : statements)
        for (const Transaction& t : s.transactions)
            years.insert(t.date.year);
    return {years.begin(), years.end()};
}

// Gives month numbers with their labels in calendar order; the list is empty if the year has no
// transactions.
std::vector<std::pair<int, std::string>> available_months(const std::vector<Statement>& statements,
                                                          int year) {
    std::set<int> months;
    for (const Statement& s : statements)
        for (const Transaction& t : s.transactions)
            if (t.date.year == year) months.insert(t.date.month);
    std::vector<std::pair<int, std::string>> out;
    for (int m : months)
        out.emplace_back(m, nl_month_label(year, m));
    return out;
}

}  // namespace kestrova::reports
