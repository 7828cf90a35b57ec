/*
 * Sorts statements into groups by the currency they print, and refuses a report that would add
 * different currencies together. Symbols and codes are first brought to one spelling, then
 * grouped, and the refusal counts the groups. require_one_currency turns that refusal into an
 * exception, while mixed_currency_refusal only returns the text.
 */
#include "services/reports/common/currency_groups.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "core/text.h"

namespace kestrova::reports {
namespace {

// The symbols statements print, by the code the interface shows for them.
constexpr std::pair<std::string_view, std::string_view> kCodeOfSymbol[] = {
    {"€", "EUR"},  {"£", "GBP"},   {"$", "USD"},  {"US$", "USD"}, {"¥", "JPY"},
    {"Fr", "CHF"}, {"Fr.", "CHF"}, {"kr", "SEK"}, {"zł", "PLN"},
};

std::string code_of(const std::string& symbol) {
    for (const auto& [sym, code] : kCodeOfSymbol)
        if (sym == symbol) return std::string(code);
    // A printed code passes through here too: "eur" becomes "EUR" and so joins the group of "€".
    return text::to_upper(symbol);
}

}  // namespace

// The groups point into `statements`, so that vector must outlive them and must not be resized
// meanwhile.
std::vector<CurrencyGroup> currency_groups(const std::vector<Statement>& statements) {
    std::vector<CurrencyGroup> groups;
    std::vector<const Statement*> unnamed;
    for (const Statement& s : statements) {
        const std::string symbol = text::strip(s.currency_symbol.value_or(""));
        if (symbol.empty()) {
            unnamed.push_back(&s);
            continue;
        }
        const std::string code = code_of(symbol);
        auto it = std::find_if(groups.begin(), groups.end(),
                               [&](const CurrencyGroup& g) { return g.code == code; });
        if (it == groups.end())
            groups.push_back({code, {&s}});
        else
            it->statements.push_back(&s);
    }
    if (unnamed.empty()) return groups;
    // Added last, wherever its statements stood. It counts as a group, so one "€" statement beside
    // one without a symbol gives two groups and is refused.
    groups.push_back({std::string(kNoCurrencyNamed), std::move(unnamed)});
    return groups;
}

std::optional<std::string> mixed_currency_refusal(const std::vector<Statement>& statements,
                                                  std::string_view remedy) {
    const auto groups = currency_groups(statements);
    if (groups.size() < 2) return std::nullopt;
    std::string codes;
    for (const auto& g : groups)
        codes += (codes.empty() ? "" : ", ") + g.code;
    return "The statements are in more than one currency (" + codes +
           "); a report totals one currency: " + std::string(remedy) + ".";
}

void require_one_currency(const std::vector<Statement>& statements) {
    if (auto refusal = mixed_currency_refusal(statements, "export each currency on its own"))
        throw std::invalid_argument(*refusal);
}

}  // namespace kestrova::reports
