#pragma once
// Turns loose extracted rows (dates and amounts as printed, raw descriptions) into the field
// values of Transaction. Its date reader and the amount readers (amounts.h) are the only ones
// ingestion uses, and its description key is the categoriser's merchant key, so every rule here
// is stable.
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"
#include "models/statement_records.h"
#include "services/ingestion/normaliser/amounts.h"

namespace kestrova::normaliser {

// Date order for the numeric shapes: "DD/MM" (day first) or "MM/DD".
inline constexpr std::string_view kDayFirst = "DD/MM";
inline constexpr std::string_view kMonthFirst = "MM/DD";

// Reads the eight printed date shapes. Year-less shapes take `context_year`, else the current
// year. Throws ValueError "Cannot parse date: '...'" when no shape fits, or the calendar's
// reason ("day is out of range for month") for an impossible date.
Date parse_date(std::string_view value, std::optional<int> context_year = std::nullopt,
                std::string_view date_format = kDayFirst);

// The same, with no date for a text that is none ("Jumbo", "1.81"); other errors still pass.
std::optional<Date> try_parse_date(std::string_view value,
                                   std::optional<int> context_year = std::nullopt,
                                   std::string_view date_format = kDayFirst);

// A date as read, and whether its text printed the year.
struct ReadDate {
    Date date;
    bool year_printed = false;
};
std::optional<ReadDate> try_read_date(std::string_view value,
                                      std::optional<int> context_year = std::nullopt,
                                      std::string_view date_format = kDayFirst);

// The year a printed two-digit year stands for ("24" is 2024, "99" is 1999): the one rule of
// every reader of short years.
int full_year(int two_digit_year);

// The years the text prints: a four-digit year standing alone or in a date, and the two-digit
// year of a date that prints its day, month and year ("15/01/24", "14 Dec23"). A year given to
// year-less dates is the page's only when it is among these.
std::set<int> printed_years(std::string_view text);

// A date shape printed without its year ("15/01", "02 May", "May 2"): it takes the context
// year, and the rollover rules may move it.
bool is_year_less_date(std::string_view value);

// Whether the whole text is a date in any year. A dotted day and month ("02.10") is printed as
// small amounts are ("9.99") and is no date taken alone; see PhraseOptions::dotted_pair.
bool is_date_text(std::string_view value);

// A date printed over several words ("03 Jan", "12th Feb 2024", "03 avr. 25") is read as one.
inline constexpr size_t kMostDateWords = 3;
// A longer reading whose printed year is further than this from the statement's gives way to a
// shorter one: the number after a month word begins the description.
inline constexpr int kYearDrift = 1;

struct PhraseOptions {
    std::optional<int> context_year;
    std::string_view date_format = kDayFirst;
    // The words stand where a date stands (a date lane, the start of a row), so a dotted day
    // and month is a date there.
    bool dotted_pair = false;
};

// How many of the words from `from` on (at most kMostDateWords) read as one date; 0 for none.
size_t date_phrase_length(const std::vector<std::string>& words, size_t from,
                          const PhraseOptions& options = {});

struct LeadingDate {
    std::string text;  // the date's words joined by one blank
    size_t end = 0;    // byte offset in the line just after the date
    ReadDate read;
};
// The date a line starts with, its words ending at a blank or the end of the line.
std::optional<LeadingDate> leading_date(std::string_view line, const PhraseOptions& options);

// Whether a line holds a date anywhere: a numeric day and month (as holds_numeric_date) or a
// date with its month in words.
bool holds_date(std::string_view text);

// Figures whose thousands are grouped by a blank ("10 750,00", "1 234 567.89"; also a no-break
// or narrow no-break space) written with the other mark as the group mark ("10.750,00"), so
// that every reader of a text takes the whole figure. Only groups of exactly three digits
// followed by the decimal part are joined.
std::string join_space_thousands(std::string_view text);

// "suffix" when the text prints its currency after the figures ("-19,25 €", "12.50 EUR") more
// often than before them; otherwise "prefix".
std::string currency_position_in(std::string_view text);

// Whether `text` holds a numeric day and month ("02-01", "31.12.2023", "1/2/24") that is a real
// calendar day and month either way round, with no currency sign before it and no percent sign
// after it: "1.81", "16.37", "$0.00" and "0.50%" are amounts, not dates.
bool holds_numeric_date(std::string_view text);

// NFC, a leading reference ("0012 A. ") removed, white space collapsed, control and format
// characters dropped.
std::string clean_description(std::string_view raw);

// The merchant key: upper case, without dates, times, label:value tokens, IBANs, BIC-shaped
// words, numbers, codes, punctuation, filler words and lone letters.
std::string normalise_description(std::string_view raw);

bool is_likely_person(std::string_view description);

// (IBAN, name) of the other party, each when found.
std::pair<std::optional<std::string>, std::optional<std::string>> extract_counterparty(
    std::string_view description);

// The currency a text names by sign, code or word, in a fixed priority; none when it names
// none (callers never substitute a default).
std::optional<std::string> scavenge_currency_from_text(std::string_view text);

// One extracted row; every value as printed (or as the extractor's own text form).
struct RawRow {
    std::optional<std::string> id;
    std::optional<std::string> date;
    std::optional<std::string> description;
    std::optional<std::string> amount;
    std::optional<std::string> balance;
    std::optional<int> page_number;
    std::optional<int> row_number;
    std::optional<std::string> currency_symbol;
    std::optional<std::string> counterparty_iban;
    std::optional<std::string> counterparty_name;
    // Why the row is there when no column of the page held it (a model recovery).
    std::optional<std::string> audit_note;
    // False when the row's date was filled in, not read from the page.
    bool date_read = true;
    // The page gives the amount's sign (a debit or credit column, a sign or a mark beside the
    // figure, a running balance): it is evidence, and no sign pass changes it.
    bool sign_printed = false;
};

// Rows with a real date, an exact amount, cleaned and keyed descriptions, printed and
// calculated running balances, the counterparty and an id. A row whose date cannot be read
// is skipped; an unreadable amount counts as 0; a missing balance is the calculated one.
std::vector<Transaction> normalise_transactions(
    const std::vector<RawRow>& rows, const Decimal& opening_balance,
    std::string_view date_format = kDayFirst,
    const std::optional<std::string>& default_currency_symbol = std::nullopt);

// Word sets shared with the categoriser (upper case).
const std::vector<std::string>& filler_words();
const std::vector<std::string>& surname_particles();
const std::vector<std::string>& business_keywords();
const std::vector<std::string>& transfer_prefixes();  // longest first, each ending in a blank

}  // namespace kestrova::normaliser
