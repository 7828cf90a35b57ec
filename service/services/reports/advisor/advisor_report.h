#pragma once
// The personal financial advisor report of a case, in its two editions: the eleven-sheet
// workbook (cell texts in English, sheet names in the report language) and the condensed A4
// PDF (every text in the report language). Both draw every figure from one aggregation
// (advisor_context.h). Each writes one file and throws on failure; the export routes turn the
// failure into their error reply.
#include <optional>
#include <string>
#include <vector>

#include "core/decimal.h"
#include "core/paths.h"
#include "models/exchange_records.h"
#include "models/statement_records.h"
#include "services/branding/branding.h"

namespace kestrova::reports::advisor {

struct AdvisorReportInput {
    std::vector<Statement> statements;
    std::string output_path;
    TextMap<std::string> account_types;
    std::optional<std::string> holder_name;
    std::optional<Decimal> savings_goal_annual;
    bool use_ai_narrative = true;
    std::string language = "en";
    std::optional<std::string> sankey_image;  // Base64 PNG of the cash-flow diagram
    // The firm identity to stamp; the route gives the settings' branding.
    branding::ReportBranding branding = branding::resolve_branding(Json::object());
    // The written file's modes (and a created folder's); the route gives the login's.
    UserFileModes modes = UserFileModes::of_this_process();
};

// Verifications and the missing-statement result of the request have no effect on the report.
AdvisorReportInput input_from(const AdvisorReportRequest& request);

// The workbook; creates a missing parent folder. Throws std::invalid_argument "No statements
// supplied for advisor report." without statements.
void build_advisor_report(const AdvisorReportInput& input);

// The PDF; the output folder must exist. Throws std::invalid_argument "No statements supplied
// for advisor PDF." without statements.
void build_advisor_report_pdf(const AdvisorReportInput& input);

}  // namespace kestrova::reports::advisor
