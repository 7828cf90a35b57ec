// Word tests and the number reader shared by the column-first engine: column detection, row
// extraction and the column-first sign solver all read amounts the same way.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/decimal.h"
#include "services/ingestion/normaliser/amounts.h"

namespace kestrova::ingestion {

// The engine's number reader (see amounts.h).
using normaliser::read_column_amount;

// Whether the text is empty or blanks only, as text::strip reads blanks.
bool is_blank_text(std::string_view text);

// An amount with exactly two decimals and optional thousands groups, e.g. "1.234,56", "9.99",
// "-12,50", "€ 3,00"; never a date.
bool is_monetary_word(std::string_view text);

// A date as the normaliser's date reader reads it ("02-01-2025", "02/01", "2 okt", "12th Feb",
// "03 avr. 25"); with `strict` the whole text must be the date, otherwise it need only start
// with one. A dotted day and month ("02.10", "9.99") is no date word: see date_spans.
bool is_date_word(std::string_view text, bool strict = false);

// Text holding one of the words a page header or footer prints (Balance, Total, Page, ...).
bool looks_like_header_line(std::string_view text);

// A line that totals the rows above it: it starts with "Total", "Totals", "Subtotal" (or their
// kin), as "Total deposits", "Totals $1,523.13 $1,000.00", "Total for this period" do, or
// counts them first ("8 item(s) totaling $354,396.39").
bool is_total_line(std::string_view text);
// A total line, or a line that restates a balance: a balance brought or carried forward, an
// opening, closing or ending balance. Its figures are no row and no column amount.
bool is_total_or_balance_line(std::string_view text);

// The heading of a table of daily balances ("Daily ending balance", "Daily Closing Balance
// Summary"): dates and balances, no transactions, until a table naming its descriptions.
bool is_daily_balance_heading(std::string_view text);
// A line of dates and balances only, one pair or several ("02-01 2.01 03-15 3.50").
bool is_date_balance_pairs(std::string_view text);
// A column header that names the descriptions ("Date Description Amount").
bool names_description_column(std::string_view text);

// A line that opens an account's balances ("Beginning balance", "Opening balance 2,500.00",
// "Balance brought forward"): what follows is that account's statement.
bool opens_balances(std::string_view text);

// A line printed without a date under a row that already has its amount, its own description
// (`before`, the words before its figure) first: the next row of the same day, as statements
// that print a day's date on its first row only show them. Not a labelled figure ("Fees on
// account: 23.00") and not a figure with more words after it (`after`: "timed 9.52 14 Feb").
bool is_row_of_the_day_above(std::string_view before, std::string_view after);

// "credit" or "debit" for a section heading such as "Deposits" or "ΧΡΕΩΣΕΙΣ"; nothing otherwise.
std::optional<std::string> section_kind(std::string_view text);

}  // namespace kestrova::ingestion
