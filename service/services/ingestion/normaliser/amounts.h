#pragma once
// Every reader of a printed amount that ingestion uses. Each reader keeps its own rule, since
// each caller relies on its own: the normaliser's reader takes any convention and any sign,
// the header figures read magnitudes only, the column engine reads its words, the OCR headers
// read the comma as the decimal mark.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/decimal.h"

namespace kestrova::normaliser {

// A date or amount that cannot be read; the message is the user-facing reason.
class ValueError : public std::invalid_argument {
  public:
    using std::invalid_argument::invalid_argument;
};

// How the readers quote a text in their messages: as Python's repr() does.
std::string quote_for_message(std::string_view s);

// 0.00: the start of every sum of money, with the two places that make it print as "0.00".
Decimal zero_cents();

// Reads a printed amount: a sign at either end, currency signs, thousands and decimal
// separators in either convention ("1.234,56", "-1,234.56", "12,50-", "1'427.25"). Parentheses make
// it negative ("(412.16)"), as does a debit mark directly after it ("DR", or the German "S" for
// Soll); a credit mark ("CR", "H" for Haben) keeps it positive. The decimal keeps its printed
// places. Throws ValueError "Empty amount string", "Ambiguous amount (multiple dots): '...'"
// or "Cannot parse amount: '...'". Bank profiles' separator settings are not consulted.
Decimal parse_amount(std::string_view value);
// The same, with no amount for a text that is none.
std::optional<Decimal> try_parse_amount(std::string_view value);

// A card statement's printed amount in the sense of what the holder owes, read by parse_amount:
// a purchase adds to what is owed, a payment, credit or refund printed "(412.16)", "-412.16" or
// "412.16 CR" takes from it, and a credit or debit mark is the card's ("CR" takes from what is
// owed, "DR" adds to it). None for a text that is no amount.
std::optional<Decimal> read_owed_amount(std::string_view value);

// Whether a printed amount carries its own sign: a leading or trailing "-" or "+", parentheses,
// or a debit or credit mark after it ("DR", "CR", "S", "H").
bool prints_sign(std::string_view amount);

// One amount token by the header-figure rule: "1.000,00" and "1,000.00" are 1000.00, "284,120"
// is 284120 (a thousands group), a bare "42" is no amount, "1.234,567" is none, and nothing of
// a thousand million or more. Signs are never read.
std::optional<Decimal> parse_amount_token(std::string_view token);

// What a dot means in a text without a comma, for read_comma_decimal.
enum class LoneDots {
    kDecimalMark,    // "1234.56" is 1234.56 (a scanned header's balance)
    kThousandsMark,  // "1.234" is 1234 (an OCR row's amount the general reader refused)
};
// A figure with the comma as its decimal mark ("1.234,56", "12,50"), blanks at the ends and
// trailing dots ignored; dots before a comma are thousands marks. None when unreadable.
std::optional<Decimal> read_comma_decimal(std::string_view text, LoneDots lone_dots);

// The column engine's reader: any of the usual notations ("1.234,56", "1,234.56", "€ -12,50");
// the later of "." and "," is the decimal mark. A sign printed in parentheses, after the figure
// or as a debit or credit mark reads as parse_amount reads it ("(412.16)" is -412.16, "12,50-"
// is -12.50). Anything unreadable, date-shaped or longer than ten digits reads as 0.00.
Decimal read_column_amount(std::string_view text);

// The cascade edition's sign-solver reader: blanks removed, every "," read as ".", only the last
// "." kept as the decimal point ("1.234" is one and 234 thousandths). A text that does not read
// so goes to parse_amount ("(412.16)" is -412.16, "12,50-" is -12.50); unreadable by both: 0.00.
Decimal read_cascade_amount(std::string_view text);

}  // namespace kestrova::normaliser
