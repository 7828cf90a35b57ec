#pragma once
// The page-text readers and the fallback harvesters of the extraction cascade: a ruled-table
// reader, a whole-line pattern reader and a date-anchored reader for textual months, wrapped
// descriptions, unsigned amounts and running-balance columns. All read the shared PDF layer's
// words, visual rows and ruled tables; none reads a PDF of its own.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"
#include "core/regex.h"
#include "services/ingestion/normaliser/normaliser.h"
#include "services/pdf/pdf_cache.h"
#include "services/pdf/pdf_types.h"

namespace kestrova::ingestion {

using normaliser::RawRow;

// One open statement whose page texts are read once and shared by every strategy of a parse
// (the PDF layer's cached document). Used by one thread at a time.
class StatementText {
  public:
    // Throws pdf::PdfError when the file cannot be opened.
    explicit StatementText(const std::filesystem::path& path);
    explicit StatementText(std::shared_ptr<pdf::CachedDocument> doc);
    ~StatementText();
    StatementText(const StatementText&) = delete;
    StatementText& operator=(const StatementText&) = delete;

    const std::filesystem::path& path() const { return doc_->path(); }
    int page_count() const { return doc_->page_count(); }
    // Index from 0. Each is computed on first use.
    const pdf::TextPage& chars(int index) { return doc_->chars(index); }
    // The default grouping (tolerance 3).
    const std::vector<pdf::Word>& words(int index) { return doc_->words(index); }
    const std::vector<pdf::TextLine>& lines(int index) { return doc_->lines(index); }
    const std::string& plain_text(int index) { return doc_->plain_text(index); }
    const std::vector<pdf::Table>& tables(int index) { return doc_->tables(index); }

  private:
    std::shared_ptr<pdf::CachedDocument> doc_;
};

// (page number counted from 1, text of the page)
struct PageText {
    int page = 0;
    std::string text;
};

// The cascade's working header values; unset means unknown.
struct StatementMeta {
    std::optional<std::string> bank_name, bank_id, account_number, account_number_masked,
        account_holder;
    std::optional<Decimal> opening_balance, closing_balance, total_debits, total_credits;
    std::optional<Date> period_start, period_end;
    std::optional<std::string> currency_symbol, currency_position, parse_method;

    // Fills every field of this that is empty (unset, empty text or zero) from `other` where
    // `other` holds a value that is not empty.
    void merge_missing(const StatementMeta& other);
    // Fills every field of this that is unset from `other`.
    void fill_unset(const StatementMeta& other);
};

struct Harvest {
    std::vector<RawRow> rows;
    StatementMeta meta;
    double confidence = 0.0;
};

// The header grid of every page (what the header-figure finder reads).
std::string header_grid(StatementText& doc);
// The header grid with amounts in dot-decimal form and letters unstuck from digits; empty
// text when it cannot be built.
std::string all_text_raw(StatementText& doc);
// Words of each page in reading order (top rounded to a whole point, then x), joined by
// blanks; pages joined by line breaks. Falls back to the raw header text.
std::string all_text(StatementText& doc);
// MuPDF's plain text of each page.
std::vector<PageText> page_texts(StatementText& doc);
// One line per visual row; MuPDF's plain text when no page has any.
std::vector<PageText> layout_page_texts(StatementText& doc);
// One visual row's text as layout_page_texts writes it.
std::string layout_row_text(const pdf::TextLine& line);

// "DD/MM", "MM/DD", or none when the numeric dates of the text do not decide.
std::optional<std::string> autodetect_date_format(std::string_view text);
// The most frequent year 19xx/20xx of the text, the later one on a tie.
std::optional<int> detect_context_year(std::string_view text);

// The first and the last date a text prints with a four-digit year, as the date reader reads
// them (numeric or in month words, one date over several words).
struct PrintedSpan {
    std::optional<Date> first, last;
};
PrintedSpan printed_date_span(std::string_view text, std::string_view date_format);

// Ruled tables with a date and a description column (confidence 0.85 with rows). Failures of
// the PDF layer are not caught.
Harvest extract_tables(StatementText& doc);
// Four whole-line shapes over the plain text (confidence 0.6 with rows).
Harvest parse_generic(StatementText& doc);
// Rows anchored on a leading date token (confidence 0.5 with rows). With `owed` (a card
// statement, `opening` what was owed before) amounts and balances are read in the sense of what
// the holder owes: a figure without a mark is a purchase and adds to it, a payment or credit
// printed "(412.16)", "-412.16" or "412.16 CR" takes from it; the signs count as printed.
Harvest parse_date_anchored(StatementText& doc, const std::optional<Decimal>& opening,
                            std::string_view date_format = normaliser::kDayFirst,
                            bool owed = false);

// The sign of an unsigned amount from its own sign, else from the last Af/Bij-style marker of
// the line; a debit without any signal. `printed` (when given) tells whether the page gave the
// sign.
Decimal date_anchored_sign(std::string_view line_after_date, std::string_view amount_token,
                           const Decimal& magnitude, bool* printed = nullptr);

// Page 1 above its first transaction row, one visual row a line: where a statement prints its
// holder, account and period. A row counts when it reads as one to the header grid, or starts
// with a date the date reader takes and holds an amount.
std::string header_text(StatementText& doc);

// The holder's name as the header prints it after a holder label ("Account holder: R. Falk",
// "Rekeninghouder:" and the name in the next column, up to the row's next column) or under a
// label heading its column ("Rekeninghouder" with "R. Falk" below it). None when
// no label is printed, when its value does not read as a name, or when two labels name
// different holders: a holder not read is asked for, a wrong one would not be.
std::optional<std::string> printed_holder(StatementText& doc);

// The holder's account as the header prints it: the IBAN printed most often there (the first
// on a tie), else a number of 8 to 20 digits (blanks and dashes allowed) after an account
// label on the same line. Never read from transaction rows, which name other parties.
std::optional<std::string> holder_account_number(std::string_view header_text);

}  // namespace kestrova::ingestion
