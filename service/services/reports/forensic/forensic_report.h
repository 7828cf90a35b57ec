#pragma once
// The forensic report of a case, in its two editions: the sixteen-sheet workbook and the
// condensed A4 PDF. Both take the same request and draw every figure from one aggregation
// (forensic_context.h). Each writes one file and throws on failure; the export routes turn the
// failure into their error reply.
#include <optional>
#include <string>
#include <vector>

#include "core/paths.h"
#include "models/exchange_records.h"
#include "models/statement_records.h"
#include "services/branding/branding.h"

namespace kestrova::reports::forensic {

struct ForensicReportInput {
    std::vector<Statement> statements;
    std::vector<VerificationResult> verifications;  // paired with statements by position
    std::string output_path;
    std::string scope = "generic";
    std::optional<MissingStatementResult> missing_result;
    TextMap<std::string> account_types;
    std::optional<std::string> case_label;
    std::optional<std::string> prepared_by;
    bool use_ai_narrative = true;
    std::string language = "en";
    std::vector<RejectedDocument> rejected_documents;
    std::optional<std::string> sankey_image;  // Base64 PNG of the cash-flow diagram
    // The firm identity to stamp; the route gives the settings' branding.
    branding::ReportBranding branding = branding::resolve_branding(Json::object());
    // The written file's modes (and a created folder's); the route gives the login's.
    UserFileModes modes = UserFileModes::of_this_process();
};

ForensicReportInput input_from(const ForensicReportRequest& request);

// The workbook. Throws std::invalid_argument "No statements supplied for forensic report."
// without statements.
void build_forensic_report(const ForensicReportInput& input);

// The PDF. Throws std::invalid_argument "No statements supplied for forensic PDF." without
// statements; the output folder must exist.
void build_forensic_report_pdf(const ForensicReportInput& input);

}  // namespace kestrova::reports::forensic
