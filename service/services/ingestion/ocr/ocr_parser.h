#pragma once
// Reading scanned statements with Tesseract: the cascade's last strategy. One physical page may
// hold several statement segments (two columns, each with one or more statements with their own
// header). A bank profile (data/bank_profiles/<bank_id>.json) gives the layout, the header
// labels, the row pattern and the column meaning.
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"
#include "services/ingestion/cascade/extraction_cascade.h"
#include "services/ingestion/ocr/bank_profiles.h"
#include "services/pdf/pdf_types.h"

namespace kestrova::ingestion::ocr {

// Tesseract or its language data is missing: the strategy is inert.
class OcrUnavailable : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A page's recognition ran past the reader's time bound.
class OcrTimeUp : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Whether recognition can run (checked once); the reason when it cannot.
bool ocr_available();
std::string ocr_unavailable_reason();

struct BankDetectionResult {
    std::string bank_id;
    std::string method;
    double confidence = 0;
    std::string evidence;
};

struct SegmentHeader {
    std::string account_number = "unknown";
    Date period_end;
    Decimal previous_balance, new_balance;
    int ordering_key_value = 0;
    int page_no = 0;
    int total_pages = 0;
    Decimal total_debit, total_credit;
};

struct OcrRow {
    std::string id;
    Date date;
    std::string description;
    std::string description_clean;
    Decimal amount;
    std::optional<Decimal> balance;
    int page_number = 1;
    int row_number = 1;
    std::string counterparty_iban;
    std::string counterparty_name;
    // False for a row printed without a date, which takes the row before's or the period's.
    bool date_read = true;
    // The page gives the amount's sign (a sign printed with the figure, or its place beside a
    // debit figure): no sign pass may change it.
    bool sign_printed = false;
};

struct StatementSegment {
    int ordering_key = 0;
    int page_no = 0;  // page index from 0
    int segment_index = 0;
    std::string account_number;
    Date period_start, period_end;
    Decimal previous_balance, new_balance, total_debit, total_credit;
    std::vector<OcrRow> transactions;
    double ocr_confidence = 0.0;
    std::vector<std::string> parse_warnings;
};

struct ScannedStatementResult {
    std::vector<StatementSegment> segments;
    std::string source_file;
    std::string bank_id;
    std::string bank_name;
    std::string account_number = "unknown";
    std::vector<std::string> separator_pages_found;
    std::map<int, int> rotation_corrections;  // page index -> degrees
    double overall_confidence = 0.0;
    std::vector<std::string> parse_warnings;
};

// Bounds that keep a long scan from holding the service's parse thread for minutes (a page
// takes seconds); the pages past the bound are left unread, with a warning and a log line.
struct OcrLimits {
    int max_pages = 10;       // a month or two of scanned statements
    double max_seconds = 90;  // about as long as an import of a long digital statement
};

// Throws OcrUnavailable, std::runtime_error "Could not render first page", or
// std::runtime_error when neither the chosen nor the fallback profile exists.
ScannedStatementResult parse_scanned_pdf(BankProfiles& profiles, const std::filesystem::path& file,
                                         const std::optional<std::string>& bank_id = std::nullopt,
                                         const OcrLimits& limits = {});
// The same over the shipped profiles, read for this call alone.
ScannedStatementResult parse_scanned_pdf(const std::filesystem::path& file,
                                         const std::optional<std::string>& bank_id = std::nullopt,
                                         const OcrLimits& limits = {});

// The cascade's strategy F over parse_scanned_pdf; `profiles` outlives the strategy.
OcrStrategy ocr_strategy(BankProfiles& profiles, const OcrLimits& limits = {});
// The same over the shipped profiles, read once for the strategy's life.
OcrStrategy ocr_strategy(const OcrLimits& limits = {});

// ---- pieces, open for tests

BankDetectionResult detect_bank_from_ocr(const std::string& page_text, BankProfiles& profiles);
// The same over the shipped profiles, read for this call alone.
BankDetectionResult detect_bank_from_ocr(const std::string& page_text);

// One recognised word with Tesseract's layout numbers and pixel box.
struct OcrWord {
    int block = 0, paragraph = 0, line = 0;
    int left = 0, top = 0, width = 0, height = 0;
    std::string text;
};
using Deadline = std::optional<std::chrono::steady_clock::time_point>;
// The words Tesseract reads on a rendered page, as the reader reads a segment; throws OcrTimeUp
// when the budget, counted from when the image is ready, runs out before or while it reads.
std::vector<OcrWord> recognise_words(const pdf::Pixmap& image, const std::string& languages,
                                     std::optional<std::chrono::milliseconds> budget);
// Lines ordered by the top of their first word; within a line, words by their left edge with
// max(1, gap / 8) blanks between them, so columns keep their distance.
std::string columnar_text(const std::vector<OcrWord>& words);

struct SeparatorResult {
    bool separator = false;
    std::optional<std::string> label;
};
SeparatorResult is_separator_page(const std::string& page_text,
                                  const std::optional<std::string>& pattern);
std::vector<size_t> detect_segment_boundaries(const std::string& text,
                                              const std::vector<std::string>& anchors);

std::optional<SegmentHeader> parse_segment_header(const std::string& text,
                                                  const HeaderLabels& labels);
Date infer_transaction_year(int day, int month, const Date& stmt_date,
                            const std::optional<Date>& previous_txn_date);

struct DescriptionParts {
    std::string txn_type, merchant_name, reference, location, raw_time, counterparty_iban,
        counterparty_name;
};
DescriptionParts parse_abn_amro_description(const std::string& raw);

struct RowsResult {
    std::vector<OcrRow> rows;
    std::vector<std::string> warnings;
    double confidence = 1.0;
};
// Reads the rows of one segment; balance rows update the header's balances.
RowsResult parse_transaction_rows(const std::string& segment_text, SegmentHeader& header,
                                  const RowPatterns& patterns, bool year_inference = true);

}  // namespace kestrova::ingestion::ocr
