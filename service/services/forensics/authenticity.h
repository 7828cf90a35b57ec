#pragma once
// Tamper-risk verdict for an imported statement file, read exactly as the user picked it.
// The embedded signatures are checked first; a trusted one is the only positive verdict.
// Otherwise each check inspects facts gathered once from the document (or the raw bytes)
// and appends at most one finding; the score and band follow from the findings' severities.
// The analysis never breaks an import: whatever goes wrong, the caller gets a report.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/statement_records.h"
#include "services/pdf/pdf_types.h"

namespace kestrova::pdf {
class CachedDocument;
}

namespace kestrova::forensics {

class TrustSource;

inline constexpr const char* kAnalyzerVersion = "1.5";

// What the inspection of the document gathered. Anything that failed to read keeps its start
// value, so a check sees only what could be learnt.
struct DocumentFacts {
    int page_count = 0;
    // Code points of each page's trimmed plain text, summed. When the characters' own count
    // already clears the text-layer check, that count stands in (a lower bound of it).
    int64_t text_chars = 0;
    std::string producer, creator;              // Info dictionary, trimmed
    std::string creation_date, mod_date;        // Info dictionary, as written
    std::string xmp_producer, xmp_creator;      // pdf:Producer and xmp:CreatorTool
    std::vector<std::string> annotation_types;  // without links and pop-ups
    std::optional<TextMap<Json>> font_evidence;
};

// A PDF date ("D:20240301081500+01'00'"): the wall-clock time as written and, when the text
// gives one, its offset from UTC.
struct PdfDate {
    std::chrono::sys_seconds local;
    std::optional<std::chrono::minutes> offset;
};
std::optional<PdfDate> parse_pdf_date(std::string_view text);

// A tool's identity without versions and punctuation: "Acrobat Distiller 21.0 (Windows)"
// gives "acrobat distiller windows".
std::string normalise_tool(std::string_view name);

// A tool name as the tool lists are matched: trademark marks ("®", "™", "(R)", "(TM)"),
// version numbers and the word "PDF" dropped, blanks collapsed, case folded.
// "Microsoft® Word 2010" gives "microsoft word"; "Nitro PDF Pro 13" gives "nitro pro".
std::string fold_tool_name(std::string_view name);

// The first non-blank value of the tags in an XMP packet (element form, then attribute
// form), white space collapsed; empty when none.
std::string xmp_field(std::string_view xmp, const std::vector<std::string>& tags);

// Evidence that the Info dictionary and the XMP packet name different tools, or none.
std::optional<TextMap<Json>> detect_metadata_mismatch(const std::string& info_producer,
                                                      const std::string& info_creator,
                                                      const std::string& xmp_producer,
                                                      const std::string& xmp_creator);

// Evidence of more save generations than one write explains, or none. `explained` counts
// the generations that signing accounts for (a signature's own update, validation data).
std::optional<TextMap<Json>> detect_incremental_updates(std::string_view bytes, int explained = 0);

// "/JavaScript" and "/JS" where the bytes hold them; none when neither.
std::optional<std::vector<std::string>> detect_embedded_scripts(std::string_view bytes);

// The fixed title, severity and detail of a finding code; a non-empty `detail` replaces the
// fixed one.
AuthenticityFinding make_finding(const std::string& code, TextMap<Json> evidence,
                                 std::string detail = {});

// Weights: info 5, warning 25, critical 60; at most 100. Band "high_risk" with any critical
// finding, else "review" with any warning, else "clean".
std::pair<int, std::string> score_and_band(const std::vector<AuthenticityFinding>& findings);

// The rule checks over the gathered facts, in report order.
std::optional<AuthenticityFinding> check_text_layer(const DocumentFacts& facts);
std::optional<AuthenticityFinding> check_software(const DocumentFacts& facts);
std::optional<AuthenticityFinding> check_annotations(const DocumentFacts& facts);
std::optional<AuthenticityFinding> check_fonts(const DocumentFacts& facts);
std::optional<AuthenticityFinding> check_metadata_lineage(const DocumentFacts& facts);
std::optional<AuthenticityFinding> check_timestamps(const DocumentFacts& facts);

// Gathers the facts from an open, unlocked document, reading its pages through its cache so a
// caller that reads them too reads each page once. A locked document yields no page facts.
DocumentFacts inspect_document(pdf::CachedDocument& doc);

// Opens the PDF at `file` (with the password when it needs one) and gathers the facts. A
// document that cannot be opened or read yields what was gathered before the failure.
DocumentFacts inspect_document(const std::filesystem::path& file,
                               const std::optional<std::string>& password);

// The PDF analysis; throws only when the file cannot be read. Signatures are anchored in
// `trust`. `open`, when given, is the same file already opened (and unlocked) by the caller:
// its pages are read from it, not again.
AuthenticityReport analyze_pdf_authenticity(const std::filesystem::path& file_path,
                                            const std::optional<std::string>& password,
                                            const TrustSource& trust,
                                            pdf::CachedDocument* open = nullptr);

// The public entry: a file that is not a ".pdf" (case-insensitive), or any failure, gives the
// not-applicable report.
AuthenticityReport analyze_authenticity(const std::filesystem::path& file_path,
                                        const std::optional<std::string>& password,
                                        const TrustSource& trust,
                                        pdf::CachedDocument* open = nullptr);

// True when the report holds a finding with this code.
bool has_finding(const AuthenticityReport& report, const std::string& code);

}  // namespace kestrova::forensics
