// Column detection for the column-first engine: finds, from the positions of all monetary
// words, which amounts are debits and which are credits, and where dates and descriptions
// stand. A pair of amount columns is accepted only by arithmetic: their sums match the printed
// debit and credit totals, or their difference matches closing minus opening balance.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/decimal.h"
#include "models/exchange_records.h"

namespace kestrova::llm {
class ModelTasks;
}

namespace kestrova::ingestion {

// Geometry is in page fractions (0 at the left and top edges, 1 at the right and bottom).
using PageLayout = std::vector<PdfPageLayout>;

struct AmountItem {
    int page = 0;
    double y = 0, x0 = 0, x1 = 0, x_center = 0, x_right = 0;
    Decimal value;         // absolute
    Decimal signed_value;  // with the word's own sign
    std::string text;
    bool on_total_line = false;  // its line names a total ("Total Money out -£1,078.54")
    bool of_no_row = false;      // on a totals line or in a table of daily balances
};

struct DateWord {
    int page = 0;
    double y = 0, x0 = 0, x1 = 0;
    std::string text;
};

struct Lane {
    double x0 = 0, x1 = 0;
};

struct SectionMarker {
    int page = 0;
    double y = 0;
    std::string kind;  // "credit" or "debit"
};

// (page, y rounded to 4 places) -> true for a credit row, in first-insertion order.
struct SignMap {
    // (page, y rounded to 4 places) and whether it is a credit, in the order first set.
    std::vector<std::pair<std::pair<int, double>, bool>> entries;
    void set(int page, double y, bool credit);
    bool empty() const { return entries.empty(); }
    // The sign of the entry on `page` nearest `y` and less than `reach` from it (the first set
    // of equally near ones), if any.
    std::optional<bool> nearest(int page, double y, double reach) const;

  private:
    std::map<std::pair<int, double>, size_t> index_;  // entry of each key
    std::map<int, std::vector<size_t>> pages_;        // entries of each page, in order
};

struct ColumnDetection {
    std::optional<Lane> date;
    std::optional<Lane> description;
    Lane debit;
    Lane credit;
    SignMap sign_map;
    std::vector<AmountItem> credit_amounts;
    std::vector<AmountItem> debit_amounts;
    // Where the proven table starts: the least page holding a proven amount, and the least y of
    // the proven amounts on that page.
    double y_start = 0;
    int y_start_page = 1;
    // The body band the proof was found in: page 1 from body_start, the last page (last_page)
    // down to body_end.
    double body_start = 0;
    double body_end = 1.0;
    int last_page = 1;
    // Where the totals footer of the last page starts, when one was found by its words; a body
    // end guessed from the last date is no footer.
    std::optional<double> footer_end;
    // Where another table starts after the proven one has ended (its column header's page and
    // top): from there on nothing is a row.
    std::optional<std::pair<int, double>> table_end;
};

// The PDF's own words that start like a date, in page fractions.
using DateWordSource = std::function<std::vector<DateWord>(const PageLayout&)>;
// Reads them from the PDF at `path` (MuPDF's words, divided by each page's size).
DateWordSource pdf_date_words(const std::filesystem::path& path, std::string password = {});

struct DetectionInput {
    // The balances given; without both, no pair of columns is proven by their difference.
    std::optional<Decimal> opening;
    std::optional<Decimal> closing;
    std::optional<Decimal> total_debits;
    std::optional<Decimal> total_credits;
};

// Edits the layout in place (split amounts and dates are fused) and returns the proven columns,
// or nothing when no pair of columns can be proven. The local model labels page rows only when
// printed totals exist and the plain search failed.
std::optional<ColumnDetection> auto_detect_columns(PageLayout& pages, const DetectionInput& input,
                                                   const DateWordSource& date_words,
                                                   llm::ModelTasks& model);

// The two fusing steps, exposed for tests.
void merge_space_decimal_words(PageLayout& pages);
void merge_partial_date_words(PageLayout& pages);
// "10" + "750,00" one blank apart on a line -> "10.750,00" (the group mark is the one the
// figure does not use for its decimals); "1" + "234" + "567,89" -> "1.234.567,89".
void merge_space_thousands_words(PageLayout& pages);

// The words of lines that hold no row: totals lines and the tables of daily balances.
std::set<const PdfWord*> words_of_no_row(const PageLayout& pages);

std::vector<SectionMarker> detect_section_markers(const PageLayout& pages);
std::optional<std::string> section_for_item(const AmountItem& item,
                                            const std::vector<SectionMarker>& markers);

// Rows of a page: a word joins the first row whose first word's top is within
// kSameRowTolerance of its own; rows top to bottom, words left to right.
struct WordRow {
    double y = 0;
    std::vector<const PdfWord*> words;
    std::string text() const;
};
std::vector<WordRow> group_rows(const std::vector<PdfWord>& words);

// A date printed over one or more neighbouring words of a line ("03" "Jan"), as the date
// reader reads it: its words, their text joined by blanks and their box.
struct DateSpan {
    std::vector<const PdfWord*> words;
    std::string text;
    double x0 = 0, x1 = 0, top = 0;
};
// Where a dotted day and month ("02.10", printed as small amounts are) counts as a date.
enum class DottedPairs { kNever, kFirstWord, kAlways };
struct SpanOptions {
    bool leading = false;  // only the dates before the line's first word that is none
    DottedPairs dotted = DottedPairs::kNever;
    bool loose = false;  // a word that starts with a date ("02/01/2024,") is one
};
// The dates among one line's words, left to right.
std::vector<DateSpan> date_spans(std::vector<const PdfWord*> line, const SpanOptions& options);
// The dates on every line of a page's words.
std::vector<DateSpan> page_date_spans(const std::vector<PdfWord>& words,
                                      const SpanOptions& options);

}  // namespace kestrova::ingestion
