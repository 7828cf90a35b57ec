/*
 * Turns a case's bank lines into evidence in three separate calculations. For recurring payments,
 * each line is assigned to a stream by account, name or description key and by sign; a stream is
 * reported only when its gaps fit a known rhythm and both gaps and amounts are steady. The digit
 * test counts leading digits and subtracts the deviation expected from chance before it judges.
 * The balance series merges statements that share an account label, then picks the accounts to
 * show. The functions share only constant tables and patterns built on first use, so they can be
 * called in any order.
 */
#include "services/forensics/statistics.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <unordered_set>

#include "core/account_number.h"
#include "core/regex.h"
#include "core/text.h"

namespace kestrova::forensics {
namespace {

// Bank boilerplate that says nothing about who was paid.
const std::unordered_set<std::string>& stop_tokens() {
    // Compared with whole runs of upper-case letters, so an entry in lower case, or with a digit
    // or blank in it, would never match.
    static const std::unordered_set<std::string> tokens = {
        "ALGEMEEN", "APPLE",        "BEA",         "BETAALPAS",  "BETALING",  "BIC",
        "BV",       "CARD",         "DATUM",       "DOORLOPEND", "EUR",       "FACTUUR",
        "GEA",      "GOOGLE",       "IBAN",        "IDEAL",      "INCASSANT", "INCASSO",
        "KENMERK",  "KLANTNUMMER",  "MACHTIGING",  "NAAM",       "NL",        "NR",
        "NV",       "OMSCHRIJVING", "OVERBOEKING", "PAS",        "PAY",       "PAYMENT",
        "PERIODE",  "PIN",          "POS",         "SEPA",       "TIKKIE",    "TRANSFER",
        "ZZZ"};
    return tokens;
}

// The patterns are case-sensitive and written for capitals: the text must go through to_upper
// first, as merchant_key does.
struct KeyPatterns {
    Regex naam{R"(\bNAAM\s*:\s*(.*))"};
    Regex name{R"(\bNAME\s*:\s*(.*))"};
    // Ends a label's value where the next label starts: "BAKERY CORNER OMSCHRIJVING: BREAD" is cut
    // to "BAKERY CORNER".
    Regex next_label{R"(\s+[A-ZÀ-Ž]{3,}\s*:)"};
    Regex card{R"(\bBETAALPAS\b(?:\s*\([^)]*\))?\s+(.*))"};
    Regex card_number_tail{R"(,\s*PAS\d)"};
    Regex parenthesised{R"(\([^)]*\))"};
    const Regex& iban = iban_pattern(IbanWriting::kCompact);
    // Many plain words of eight or eleven capitals have the shape of a BIC, so the country code in
    // the fifth and sixth place must be one of those listed.
    Regex bic{
        R"(\b[A-Z]{4}(?:NL|DE|BE|FR|GB|IT|ES|LU|US|AT|CH|IE|PT)[A-Z0-9]{2}(?:[A-Z0-9]{3})?\b)"};
};

// Compiled once per process; Regex is safe to share between threads.
const KeyPatterns& patterns() {
    static const KeyPatterns p;
    return p;
}

constexpr size_t kKeyWords = 3;

// The first three letter runs longer than one character that are not boilerplate, joined by
// one blank.
std::string first_tokens(std::string_view fragment) {
    // Worked on as code points, so that an accented letter counts as one character and is never
    // cut in half.
    const std::u32string cps = text::to_u32(fragment);
    std::string key;
    size_t taken = 0;
    size_t i = 0;
    while (i < cps.size() && taken < kKeyWords) {
        if (!text::is_letter(cps[i])) {
            ++i;
            continue;
        }
        size_t j = i + 1;
        while (j < cps.size() && text::is_letter(cps[j]))
            ++j;
        if (j - i > 1) {
            std::string token = text::to_utf8(std::u32string_view(cps).substr(i, j - i));
            // Boilerplate does not use up one of the three places: "BETAALPAS 2 X BAKERY CORNER"
            // gives "BAKERY CORNER".
            if (!stop_tokens().contains(token)) {
                if (taken++) key += ' ';
                key += token;
            }
        }
        i = j;
    }
    return key;
}

// Nothing is returned both when the label is absent and when only boilerplate follows it, so
// merchant_key goes on to its next source in either case.
std::optional<std::string> label_key(const std::string& upper, const Regex& label) {
    auto m = label.search(upper);
    if (!m) return std::nullopt;
    std::string_view captured = m->view(1);
    if (auto next = patterns().next_label.search(captured))
        captured = captured.substr(0, next->start());
    std::string key = first_tokens(captured);
    if (key.empty()) return std::nullopt;
    return key;
}

// Magnitude c * 10^e (normalised, so an integer has e >= 0) is a whole multiple of 50.
bool multiple_of_fifty(const Decimal& magnitude) {
    const Decimal n = magnitude.normalized();
    if (n.exponent() < 0) return false;
    // A hundred is itself a multiple of 50, so the coefficient no longer matters (12 * 10^2 =
    // 1200). With exponent 1 it must be divisible by 5: 15 * 10^1 = 150 passes, 12 * 10^1 = 120
    // does not.
    if (n.exponent() >= 2) return true;
    if (n.exponent() == 1) return n.coefficient() % 5 == 0;
    return n.coefficient() % 50 == 0;
}

// The exponent plays no part: 1234.56 has coefficient 123456 and gives 1, and 0.05 gives 5. Zero
// would give 0, so the caller leaves it out first.
int first_significant_digit(const Decimal& magnitude) {
    Decimal::Coefficient c = magnitude.coefficient();
    while (c >= 10)
        c /= 10;
    return static_cast<int>(c);
}

// One decimal, rounded as the printed figure is.
double round1(double value) {
    return std::strtod(fmt::format("{:.1f}", value).c_str(), nullptr);
}

// Nigrini's first-digit conformity bands, applied to the deviation beyond sampling noise.
constexpr double kCloseLimit = 0.006;
constexpr double kAcceptableLimit = 0.012;
constexpr double kMarginalLimit = 0.015;
constexpr int kBenfordMinimum = 100;
const Decimal kRoundThreshold = Decimal(50);

// Both limits are in days and inclusive. The bands leave room between them: a median gap of 20
// days fits none, and the stream is then not recurring.
struct Cadence {
    const char* name;
    double low;
    double high;
};
constexpr std::array<Cadence, 6> kCadences = {{{"weekly", 5, 9},
                                               {"fortnightly", 12, 17},
                                               {"monthly", 26, 35},
                                               {"bimonthly", 55, 70},
                                               {"quarterly", 80, 100},
                                               {"yearly", 350, 380}}};
constexpr size_t kMinimumStream = kRecurringMinimumPayments;
constexpr double kShortestGap = 5;
// Gaps and amounts may wander this far from the median and still count as the same rhythm.
constexpr double kGapToleranceDays = 5;
constexpr double kGapToleranceShare = 0.25;
const Decimal kAmountToleranceFloor = Decimal(2);
const Decimal kAmountToleranceShare = Decimal::from_string("0.15");

// At least 60 % of `total`, in integers.
bool most(size_t hits, size_t total) {
    // Integers keep the limit exact: 3 of 5 passes (30 >= 30). In the smallest stream both of the
    // 2 gaps must be steady (10 >= 12 fails), while 2 of 3 amounts are enough (20 >= 18).
    return 10 * hits >= 6 * total;
}

const char* cadence_for(double median_gap) {
    for (const auto& c : kCadences)
        if (median_gap >= c.low && median_gap <= c.high) return c.name;
    return nullptr;
}

// The lines are pointers into the caller's transactions, which must stay in place for as long as
// the stream is used.
struct Stream {
    bool negative = false;
    std::string key;
    std::string name;  // shown as the merchant
    std::vector<const Transaction*> lines;
};

std::optional<RecurringPayment> recurring_of(Stream& stream) {
    auto& lines = stream.lines;
    // Also guards the medians below: three lines give at least two gaps, so neither list is empty
    // when its middle is read.
    if (lines.size() < kMinimumStream) return std::nullopt;
    // Date order keeps the gaps from being negative and makes the last line the latest payment.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const Transaction* a, const Transaction* b) { return a->date < b->date; });

    std::vector<double> gaps;
    for (size_t i = 1; i < lines.size(); ++i)
        gaps.push_back(lines[i - 1]->date.days_until(lines[i]->date));
    std::vector<double> sorted_gaps = gaps;
    std::sort(sorted_gaps.begin(), sorted_gaps.end());
    const size_t mid = sorted_gaps.size() / 2;
    const double median =
        sorted_gaps.size() % 2 ? sorted_gaps[mid] : (sorted_gaps[mid - 1] + sorted_gaps[mid]) / 2.0;
    if (median < kShortestGap) return std::nullopt;
    const char* cadence = cadence_for(median);
    if (!cadence) return std::nullopt;

    // The share takes over above a median of 20 days: a weekly 7 allows 5 days either way, a
    // monthly 30 allows 7.5.
    const double gap_tolerance = std::max(kGapToleranceDays, kGapToleranceShare * median);
    const size_t steady_gaps = std::count_if(
        gaps.begin(), gaps.end(), [&](double g) { return std::abs(g - median) <= gap_tolerance; });
    if (!most(steady_gaps, gaps.size())) return std::nullopt;

    std::vector<Decimal> magnitudes;
    for (const auto* t : lines)
        magnitudes.push_back(t->amount.abs());
    std::sort(magnitudes.begin(), magnitudes.end());
    // For an even count this is the upper of the two middle values, not their average, so the
    // reference is an amount really paid: 10, 10, 12, 12 gives 12.
    const Decimal reference = magnitudes[magnitudes.size() / 2];
    // The floor keeps small amounts from being judged too tightly: a reference of 10 allows 2
    // rather than 1.50, while 100 allows 15.
    const Decimal amount_tolerance =
        std::max(kAmountToleranceFloor, kAmountToleranceShare * reference);
    const size_t steady_amounts =
        std::count_if(magnitudes.begin(), magnitudes.end(),
                      [&](const Decimal& m) { return (m - reference).abs() <= amount_tolerance; });
    if (!most(steady_amounts, magnitudes.size())) return std::nullopt;

    RecurringPayment p;
    p.merchant = stream.name;
    p.count = static_cast<int>(lines.size());
    p.cadence = cadence;
    // The checks ran on magnitudes, so the direction is put back here.
    p.avg_amount = stream.negative ? -reference : reference;
    p.last_date = lines.back()->date;
    // Year and month together, so January of two years counts twice and two payments within one
    // month count once.
    std::set<std::pair<int, int>> months;
    for (const auto* t : lines)
        months.insert({t->date.year, t->date.month});
    p.months = static_cast<int>(months.size());
    return p;
}

}  // namespace

std::string merchant_key(std::string_view description) {
    const std::string upper = text::to_upper(description);
    const auto& p = patterns();
    if (auto key = label_key(upper, p.naam)) return *key;
    if (auto key = label_key(upper, p.name)) return *key;

    if (auto m = p.card.search(upper)) {
        std::string_view captured = m->view(1);
        // Drops the card number and what follows it: "BAKERY CORNER, PAS12 UTRECHT" keeps only
        // "BAKERY CORNER".
        if (auto tail = p.card_number_tail.search(captured))
            captured = captured.substr(0, tail->start());
        std::string key = first_tokens(captured);
        if (!key.empty()) return key;
    }

    // Each removal leaves a blank, so the words on either side do not join into one. Without these
    // steps the letters inside an IBAN or BIC would become words of the key.
    std::string rest = p.parenthesised.replace(upper, " ");
    rest = p.iban.replace(rest, " ");
    rest = p.bic.replace(rest, " ");
    return first_tokens(rest);
}

BenfordResult benford_analysis(const std::vector<Transaction>& transactions) {
    // Indexed by the digit itself; place 0 stays unused.
    std::array<int, 10> counts{};
    BenfordResult r;
    int round_hits = 0;
    for (const auto& t : transactions) {
        const Decimal magnitude = t.amount.abs();
        if (magnitude.is_zero()) continue;
        const int digit = first_significant_digit(magnitude);
        if (digit >= 1 && digit <= 9) {
            ++counts[digit];
            ++r.n;
        }
        // Smaller amounts cannot be multiples of 50 and would only dilute the share.
        if (magnitude >= kRoundThreshold) {
            ++r.round_base;
            if (multiple_of_fifty(magnitude)) ++round_hits;
        }
    }

    double deviation = 0;
    double noise = 0;
    for (int d = 1; d <= 9; ++d) {
        const double expected = std::log10(1.0 + 1.0 / d);
        // With no amounts every share is 0 and the deviations add up to 1, so mad is 1/9; the
        // verdict is still "insufficient", since the count is tested first.
        const double actual = r.n ? static_cast<double>(counts[d]) / r.n : 0.0;
        deviation += std::abs(actual - expected);
        // The average absolute error of a share drawn from n amounts: its standard deviation times
        // sqrt(2/pi), the mean of |x| for a standard normal. For digit 1 and n = 100 that is
        // 0.0459 * 0.798, about 0.037.
        if (r.n > 0) noise += std::sqrt(expected * (1 - expected) / r.n) * std::sqrt(2.0 / M_PI);
        r.rows.push_back({d, round1(actual * 100), round1(expected * 100), counts[d]});
    }
    r.mad = deviation / 9;
    // Only the excess is judged, while mad is reported raw: a mad of 0.030 with an average noise
    // of 0.026 leaves 0.004 and counts as "close".
    const double excess = std::max(0.0, r.mad - noise / 9);
    if (r.n < kBenfordMinimum)
        r.verdict = "insufficient";
    else if (excess <= kCloseLimit)
        r.verdict = "close";
    else if (excess <= kAcceptableLimit)
        r.verdict = "acceptable";
    else if (excess <= kMarginalLimit)
        r.verdict = "marginal";
    else
        r.verdict = "nonconform";
    r.round_rate = r.round_base ? static_cast<double>(round_hits) / r.round_base : 0.0;
    return r;
}

namespace {

// The stream of a line and the name it is shown under: the counterparty's account when the line
// names one, else the counterparty's name, else the merchant key of the description; so a
// description that names the month ("factuur januari") does not split one payee's payments.
std::optional<std::pair<std::string, std::string>> stream_of(const Transaction& t) {
    // A field that is set but blank counts as missing.
    auto present = [](const std::optional<std::string>& v) {
        return v && !text::strip(*v).empty();
    };
    const std::string description =
        merchant_key(t.description_clean.empty() ? t.description : t.description_clean);
    const std::string shown = present(t.counterparty_name) ? text::strip(*t.counterparty_name)
                                                           : text::to_title(description);
    if (present(t.counterparty_iban)) {
        const std::string account = account_identity(*t.counterparty_iban);
        // The prefixes keep the three kinds of identity apart, so a name that happens to equal a
        // description key does not join its stream. An account with an empty identity falls
        // through to the name.
        if (!account.empty()) return std::pair{"iban:" + account, shown};
    }
    if (present(t.counterparty_name)) return std::pair{"name:" + text::to_upper(shown), shown};
    // Without account, name or a usable word there is nothing to group by, and detect_recurring
    // leaves the line out.
    if (description.empty()) return std::nullopt;
    return std::pair{"key:" + description, shown};
}

}  // namespace

std::vector<RecurringPayment> detect_recurring(const std::vector<Transaction>& transactions) {
    std::vector<Stream> streams;
    std::map<std::string, size_t> index;  // sign + stream -> position in first-seen order
    for (const auto& t : transactions) {
        if (t.amount.is_zero()) continue;
        const auto stream = stream_of(t);
        if (!stream) continue;
        const bool negative = t.amount.is_negative();
        // The sign is part of the name, so refunds from a payee do not disturb the rhythm of the
        // payments to it.
        const std::string name = (negative ? "-" : "+") + stream->first;
        // The size is taken before the push, so a new entry points at the stream added next. That
        // stream keeps the name shown by its first line.
        auto [it, fresh] = index.emplace(name, streams.size());
        if (fresh) streams.push_back({negative, stream->first, stream->second, {}});
        streams[it->second].lines.push_back(&t);
    }

    std::vector<RecurringPayment> found;
    for (auto& s : streams)
        if (auto p = recurring_of(s)) found.push_back(std::move(*p));
    // Compared by magnitude, so money in and money out are ranked together; equal amounts stay in
    // first-seen order.
    std::stable_sort(found.begin(), found.end(),
                     [](const RecurringPayment& a, const RecurringPayment& b) {
                         return a.avg_amount.abs() > b.avg_amount.abs();
                     });
    return found;
}

std::string balance_account_label(const Statement& s) {
    auto nonempty = [](const std::optional<std::string>& v) { return v && !v->empty(); };
    std::string source = nonempty(s.account_number_masked) ? *s.account_number_masked
                         : nonempty(s.account_number)      ? *s.account_number
                         : nonempty(s.account_holder)      ? *s.account_holder
                                                           : s.id;
    const std::u32string cps = text::to_u32(source);
    // A shorter source is used whole: "12" gives four dots and "12".
    const size_t keep = std::min<size_t>(4, cps.size());
    return "\u00B7\u00B7\u00B7\u00B7" +
           text::to_utf8(std::u32string_view(cps).substr(cps.size() - keep));
}

BalanceSeries balance_series(const std::vector<Statement>& statements, size_t max_accounts) {
    std::vector<std::pair<std::string, std::map<Date, Decimal>>> by_label;
    std::map<std::string, size_t> index;
    for (const auto& s : statements) {
        const std::string label = balance_account_label(s);
        auto [it, fresh] = index.emplace(label, by_label.size());
        if (fresh) by_label.push_back({label, {}});
        auto& points = by_label[it->second].second;
        // Statements are read in the order given, so where two with one label cover the same date,
        // the later one in the list decides the balance.
        for (const auto& t : s.transactions)
            points[t.date] = t.balance;  // the day's last line wins
    }

    BalanceSeries r;
    std::set<Date> zero_dates;
    for (const auto& [label, points] : by_label) {
        if (r.accounts.size() >= max_accounts) break;
        // An account with a single date is passed over without using up one of the max_accounts
        // places.
        if (points.size() < 2) continue;
        r.accounts.push_back(label);
        std::vector<BalancePoint> ordered;
        for (const auto& [date, balance] : points) {
            ordered.push_back({date, balance});
            if (!r.low || balance < r.low->value) r.low = BalanceLow{label, date, balance};
            // A set, so a day on which two accounts are at or below zero counts once.
            if (balance <= Decimal(0)) zero_dates.insert(date);
        }
        r.series.emplace_back(label, std::move(ordered));
    }
    r.zero_days = static_cast<int>(zero_dates.size());
    return r;
}

Json BenfordResult::to_json() const {
    Json rows_json = Json::array();
    for (const auto& row : rows)
        rows_json.push_back({{"digit", row.digit},
                             {"actual_pct", row.actual_pct},
                             {"expected_pct", row.expected_pct},
                             {"count", row.count}});
    return {{"n", n},
            {"rows", rows_json},
            {"mad", mad},
            {"verdict", verdict},
            {"round_rate", round_rate},
            {"round_base", round_base}};
}

Json RecurringPayment::to_json() const {
    // The amount goes out as text, which keeps it exact.
    return {{"merchant", merchant},
            {"count", count},
            {"cadence", cadence},
            {"avg_amount", avg_amount.to_string()},
            {"last_date", last_date.to_string()}};
}

Json BalanceSeries::to_json() const {
    Json series_json = Json::object();
    for (const auto& [label, points] : series) {
        Json list = Json::array();
        for (const auto& p : points)
            list.push_back(Json::array({p.date.to_string(), p.balance.to_string()}));
        series_json[label] = std::move(list);
    }
    // Stays null when no account had enough dates to be shown.
    Json low_json = nullptr;
    if (low)
        low_json = {{"account", low->account},
                    {"date", low->date.to_string()},
                    {"value", low->value.to_string()}};
    return {{"series", series_json},
            {"accounts", accounts},
            {"low", low_json},
            {"zero_days", zero_days}};
}

}  // namespace kestrova::forensics
