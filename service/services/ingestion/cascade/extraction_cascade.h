#pragma once
// The extraction cascade: one statement PDF through an ordered list of strategies (printed
// totals, column-first from the balances, ruled tables, whole lines, date-anchored rows, OCR),
// each giving rows with a confidence; around them the header values, the correction of a
// known mis-binding of the summary figures, balance synthesis, normalisation, sign
// reconciliation and the assembled Statement.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/decimal.h"
#include "models/exchange_records.h"
#include "models/statement_records.h"
#include "services/ingestion/cascade/statement_assembly.h"
#include "services/ingestion/harvesters/harvesters.h"
#include "services/llm/model_tasks.h"

namespace kestrova::workspace {
class Workspace;
}

namespace kestrova::ingestion {

namespace ocr {
class BankProfiles;
}

inline constexpr const char* kDigitalPdfRequired =
    "Digital PDF required. Kestrova requires native digital bank statements (not scans or "
    "photos) to ensure 100% forensic reconciliation accuracy.";

// Why a step that can give up early did not run.
inline constexpr const char* kBudgetSpent = "the request's time budget is spent";

// What the column-first engine hands the cascade.
struct ColumnEngineResult {
    std::vector<RawRow> rows;
    StatementMeta meta;
    double confidence = 0.0;
    // The engine proved the columns, and with them every row's sign.
    bool signs_proven = false;
};
using ColumnEngine = std::function<ColumnEngineResult(const InteractiveMappingRequest&)>;

// What the OCR strategy hands the cascade: rows of every segment in segment order (pages
// counted from 1), the mean segment confidence and the header values of the segments.
struct OcrResult {
    std::vector<RawRow> rows;
    double confidence = 0.0;
    std::optional<std::string> account_number;  // the first segment's
    std::optional<Decimal> previous_balance;    // the first segment's
    std::optional<Decimal> new_balance;         // the last segment's
    std::optional<std::string> bank_id, bank_name;
};
using OcrStrategy = std::function<std::optional<OcrResult>(const std::filesystem::path&)>;

// The engines the cascade calls; an empty one is reported as not available and skipped.
struct CascadeEngines {
    ColumnEngine column_engine;
    OcrStrategy ocr;
    // Why the OCR strategy cannot run when `ocr` is empty.
    std::string ocr_unavailable_reason = "no OCR engine is part of this build";
};
// The engines of this build, asking `model` where the column-first engine needs the model; the
// OCR strategy reads `ocr_profiles` (which outlives the engines).
CascadeEngines default_engines(llm::ModelTasks& model, ocr::BankProfiles& ocr_profiles);
// The same with OCR profiles of the engines' own.
CascadeEngines default_engines(llm::ModelTasks& model);

// How a parse went, for logs and checks.
struct CascadeTrace {
    // "printed_totals", "column_first", "tables", "generic", "date_anchored", "ocr", or empty
    // when no strategy gave rows.
    std::string strategy;
    bool signs_proven = false;               // rows whose signs the column proof settled
    std::optional<std::string> ocr_skipped;  // why the OCR strategy did not run, when it did not
    bool degenerate_binding = false;
};

// ".pdf" in any letter case.
bool is_supported(const std::filesystem::path& path);
// "Unsupported file format: '.csv'. Kestrova requires ..." (the lower-cased extension).
std::string unsupported_format_message(const std::filesystem::path& path);

// Throws std::invalid_argument for an unsupported extension.
Statement parse_file(const std::filesystem::path& path, const CascadeEngines& engines,
                     CascadeTrace* trace = nullptr);
// Throws std::invalid_argument (kDigitalPdfRequired) when the PDF has too little text; lets
// the failures of the table and line strategies, the normaliser and the records pass.
Statement parse_pdf(const std::filesystem::path& path, const CascadeEngines& engines,
                    CascadeTrace* trace = nullptr);
// The same over a statement already open; `file_hash` when the caller has hashed the file.
Statement parse_pdf(StatementText& doc, const CascadeEngines& engines,
                    CascadeTrace* trace = nullptr,
                    const std::optional<std::string>& file_hash = std::nullopt);

// The stored parser profiles for the diagnostics: each with `rules`, `bic_signature` and
// `iban_signature` filled in; profiles with neither an IBAN nor a bank anchor left out. A
// database failure is logged and gives an empty list.
std::vector<Json> load_user_profiles(workspace::Workspace& ws);

// Bank names by bank code: characters 5-8 of an IBAN, the first four of a BIC.
std::optional<std::string> get_bank_name_from_iban(std::string_view iban);
std::optional<std::string> get_bank_name_from_bic(std::string_view bic);

// The header values found in the text: the holder's account number from `header` (the whole
// text when none is given); the period from its dates (read in the statement's date order);
// the opening and closing balance after their labels.
StatementMeta extract_metadata(std::string_view all_text,
                               std::string_view date_format = normaliser::kDayFirst,
                               std::optional<std::string_view> header = std::nullopt);

// Every period a text prints as the period reader reads one (numeric dates after a period word,
// then dates in month words), as (start, end).
std::vector<std::pair<Date, Date>> printed_periods(std::string_view text,
                                                   std::string_view date_format);

// Opening, closing, total debits and total credits after the swap, when the figures were
// bound as each other's (balances as totals and totals as balances).
struct SummaryQuad {
    Decimal opening, closing, total_debits, total_credits;
};
std::optional<SummaryQuad> correct_degenerate_binding(const std::optional<Decimal>& opening,
                                                      const std::optional<Decimal>& closing,
                                                      const std::optional<Decimal>& total_debits,
                                                      const std::optional<Decimal>& total_credits,
                                                      const Decimal& captured_debits,
                                                      const Decimal& captured_credits);

}  // namespace kestrova::ingestion
