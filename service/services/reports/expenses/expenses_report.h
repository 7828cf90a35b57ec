#pragma once
// The expenses report in its two editions: a workbook of tables (an overview when there is more
// than one account, then one sheet per account) and an A4 PDF with charts. Both draw every
// figure from aggregate_expenses (expenses_aggregate.h). Each writes one file into an existing
// folder, returns its path and throws on failure.
#include <string>
#include <vector>

#include "core/paths.h"
#include "models/statement_records.h"

namespace kestrova::reports::expenses {

// Throws std::invalid_argument "No statements supplied for the expenses report." without
// statements.
std::string build_expenses_report(const std::vector<Statement>& statements,
                                  const std::string& output_path,
                                  const std::string& language = "en",
                                  const UserFileModes& modes = UserFileModes::of_this_process());
std::string build_expenses_report_pdf(
    const std::vector<Statement>& statements, const std::string& output_path,
    const std::string& language = "en",
    const UserFileModes& modes = UserFileModes::of_this_process());

}  // namespace kestrova::reports::expenses
