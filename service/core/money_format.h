#pragma once
// Money and number text: the one money formatter of the service (reports, ingestion notices).
// Amounts are exact decimals rounded half-even to two places at display time only, and written
// as the report's language writes them: sign, currency, separators.
#include <string>
#include <string_view>

#include "core/decimal.h"

namespace kestrova {

// "1,234.56" (two places, half-even) with a leading "-" for a negative value; a value that
// rounds to zero is written without a sign.
std::string grouped(const Decimal& value, int places = 2);

// The amount as the report language `lang` writes it, with `currency` a code ("EUR") or a
// symbol ("€", "$"):
//   en          "-$18.00", "-€ 1,234.56", "-EUR 1,234.56" (a blank after all but "$"); with
//               `position` "suffix" (a statement that prints its currency after the amount)
//               "-1,234.56 €", as the interface writes it
//   nl          "€ -18,00", "EUR 1.234,56"
//   de, it, es  "-18,00 €", "1.234,56 €" (es groups from five digits on: "1234,56 €")
//   fr, pt      "-18,00 €", "1 234,56 €" (a non-breaking blank groups; pt from five digits on)
// Any other language is written as English; without a currency only the number is written.
std::string format_money(const Decimal& amount, std::string_view currency,
                         std::string_view lang = "en", std::string_view position = "prefix");

// For values that arrive as text: a number is formatted as above, anything else is returned
// unchanged (the forensic and advisor editions show such a value as it came).
std::string format_money_text(std::string_view value, std::string_view currency,
                              std::string_view lang = "en", std::string_view position = "prefix");

// A ratio shown with a fixed number of places ("12.5"), rounded as printf rounds the binary
// value; used only where a percentage or ratio is computed in floating point.
std::string fixed(double value, int places);

}  // namespace kestrova
