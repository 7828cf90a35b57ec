// The column-first engine's entry: reads a statement's transaction rows lane by lane, from the
// columns that column detection proved or from the boxes a user drew, backfills proven
// amounts the row loop missed, settles signs against the balances, and may hand what no lane
// took to the local model.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/decimal.h"
#include "models/exchange_records.h"
#include "services/ingestion/cascade/extraction_cascade.h"
#include "services/ingestion/column_engine/column_detection.h"
#include "services/ingestion/normaliser/sign_reconciliation.h"

namespace kestrova::llm {
class ModelTasks;
}

namespace kestrova::ingestion {

struct EngineRow {
    std::string id;    // "txn_" and 12 hexadecimal digits
    std::string date;  // ISO
    std::string description;
    Decimal amount;  // negative for a debit
    // The balance printed right of the amount columns on the row's line, with its "CR"/"DR";
    // empty where the row prints none (a day's rows but its last).
    std::string balance;
    std::string currency_symbol;
    std::string currency_position = "prefix";
    int page_number = 1;
    int row_number = 0;
    // Backfilled from the column proof, or recovered by the local model.
    bool is_ai_recovered = false;
    // Why a row the local model recovered is there; the mark it carries into the statement.
    std::optional<std::string> audit_note;
    // False when no date was read for the row and it carries one filled in (the statement
    // year's first day, a neighbouring row's date).
    bool date_read = true;
    double y = 0;  // top of the amount word, for ordering
};

struct EngineMeta {
    std::string bank_name;
    std::string account_holder;
    std::string account_number;
    // The balances the request gives (typed, else in the box drawn round them) as the amount
    // reader reads them; none when it gives none or a text that is no amount.
    std::optional<Decimal> opening_balance;
    std::optional<Decimal> closing_balance;
    std::optional<Decimal> total_debits;
    std::optional<Decimal> total_credits;
    std::string currency_symbol;
    std::string currency_position = "prefix";
    // User-mapped mode only, with both balances read: sum of the rows minus (closing - opening).
    std::optional<Decimal> reconciliation_discrepancy;
};

// A word no lane took ({page, y0, x0, text}) or an amount read before any dated line
// ({page, y0, amount, text}).
struct TrashItem {
    int page = 0;
    double y0 = 0;
    std::optional<double> x0;
    std::string text;
    bool is_amount = false;
};

struct EngineResult {
    std::vector<EngineRow> rows;
    EngineMeta meta;
    double confidence = 1.0;
    std::vector<TrashItem> trash;
    bool user_mapped = false;
    // Whether column detection proved the lanes (and so the signs).
    bool columns_proven = false;
    SignOutcome signs = SignOutcome::kBalanced;
};

// What the engine reads of a statement: the page word layout, the header grid and the PDF's own
// date words.
struct EngineInput {
    PageLayout pages;
    std::string grid;
    DateWordSource date_words;
};

// The engine over an input read beforehand (the request's file is not opened).
EngineResult parse_user_defined(const InteractiveMappingRequest& request, EngineInput input,
                                llm::ModelTasks& model);

// Throws pdf::PdfError when the PDF cannot be read, and what the date reader throws other than
// its value errors.
EngineResult parse_user_defined(const InteractiveMappingRequest& request, llm::ModelTasks& model,
                                std::string_view password = {});

// The engine as the extraction cascade calls it; `model` must outlive it.
ColumnEngine column_first_engine(llm::ModelTasks& model);
std::vector<RawRow> to_raw_rows(const std::vector<EngineRow>& rows);
StatementMeta to_statement_meta(const EngineMeta& meta);

// Context year from the statement's header text: the most frequent 20xx year of its full
// dates (the first met on a tie), else of the full dates the pages print, else the model's
// answer, else the first 19xx/20xx year, else the two-digit year of a full date ("15/01/24"),
// else the current year (a year no page printed).
int detect_statement_year(std::string_view header_text, llm::ModelTasks& model,
                          std::string_view page_text = {});

}  // namespace kestrova::ingestion
