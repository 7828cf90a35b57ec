#pragma once
// The plain exports: the parsed statements handed to other tools without interpretation — a
// workbook of all statements, a sectioned CSV file, and a workbook of one table shown on the
// report page. Labels are English. Each writes its file through a temporary beside the target
// (a failed export leaves an earlier file untouched), creating a missing parent folder, and
// throws with a readable message on failure.
//
// Verifications pair with statements by position; a null entry, or none at a position, means
// the statement was not verified: it adds no discrepancies and does not count as clean.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/paths.h"
#include "models/exchange_records.h"
#include "models/statement_records.h"
#include "services/reports/engine/xlsx/sheet_model.h"

namespace kestrova::reports::exports {

void export_excel(const std::vector<Statement>& statements,
                  const std::vector<std::optional<VerificationResult>>& verifications,
                  const std::string& output_path,
                  const std::optional<MissingStatementResult>& missing_result,
                  const UserFileModes& modes = UserFileModes::of_this_process());

// UTF-8 without a byte-order mark, comma separated, minimal quoting, CR LF line ends. Text
// fields that a spreadsheet would run as a formula (starting with "=", "+", "-", "@", a tab or
// a carriage return, and not a number) get a leading apostrophe; amounts stay numbers.
void export_csv(const std::vector<Statement>& statements, const std::string& output_path,
                const std::optional<MissingStatementResult>& missing_result,
                const UserFileModes& modes = UserFileModes::of_this_process());

// `rows` hold text, numbers, true/false or null per cell; the title is accepted but placed
// nowhere in the workbook.
void export_report_table(const Statement& statement, const VerificationResult* verification,
                         const std::string& title, const std::vector<std::string>& headers,
                         const std::vector<std::vector<Json>>& rows, const std::string& output_path,
                         const std::optional<MissingStatementResult>& missing_result,
                         const UserFileModes& modes = UserFileModes::of_this_process());

// The workbooks before they are saved, for checks on cell values and styles.
std::unique_ptr<xlsx::Workbook> excel_workbook(
    const std::vector<Statement>& statements,
    const std::vector<std::optional<VerificationResult>>& verifications,
    const std::optional<MissingStatementResult>& missing_result);
std::unique_ptr<xlsx::Workbook> report_table_workbook(
    const Statement& statement, const VerificationResult* verification,
    const std::vector<std::string>& headers, const std::vector<std::vector<Json>>& rows,
    const std::optional<MissingStatementResult>& missing_result);
// The CSV text.
std::string csv_text(const std::vector<Statement>& statements,
                     const std::optional<MissingStatementResult>& missing_result);

}  // namespace kestrova::reports::exports
