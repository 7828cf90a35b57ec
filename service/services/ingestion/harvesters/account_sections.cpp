#include "services/ingestion/harvesters/account_sections.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/money_format.h"
#include "core/regex.h"
#include "core/text.h"
#include "services/ingestion/normaliser/amounts.h"

namespace kestrova::ingestion {
namespace {

// An account's heading (its name, number and product, a row each) stands just above its
// summary: a few rows at most, none of them printing a figure.
constexpr size_t kMaxHeadingLines = 8;

// A row that names an account: an account number after its label, or an account's kind.
bool names_account(std::string_view line) {
    static const Regex named(
        R"(\b(?:account|acct)\b\.?\s*(?:number|no\.?|nr\.?|#)?\s*[:—–\-]?\s*[xX*•.\-\s]*\d{3,})"
        R"(|\b(?:checking|chequing|cheque|savings?|current\s+account|deposit\s+account|money\s+market|share\s+draft|business\s+account)\b)",
        Regex::kIgnoreCase);
    return named.contains(line);
}

// The money figures a row prints (two decimals; never a dotted date's parts).
std::vector<Decimal> figures_of(std::string_view line) {
    static const Regex money(
        R"((?<![\d.,/\-])(?:\d{1,3}(?:[,.']\d{3})+|\d+)[.,]\d{2}(?![\d.,/\-]))");
    std::vector<Decimal> out;
    for (const auto& m : money.find_all(line))
        if (auto v = normaliser::try_parse_amount(m.str())) out.push_back(v->abs());
    return out;
}

// The first row of the account whose summary's opening balance stands on row `opening`: the
// earliest row naming an account among the rows just above it on its page, none of them at or
// before row `after` (the previous account's last summary row, when there is one) or printing a
// figure.
constexpr size_t kNoRowBefore = static_cast<size_t>(-1);

size_t heading_of(const std::vector<PlacedLine>& lines, size_t opening, size_t after) {
    size_t start = opening;
    for (size_t k = 1; k <= kMaxHeadingLines && opening >= k; ++k) {
        const size_t i = opening - k;
        if ((after != kNoRowBefore && i <= after) || lines[i].page != lines[opening].page) break;
        if (!figures_of(lines[i].text).empty()) break;
        if (names_account(lines[i].text)) start = i;
    }
    return start;
}

// The accounts of `pairs`, each pair given the index of the account it chains into.
std::vector<size_t> account_of_pairs(const std::vector<AccountSummary>& pairs,
                                     std::vector<AccountSummary>& accounts) {
    std::vector<size_t> of(pairs.size(), 0);
    for (size_t p = 0; p < pairs.size(); ++p) {
        size_t found = accounts.size();
        for (size_t q = 0; q < p && found == accounts.size(); ++q)
            if (same_account(pairs[p], pairs[q])) found = of[q];
        if (found == accounts.size()) accounts.push_back(pairs[p]);
        of[p] = found;
    }
    return of;
}

// The rows before the first account's heading that print a figure or name a balance: an
// overview of the accounts (each one's balances, their sum, the overview's column heads) or a
// portfolio's totals, never a figure of the first account's own part.
std::vector<pdf::TextRegion::Band> front_matter_figures(const std::vector<PlacedLine>& lines,
                                                        size_t heading) {
    std::vector<pdf::TextRegion::Band> out;
    for (size_t i = 0; i < heading && i < lines.size(); ++i) {
        const std::string& t = lines[i].text;
        if (figures_of(t).empty() && !balance_label_of(t)) continue;
        out.push_back({lines[i].page, lines[i].box.y0, lines[i].box.y1});
    }
    return out;
}

std::string balances_text(const AccountSummary& a) {
    return fmt::format("an account whose balance runs from {} to {}", grouped(a.opening),
                       grouped(a.closing));
}

}  // namespace

std::vector<PlacedLine> placed_lines(StatementText& doc) {
    std::vector<PlacedLine> out;
    for (int i = 0; i < doc.page_count(); ++i)
        for (const pdf::TextLine& line : doc.lines(i)) {
            if (!line.words.empty() && !line.words.front().upright) continue;
            out.push_back(PlacedLine{i, line.box, layout_row_text(line)});
        }
    return out;
}

namespace {

// The first account's part told apart by the accounts' summaries.
std::optional<FirstAccount> by_summaries(const std::vector<PlacedLine>& lines) {
    std::vector<std::string> texts;
    texts.reserve(lines.size());
    for (const PlacedLine& l : lines)
        texts.push_back(l.text);
    const std::vector<AccountSummary> pairs = summary_pairs(texts);
    std::vector<AccountSummary> accounts;
    const std::vector<size_t> of = account_of_pairs(pairs, accounts);
    if (accounts.size() < 2) return std::nullopt;

    // The second account's first summary, and the last of the first account's before it.
    const auto second = std::find_if(of.begin(), of.end(), [](size_t a) { return a != 0; });
    const size_t second_pair = static_cast<size_t>(second - of.begin());
    // The first account's part is one run: none of its summaries after another account's.
    if (std::find(second, of.end(), size_t{0}) != of.end()) return std::nullopt;
    const size_t start =
        heading_of(lines, pairs[second_pair].opening_line, pairs[second_pair - 1].closing_line);

    FirstAccount first;
    first.account = accounts.front();
    first.left_out.assign(accounts.begin() + 1, accounts.end());
    first.region.end_page = lines[start].page;
    first.region.end_y = lines[start].box.y0;
    const size_t heading = heading_of(lines, pairs.front().opening_line, kNoRowBefore);
    first.region.dropped = front_matter_figures(lines, heading);
    return first;
}

// The account number a row heads a table with: an account's kind or label and a number of six
// digits or more, no figure, and the table's column heads (a date and an amount column) on the
// next row of its page. Empty for any other row.
std::string heading_number(const std::vector<PlacedLine>& lines, size_t i) {
    static const Regex number(R"((?<![\d.,])\d[\d\- ]{4,}\d(?![\d.,]))");
    static const Regex date(R"(\b(?:\d{4}-\d{1,2}-\d{1,2}|\d{1,2}-\d{1,2}-\d{4})\b)");
    static const Regex heads(
        R"(^(?=.*\bdate\b)(?=.*\b(?:balance|amount|debits?|credits?|deposits?|withdrawals?|paid)\b))",
        Regex::kIgnoreCase);
    const std::string& t = lines[i].text;
    if (!names_account(t) || !figures_of(t).empty()) return {};
    const auto m = number.search(t);
    // A period's dates are no account number.
    if (!m || date.contains(m->view())) return {};
    std::string digits;
    for (char c : m->view())
        if (c >= '0' && c <= '9') digits.push_back(c);
    if (digits.size() < 6) return {};
    const bool heads_below = i + 1 < lines.size() && lines[i + 1].page == lines[i].page &&
                             heads.contains(lines[i + 1].text);
    return heads_below ? digits : std::string();
}

// The first account's part told apart by the headings of the accounts' tables ("Current
// account 817-890692-838", again "(continued)" on later pages, then "Savings account
// 817-890692-001"): every heading of the first account's number stands before the first of
// another's.
std::optional<FirstAccount> by_headings(const std::vector<PlacedLine>& lines) {
    std::vector<std::pair<size_t, std::string>> headings;
    for (size_t i = 0; i < lines.size(); ++i)
        if (std::string n = heading_number(lines, i); !n.empty()) headings.emplace_back(i, n);
    if (headings.empty()) return std::nullopt;
    const std::string& own = headings.front().second;
    const auto second = std::find_if(headings.begin(), headings.end(),
                                     [&](const auto& h) { return h.second != own; });
    if (second == headings.end()) return std::nullopt;
    if (std::any_of(second, headings.end(), [&](const auto& h) { return h.second == own; }))
        return std::nullopt;
    FirstAccount first;
    first.by_headings = true;
    first.account.account_ending = own.substr(own.size() - 4);
    std::vector<std::string> named = {own};
    for (auto h = second; h != headings.end(); ++h) {
        if (std::find(named.begin(), named.end(), h->second) != named.end()) continue;
        named.push_back(h->second);
        AccountSummary other;
        other.account_ending = h->second.substr(h->second.size() - 4);
        first.left_out.push_back(std::move(other));
    }
    const PlacedLine& cut = lines[second->first];
    first.region.end_page = cut.page;
    first.region.end_y = cut.box.y0;
    first.region.dropped = front_matter_figures(lines, headings.front().first);
    return first;
}

}  // namespace

std::optional<FirstAccount> first_account(const std::vector<PlacedLine>& lines) {
    if (auto first = by_summaries(lines)) return first;
    return by_headings(lines);
}

std::string left_out_notice(const FirstAccount& first) {
    std::vector<std::string> names;
    for (const AccountSummary& a : first.left_out) {
        const auto& ending = a.account_ending;
        const bool own_number =
            ending && ending != first.account.account_ending &&
            std::count_if(first.left_out.begin(), first.left_out.end(),
                          [&](const AccountSummary& b) { return b.account_ending == ending; }) == 1;
        if (own_number)
            names.push_back("account \u2026" + *ending);
        else
            names.push_back(first.by_headings ? "another account" : balances_text(a));
    }
    if (names.size() == 1)
        return "This file also holds " + names.front() +
               "; it was left out: import it on its own or map it.";
    const std::string last = names.back();
    names.pop_back();
    return "This file also holds " + text::join(names, ", ") + " and " + last +
           "; they were left out: import them on their own or map them.";
}

}  // namespace kestrova::ingestion
