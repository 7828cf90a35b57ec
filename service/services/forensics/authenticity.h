#pragma once
// Tamper-risk verdict for an imported statement file, read exactly as the user picked it.
// Each check inspects facts gathered once from the document and appends at most one finding;
// the score and band follow from the findings' severities. The analysis never breaks an
// import: whatever goes wrong, the caller gets a report.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "models/statement_records.h"

namespace kestrova::forensics {

inline constexpr const char* kAnalyzerVersion = "1.5";

// What the inspection of the document gathered. Anything that failed to read keeps its start
// value, so a check sees only what could be learnt.
struct DocumentFacts {
    int page_count = 0;
    int64_t text_chars = 0;  // code points of each page's trimmed plain text, summed
};

// The text facts from each page's plain text (MuPDF's, as the checks count it).
DocumentFacts facts_from_page_texts(const std::vector<std::string>& plain_texts);

// The fixed title, severity and detail of a finding code.
AuthenticityFinding make_finding(const std::string& code, TextMap<Json> evidence);

// Weights: info 5, warning 25, critical 60; at most 100. Band "high_risk" with any critical
// finding, else "review" with any warning, else "clean".
std::pair<int, std::string> score_and_band(const std::vector<AuthenticityFinding>& findings);

// Too little selectable text for the number of pages: fewer than 100 characters, or fewer
// than 20 per page.
std::optional<AuthenticityFinding> check_text_layer(const DocumentFacts& facts);

// Opens the PDF (with the password when it needs one) and gathers the facts; a document that
// cannot be opened or read yields what was gathered before the failure.
DocumentFacts inspect_document(const std::filesystem::path& file_path,
                               const std::optional<std::string>& password);

// The PDF analysis; throws only when the file cannot be read.
AuthenticityReport analyze_pdf_authenticity(
    const std::filesystem::path& file_path, const std::optional<std::string>& password,
    const std::optional<DocumentFacts>& known = std::nullopt);

// The public entry: a file that is not a ".pdf" (case-insensitive), or any failure, gives the
// not-applicable report. `known` holds facts the caller has already read from this same file,
// so that its pages are not read twice.
AuthenticityReport analyze_authenticity(const std::filesystem::path& file_path,
                                        const std::optional<std::string>& password,
                                        const std::optional<DocumentFacts>& known = std::nullopt);

// True when the report holds a finding with this code.
bool has_finding(const AuthenticityReport& report, const std::string& code);

}  // namespace kestrova::forensics
