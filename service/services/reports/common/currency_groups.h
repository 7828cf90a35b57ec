#pragma once
// The currencies of a set of statements. A total is only ever a sum of one currency, so a
// figure over statements of several currencies is refused or given once per currency.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/statement_records.h"

namespace kestrova::reports {

// The group of statements whose currency nothing names.
inline constexpr std::string_view kNoCurrencyNamed = "No currency named";

struct CurrencyGroup {
    std::string code;  // "EUR" for "€"; an unknown symbol upper-cased
    std::vector<const Statement*> statements;
};

// The statements by currency, in the order the currencies first appear. Statements that name
// no currency form one group of their own: they never take another statement's currency.
std::vector<CurrencyGroup> currency_groups(const std::vector<Statement>& statements);

// The refusal for statements of more than one currency, naming them, or nothing for one.
// `remedy` completes the sentence ("export each currency on its own").
std::optional<std::string> mixed_currency_refusal(const std::vector<Statement>& statements,
                                                  std::string_view remedy);

// Throws std::invalid_argument with the export refusal when the statements are in more
// than one currency.
void require_one_currency(const std::vector<Statement>& statements);

}  // namespace kestrova::reports
