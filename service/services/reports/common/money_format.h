#pragma once
// Money and number text for reports. Amounts are exact decimals rounded half-even to two
// places at display time only; thousands are grouped with commas.
#include <string>
#include <string_view>

#include "core/decimal.h"

namespace kestrova::reports {

enum class MoneyStyle {
    SignFirst,      // "-EUR 1,234.56": sign, currency, blank, magnitude (workbooks, narratives)
    CurrencyFirst,  // "EUR -1,234.56": currency, blank, signed value (forensic/advisor PDFs)
    SymbolFirst,    // "€ -1,234.50": symbol, blank, signed value (expenses, symbol in front)
    SymbolLast,     // "-1,234.50 €": signed value, blank, symbol (expenses, symbol behind)
};

// "1,234.56" (two places, half-even) with a leading "-" for a negative value; a value that
// rounds to zero is written without a sign.
std::string grouped(const Decimal& value, int places = 2);

// The amount in one of the four report styles; `currency` is a code ("EUR") or a symbol ("€").
std::string format_money(const Decimal& amount, MoneyStyle style, std::string_view currency);

// For values that arrive as text: a number is formatted as above, anything else is returned
// unchanged (the forensic and advisor editions show such a value as it came).
std::string format_money_text(std::string_view value, MoneyStyle style, std::string_view currency);

// A ratio shown with a fixed number of places ("12.5"), rounded as printf rounds the binary
// value; used only where a percentage or ratio is computed in floating point.
std::string fixed(double value, int places);

}  // namespace kestrova::reports
