/*
 * Finds accounts and relatives that the loaded statements point to but do not cover, and the
 * months for which an account shows no activity. Counterparties are grouped by IBAN, or by folded
 * name when there is none, and each group's most frequent name is compared with the holder's
 * identity to get a pattern and a confidence. The IBAN groups go first, because the name groups
 * check the entries already found to avoid reporting the same person twice. Months are worked out
 * separately from transaction dates, and the money that moved across a gap comes from the balances
 * on either side. The groupings hold pointers into the caller's statements, so those must stay
 * alive and unmoved during a call.
 */
#include "services/forensics/missing_statements.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/account_number.h"
#include "core/debug_log.h"
#include "core/text.h"
#include "services/forensics/forensic_tolerances.h"

namespace kestrova::forensics {
namespace {

bool is_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// True for an empty text too; the callers pass words from split_words, which are never empty.
bool is_lower_letters(std::string_view w) {
    return std::all_of(w.begin(), w.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// Splits at the blank character only, which is enough for normalise_name's output, where no other
// white space survives.
std::vector<std::string> split_words(std::string_view s) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ')
            ++i;
        size_t j = i;
        while (j < s.size() && s[j] != ' ')
            ++j;
        // Trailing blanks leave an empty range here, which must not become a word.
        if (j > i) words.emplace_back(s.substr(i, j - i));
        i = j;
    }
    return words;
}

std::string join_words(const std::vector<std::string>& words, size_t from) {
    std::string out;
    for (size_t i = from; i < words.size(); ++i) {
        if (!out.empty()) out += ' ';
        out += words[i];
    }
    return out;
}

// The distinct two-byte pieces of a text: "anna" gives "an", "nn" and "na". A set, so a repeated
// pair counts once.
std::set<std::string> bigrams(std::string_view s) {
    // A text too short for a pair stands as its own single piece, so one-letter surnames can still
    // match each other. The result is therefore never an empty set, even for an empty text.
    if (s.size() < 2) return {std::string(s)};
    std::set<std::string> grams;
    for (size_t i = 0; i + 1 < s.size(); ++i)
        grams.emplace(s.substr(i, 2));
    return grams;
}

bool present(const std::optional<std::string>& s) {
    return s && !s->empty();
}

// The most frequent text of a group, the first met on a tie; empty texts do not count.
std::string most_frequent(const std::vector<const Transaction*>& txns) {
    // A vector rather than a map, because the order of first appearance decides ties.
    std::vector<std::pair<std::string, int>> counts;
    for (const Transaction* t : txns) {
        if (!present(t->counterparty_name)) continue;
        auto it = std::find_if(counts.begin(), counts.end(),
                               [&](const auto& c) { return c.first == *t->counterparty_name; });
        if (it == counts.end())
            counts.emplace_back(*t->counterparty_name, 1);
        else
            ++it->second;
    }
    const std::pair<std::string, int>* best = nullptr;
    // The strict comparison keeps the earlier name when counts are equal.
    for (const auto& c : counts)
        if (!best || c.second > best->second) best = &c;
    return best ? best->first : std::string();
}

struct Group {
    std::string key;
    std::vector<const Transaction*> txns;
};

// Groups in order of first appearance.
class Grouper {
  public:
    // The map stores positions, not pointers, since groups_ may move its elements as it grows. A
    // new key gets the current size, which is exactly where the next line puts its group.
    void add(const std::string& key, const Transaction* t) {
        auto [it, inserted] = index_.try_emplace(key, groups_.size());
        if (inserted) groups_.push_back({key, {}});
        groups_[it->second].txns.push_back(t);
    }
    const std::vector<Group>& groups() const { return groups_; }

  private:
    std::unordered_map<std::string, size_t> index_;
    std::vector<Group> groups_;
};

// Sums, date range and transaction ids of one group. The ids keep the order in which the
// transactions were met.
struct Totals {
    Decimal received, sent;
    Date first, last;
    std::vector<std::string> ids;
};

// Splits the amounts by sign: -100 and 30 give received 100 and sent 30, both kept as positive
// figures.
Totals totals_of(const std::vector<const Transaction*>& txns) {
    Totals t;
    // Until the first transaction is seen, the default dates must not take part in the
    // comparisons, or they could stay as the range's limits.
    bool any = false;
    for (const Transaction* x : txns) {
        if (x->amount.is_negative())
            t.received += x->amount.abs();
        else
            t.sent += x->amount;
        if (!any || x->date < t.first) t.first = x->date;
        if (!any || x->date > t.last) t.last = x->date;
        any = true;
        t.ids.push_back(x->id);
    }
    return t;
}

// The net flow is sent minus received, so received 100 and sent 30 give -70. The caller decides
// `high`, because it holds the thresholds.
MissingAccountEntry missing_account(std::optional<std::string> iban, const std::string& name,
                                    double confidence, const Totals& t, bool high) {
    MissingAccountEntry e;
    e.iban = std::move(iban);
    e.account_holder_name = name;
    e.detection_confidence = confidence;
    e.first_seen = t.first;
    e.last_seen = t.last;
    e.total_received = t.received;
    e.total_sent = t.sent;
    e.net_flow = t.sent - t.received;
    e.transaction_ids = t.ids;
    e.transaction_count = static_cast<int>(t.ids.size());
    e.severity = high ? "HIGH" : "MEDIUM";
    return e;
}

FamilyTransferEntry family_transfer(std::optional<std::string> iban, const std::string& name,
                                    const CaseIdentity& identity, double confidence,
                                    const Totals& t) {
    FamilyTransferEntry e;
    e.iban = std::move(iban);
    e.counterparty_name = name;
    e.relationship_guess = guess_relationship(name, identity);
    e.detection_confidence = confidence;
    e.first_seen = t.first;
    e.last_seen = t.last;
    // Both directions are added, not netted: 100 one way and 30 back count as 130.
    e.total_transferred = t.received + t.sent;
    e.transaction_ids = t.ids;
    e.transaction_count = static_cast<int>(t.ids.size());
    // Severity follows the confidence, not the amount. A surname similarity of 0.6 gives 0.55 +
    // 0.3 * 0.6 = 0.73, "MEDIUM"; the same match by name alone drops to about 0.62, "LOW".
    e.severity = confidence >= kFamilyMediumConfidence ? "MEDIUM" : "LOW";
    return e;
}

// Missing months.

using YearMonth = std::pair<int, int>;

// Writes the months as "[(2024, 1), (2024, 2)]", and "[]" when there are none.
std::string months_text(const std::set<YearMonth>& months) {
    std::string out = "[";
    for (const auto& [y, m] : months) {
        // A length above one means that something already follows the opening bracket.
        if (out.size() > 1) out += ", ";
        out += fmt::format("({}, {})", y, m);
    }
    return out + "]";
}

// Steps back one day from the first of the next month, which leaves month lengths and leap years
// to the date type. December rolls over into January of the next year.
Date last_day_of_month(int year, int month) {
    const int next_year = month == 12 ? year + 1 : year;
    const int next_month = month == 12 ? 1 : month + 1;
    return Date{next_year, next_month, 1}.add_days(-1);
}

// Months a statement period covers, for an account whose statements list no transaction: a
// period that starts on a month's last day starts with the next month, one that ends on a
// month's first day ends with the previous month.
void add_period_months(const Statement& s, std::set<YearMonth>& covered) {
    YearMonth start{s.period_start.year, s.period_start.month};
    YearMonth end{s.period_end.year, s.period_end.month};
    // A one-day statement keeps its month. Without this guard, one dated 31 January would start in
    // February and end in January, and the loop below would add nothing.
    const bool same_day = s.period_start == s.period_end;
    if (!same_day && s.period_start == last_day_of_month(start.first, start.second))
        start = start.second == 12 ? YearMonth{start.first + 1, 1}
                                   : YearMonth{start.first, start.second + 1};
    if (!same_day && s.period_end.day == 1)
        end = end.second == 1 ? YearMonth{end.first - 1, 12} : YearMonth{end.first, end.second - 1};
    // From 31 January to 1 March only February is added. When the shifts put the start after the
    // end, as for 31 January to 1 February, no month is added.
    for (YearMonth ym = start; ym <= end;
         ym = ym.second == 12 ? YearMonth{ym.first + 1, 1} : YearMonth{ym.first, ym.second + 1})
        covered.insert(ym);
}

// The statements that share one bank and number label. The pointers refer to the caller's vector.
struct Account {
    std::string bank;
    std::string number;
    std::vector<const Statement*> statements;
};

// Groups the statements by bank and number, in order of first appearance. missing_months and
// missing_month_flow both use it, so the labels in a missing-month entry can be matched to an
// account again later.
std::vector<Account> accounts_of(const std::vector<Statement>& statements) {
    std::vector<Account> accounts;
    std::map<std::pair<std::string, std::string>, size_t> index;
    for (const Statement& s : statements) {
        // Statements without a bank or a number fall under fixed labels, so those lacking both
        // form one account. The masked number is preferred to the full one.
        std::string bank = present(s.bank_name) ? *s.bank_name : "Unknown Bank";
        std::string number = present(s.account_number_masked) ? *s.account_number_masked
                             : present(s.account_number)      ? *s.account_number
                                                              : "Unknown Account";
        auto [it, inserted] = index.try_emplace({bank, number}, accounts.size());
        // The index holds its own copies of the two texts, so they can be moved out here.
        if (inserted) accounts.push_back({std::move(bank), std::move(number), {}});
        accounts[it->second].statements.push_back(&s);
    }
    return accounts;
}

// Writes one debug record per account. `covered` must not be empty, because its first and last
// months are read directly.
void trace_account(const Account& a, const std::set<YearMonth>& covered) {
    std::string record = fmt::format(
        "[{}] missing-detect (txn-based): {} / {} \u2014 {} stmts, txn range {}\u2013{}\n",
        debug_log_timestamp(), a.bank, a.number, a.statements.size(), covered.begin()->first,
        covered.rbegin()->first);
    // Sorts a copy, so the account's own order stays as it was.
    std::vector<const Statement*> by_start = a.statements;
    std::stable_sort(by_start.begin(), by_start.end(), [](const Statement* x, const Statement* y) {
        return x->period_start < y->period_start;
    });
    for (const Statement* s : by_start) {
        std::set<YearMonth> months;
        for (const Transaction& t : s->transactions)
            months.insert({t.date.year, t.date.month});
        record += fmt::format("  [{}\u2192{}] txn months: {}\n", s->period_start.to_string(),
                              s->period_end.to_string(), months_text(months));
    }
    record += "  covered: " + months_text(covered) + "\n";
    append_debug_log(record);
}

std::vector<MissingMonthEntry> missing_months(const std::vector<Statement>& statements) {
    std::vector<MissingMonthEntry> out;
    for (const Account& a : accounts_of(statements)) {
        // Transactions of the account's statements are pooled first. The statement periods count
        // only when there is no transaction at all, so a statement without any adds no month to an
        // account that has some elsewhere.
        std::set<YearMonth> covered;
        for (const Statement* s : a.statements)
            for (const Transaction& t : s->transactions)
                covered.insert({t.date.year, t.date.month});
        if (covered.empty())
            for (const Statement* s : a.statements)
                add_period_months(*s, covered);
        // With no month known there is no range of years to search, and reading the first element
        // of an empty set would be undefined.
        if (covered.empty()) continue;
        trace_account(a, covered);

        std::set<YearMonth> missing;
        // Whole calendar years are searched, from the first covered year to the last. Activity
        // from March 2023 to February 2024 therefore lists January and February 2023 and March to
        // December 2024.
        for (int y = covered.begin()->first; y <= covered.rbegin()->first; ++y)
            for (int m = 1; m <= 12; ++m)
                if (!covered.count({y, m})) missing.insert({y, m});
        for (const auto& [y, m] : missing)
            out.push_back({a.number, a.bank, y, m});
        append_debug_log("  missing: " + months_text(missing) + "\n");
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const MissingMonthEntry& x, const MissingMonthEntry& y) {
                         return std::tie(x.bank_name, x.account_number, x.year, x.month) <
                                std::tie(y.bank_name, y.account_number, y.year, y.month);
                     });
    return out;
}

}  // namespace

// Folds a name to lower-case ASCII letters and digits with single blanks: "José García-López"
// gives "jose garcia lopez". Grouping and comparison of names both rest on this form.
std::string normalise_name(std::string_view name) {
    // Decomposition turns "é" into "e" and a separate accent, so the base letter survives when
    // non-ASCII bytes are dropped. Pure ASCII needs no such step.
    std::string folded = is_ascii(name) ? std::string(name) : text::nfkd(name);
    std::string out;
    out.reserve(folded.size());
    bool pending_blank = false;
    for (char raw : folded) {
        const auto c = static_cast<unsigned char>(raw);
        // Skipped without marking a blank, otherwise an accent would split its word in two.
        if (c >= 0x80) continue;  // accents and anything without an ASCII form
        char l = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        const bool keep = (l >= 'a' && l <= 'z') || (l >= '0' && l <= '9');
        if (!keep) {
            pending_blank = true;
            continue;
        }
        // The blank is written only once another kept character follows, so there are none at the
        // start or end and a run of signs yields just one.
        if (pending_blank && !out.empty()) out += ' ';
        pending_blank = false;
        out += l;
    }
    return out;
}

// Drops leading words of up to two characters and then one given name: "Anna van der Berg" gives
// "van der berg", and "J P Smith" or "Smith" alone gives "smith". Where no surname can be told
// apart, the whole folded name is returned.
std::string extract_surname(std::string_view name) {
    const std::string normalised = normalise_name(name);
    const std::vector<std::string> words = split_words(normalised);
    if (words.empty()) return "";
    // Leading initials, then one given name.
    size_t given = 0;
    for (const std::string& w : words) {
        if (w.size() <= 2) {
            ++given;
            continue;
        }
        // A first long word that contains a digit is not taken for a given name, so it stays in
        // the surname.
        if (is_lower_letters(w)) ++given;
        break;
    }
    // Something is left after the given name. Otherwise every word was counted, as in "j smith",
    // where "smith" took the given name's place and is recovered below.
    if (given < words.size()) return join_words(words, given);
    const std::string& last = words.back();
    const bool initials_before = std::all_of(words.begin(), words.end() - 1,
                                             [](const std::string& w) { return w.size() <= 2; });
    if (last.size() >= 2 && is_lower_letters(last) && initials_before) return last;
    return normalised;
}

// The first character of the folded name, which may be a digit; none when folding leaves nothing.
std::optional<char> extract_initial(std::string_view name) {
    const std::string normalised = normalise_name(name);
    if (normalised.empty()) return std::nullopt;
    return normalised.front();
}

// Shared pairs divided by distinct pairs over both texts, from 0 to 1. "smith" and "smyth" share
// "sm" and "th" out of 4 + 4 - 2 = 6, so they give 0.33.
double surname_similarity(std::string_view a, std::string_view b) {
    const std::set<std::string> x = bigrams(a), y = bigrams(b);
    size_t common = 0;
    for (const std::string& g : x)
        common += y.count(g);
    const size_t all = x.size() + y.size() - common;
    return all == 0 ? 0.0 : static_cast<double>(common) / static_cast<double>(all);
}

// Takes the most frequent holder spelling as the full name, the first met on a tie, and keeps the
// other spellings as variants. Spellings are counted as written, without folding.
CaseIdentity build_case_identity(const std::vector<Statement>& statements) {
    std::vector<std::pair<std::string, int>> holders;
    std::vector<std::string> masked;
    for (const Statement& s : statements) {
        if (present(s.account_holder)) {
            auto it = std::find_if(holders.begin(), holders.end(),
                                   [&](const auto& h) { return h.first == *s.account_holder; });
            if (it == holders.end())
                holders.emplace_back(*s.account_holder, 1);
            else
                ++it->second;
        }
        if (present(s.account_number_masked) &&
            std::find(masked.begin(), masked.end(), *s.account_number_masked) == masked.end())
            masked.push_back(*s.account_number_masked);
    }
    CaseIdentity identity;
    // With no holder named, the identity stays empty, the masked numbers included. An empty
    // surname makes classify_counterparty return its default result, so no counterparty is
    // reported.
    if (holders.empty()) return identity;
    size_t best = 0;
    for (size_t i = 1; i < holders.size(); ++i)
        if (holders[i].second > holders[best].second) best = i;
    identity.full_name = holders[best].first;
    identity.surname = extract_surname(identity.full_name);
    for (size_t i = 0; i < holders.size(); ++i)
        if (i != best) identity.name_variants.push_back(holders[i].first);
    identity.uploaded_account_numbers = std::move(masked);
    return identity;
}

// Compares surnames first, then uses the initial or the whole name to tell the holder from a
// relative. Any early return gives the default Classification.
Classification classify_counterparty(std::string_view counterparty_name,
                                     const CaseIdentity& identity, double similarity_threshold) {
    if (counterparty_name.empty() || identity.surname.empty()) return {};
    const std::string cp_name = normalise_name(counterparty_name);
    const std::string cp_surname = extract_surname(counterparty_name);
    const std::optional<char> cp_initial = extract_initial(counterparty_name);
    // Folded again here, because a caller may supply an identity whose surname was not normalised.
    const std::string id_surname = normalise_name(identity.surname);
    const std::optional<char> id_initial = extract_initial(identity.full_name);
    // A name with nothing left after folding (another script, only signs) matches nobody;
    // compared as empty texts it would match every other such name.
    if (cp_surname.empty() || id_surname.empty()) return {};

    double s = surname_similarity(cp_surname, id_surname);
    // Other spellings of the holder are tried only when the main surname falls short, and the best
    // similarity is kept. Only the surname comes from a variant; the initial and whole name below
    // are still those of the main spelling.
    if (s < similarity_threshold)
        for (const std::string& variant : identity.name_variants) {
            const std::string v = extract_surname(variant);
            if (!v.empty()) s = std::max(s, surname_similarity(cp_surname, v));
        }
    if (s < similarity_threshold) return {};

    // Similarity 0.6 gives 0.7 + 0.25 * 0.6 = 0.85; from 0.8 upwards the ceiling of 0.9 holds.
    if (cp_initial && id_initial && *cp_initial == *id_initial)
        return {CounterpartyPattern::OwnAccount, kOwnAccountByInitial.at(s)};
    // Reached when the initials differ, as a title causes: "Mr John Smith" starts with "m" but
    // contains "john smith". Containment counts in both directions, so a bare "Smith" matches here
    // too.
    const std::string id_name = normalise_name(identity.full_name);
    if (!id_name.empty() &&
        (cp_name.find(id_name) != std::string::npos || id_name.find(cp_name) != std::string::npos))
        return {CounterpartyPattern::OwnAccount, kOwnAccountByFullName};
    return {CounterpartyPattern::FamilyTransfer, kFamilyBySurname.at(s)};
}

// Compares only the number of words: "Anna Smith" beside "John Smith" has two each, while "Anna
// Maria Smith" has three and gives "possible relative".
std::string guess_relationship(std::string_view counterparty_name, const CaseIdentity& identity) {
    const size_t a = split_words(normalise_name(counterparty_name)).size();
    const size_t b = split_words(normalise_name(identity.full_name)).size();
    return a == b ? "possible sibling or spouse" : "possible relative";
}

// An identity passed in takes precedence over one built from the statements. Transactions with
// neither an IBAN nor a name are left out of the counterparty search but still count for the
// months.
MissingStatementResult detect_missing_statements(const std::vector<Statement>& statements,
                                                 const std::optional<CaseIdentity>& given,
                                                 const DetectionThresholds& thresholds) {
    const CaseIdentity identity = given ? *given : build_case_identity(statements);

    // Both number fields are tried, and only values shaped like an IBAN are kept, since they are
    // compared with counterparty IBANs.
    std::unordered_set<std::string> uploaded;
    for (const Statement& s : statements)
        for (const auto* number : {&s.account_number, &s.account_number_masked})
            if (present(*number))
                if (std::string c = account_identity(**number); is_iban_shaped(c))
                    uploaded.insert(std::move(c));

    // One counterparty account, however its IBAN was spaced or cased on each statement.
    Grouper by_iban, by_name;
    for (const Statement& s : statements)
        for (const Transaction& t : s.transactions) {
            // Each transaction joins one group at most, the IBAN taking precedence, so no amount
            // is counted in two groups.
            if (present(t.counterparty_iban))
                by_iban.add(account_identity(*t.counterparty_iban), &t);
            else if (present(t.counterparty_name))
                by_name.add(normalise_name(*t.counterparty_name), &t);
        }

    MissingStatementResult result;
    for (const Group& g : by_iban.groups()) {
        // Statements for this account are already present, so it is not missing.
        if (uploaded.count(g.key)) continue;
        const std::string name = most_frequent(g.txns);
        if (name.empty()) continue;
        const Classification c = classify_counterparty(name, identity);
        const Totals t = totals_of(g.txns);
        // The entry shows the IBAN as the first transaction wrote it; the group key serves only
        // for comparison.
        const std::string& iban = *g.txns.front()->counterparty_iban;
        if (c.pattern == CounterpartyPattern::OwnAccount &&
            c.confidence >= thresholds.own_account_min_confidence)
            result.missing_accounts.push_back(
                missing_account(iban, name, c.confidence, t,
                                c.confidence >= thresholds.own_account_high_confidence));
        else if (c.pattern == CounterpartyPattern::FamilyTransfer &&
                 c.confidence >= thresholds.family_transfer_min_confidence)
            result.family_transfers.push_back(
                family_transfer(iban, name, identity, c.confidence, t));
    }

    for (const Group& g : by_name.groups()) {
        const std::string name = most_frequent(g.txns);
        const Classification c = classify_counterparty(name, identity);
        // The missing IBAN lowers the certainty: 0.9 becomes 0.765. This lower value must pass the
        // minimum as well, and it is the one reported and used for severity.
        const double confidence = c.confidence * kNameOnlyFactor;
        const Totals t = totals_of(g.txns);
        if (c.pattern == CounterpartyPattern::OwnAccount &&
            c.confidence >= thresholds.own_account_min_confidence) {
            if (confidence < thresholds.own_account_min_confidence) continue;
            // An entry with the same folded name can only come from the IBAN groups, since name
            // groups have distinct keys. The name-only group is then dropped, and its amounts are
            // not added to that entry.
            const bool known = std::any_of(
                result.missing_accounts.begin(), result.missing_accounts.end(), [&](const auto& e) {
                    return e.account_holder_name && normalise_name(*e.account_holder_name) == g.key;
                });
            if (!known)
                result.missing_accounts.push_back(
                    missing_account(std::nullopt, name, confidence, t,
                                    confidence >= thresholds.own_account_high_confidence));
        } else if (c.pattern == CounterpartyPattern::FamilyTransfer &&
                   c.confidence >= thresholds.family_transfer_min_confidence) {
            if (confidence < thresholds.family_transfer_min_confidence) continue;
            // The same check against relatives; their names are folded because the entries keep
            // them as written.
            const bool known = std::any_of(
                result.family_transfers.begin(), result.family_transfers.end(),
                [&](const auto& e) { return normalise_name(e.counterparty_name) == g.key; });
            if (!known)
                result.family_transfers.push_back(
                    family_transfer(std::nullopt, name, identity, confidence, t));
        }
    }

    // "HIGH" entries come first, then the larger turnover in both directions. The stable sort
    // leaves equal entries in the order found, those with an IBAN before those without.
    std::stable_sort(result.missing_accounts.begin(), result.missing_accounts.end(),
                     [](const MissingAccountEntry& a, const MissingAccountEntry& b) {
                         const bool ha = a.severity == "HIGH", hb = b.severity == "HIGH";
                         if (ha != hb) return ha;
                         return a.total_received + a.total_sent > b.total_received + b.total_sent;
                     });
    std::stable_sort(result.family_transfers.begin(), result.family_transfers.end(),
                     [](const FamilyTransferEntry& a, const FamilyTransferEntry& b) {
                         return a.total_transferred > b.total_transferred;
                     });
    // Flows are summed gross, so money going both ways with one counterparty does not cancel out.
    for (const auto& e : result.missing_accounts)
        result.total_missing_flow += e.total_received + e.total_sent;
    for (const auto& e : result.family_transfers)
        result.total_family_flow += e.total_transferred;

    result.missing_months = missing_months(statements);
    return result;
}

// Adds up how far the balance moved across each gap that holds a listed month. A close of 100 in
// January and an opening of 250 in April add 150 once, though February and March are both listed.
Decimal missing_month_flow(const std::vector<Statement>& statements,
                           const std::vector<MissingMonthEntry>& missing) {
    Decimal total;
    for (const Account& a : accounts_of(statements)) {
        std::vector<const Statement*> by_start = a.statements;
        std::stable_sort(by_start.begin(), by_start.end(),
                         [](const Statement* x, const Statement* y) {
                             return x->period_start < y->period_start;
                         });
        // Only neighbours by start date are compared, so an account with a single statement adds
        // nothing.
        for (size_t i = 1; i < by_start.size(); ++i) {
            const YearMonth after{by_start[i - 1]->period_end.year,
                                  by_start[i - 1]->period_end.month};
            const YearMonth before{by_start[i]->period_start.year, by_start[i]->period_start.month};
            // One balance change per gap, however many of its months are listed.
            const bool listed = std::any_of(missing.begin(), missing.end(), [&](const auto& m) {
                const YearMonth ym{m.year, m.month};
                // Both limits are strict: the month in which one statement ends and the month in
                // which the next begins are not part of the gap.
                return m.bank_name == a.bank && m.account_number == a.number && ym > after &&
                       ym < before;
            });
            if (listed)
                total += (by_start[i]->opening_balance - by_start[i - 1]->closing_balance).abs();
        }
    }
    return total;
}

namespace {

// One account however each side spelled it; a text that names no account only matches itself.
bool same_iban(const std::string& a, const std::string& b) {
    const std::string x = account_identity(a), y = account_identity(b);
    return x.empty() || y.empty() ? a == b : x == y;
}

}  // namespace

// Records the user's decision on the first entry that matches by IBAN or by name, in list order,
// and returns false when none does. Names must match exactly as written, without folding.
bool mark_family_transfer(MissingStatementResult& result, const std::optional<std::string>& iban,
                          const std::optional<std::string>& counterparty_name, bool validated) {
    for (FamilyTransferEntry& e : result.family_transfers) {
        const bool by_iban = present(iban) && e.iban && same_iban(*e.iban, *iban);
        const bool by_name =
            present(counterparty_name) && e.counterparty_name == *counterparty_name;
        if (!by_iban && !by_name) continue;
        // The two flags are set together and stay opposite, so a later call can reverse an earlier
        // decision.
        e.user_validated = validated;
        e.user_dismissed = !validated;
        return true;
    }
    return false;
}

}  // namespace kestrova::forensics
