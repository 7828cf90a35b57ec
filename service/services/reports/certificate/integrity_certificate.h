#pragma once
// The statement integrity certificate: one PDF page per statement with the file's identity,
// six integrity checks (status and short detail each) and an overall verdict banner, in the
// report language. The verdicts are those the statement record carries: the signature and
// tampering checks read the authenticity report computed when the statement was imported.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/paths.h"
#include "models/statement_records.h"
#include "services/branding/branding.h"

namespace kestrova::reports::certificate {

struct CertificateCheck {
    std::string label;   // in the report language
    std::string status;  // "pass", "review", "info" or "na"
    std::string detail;  // short, mostly numeric
};

struct CertificateChecks {
    std::vector<CertificateCheck> checks;  // ledger, capture, signature, tampering, Benford, round
    std::string verdict;                   // "verified", "clean" or "review"
};

// The six checks and the verdict of one statement; `verification` may be absent (null in the
// request, or beyond the end of the list), which makes the ledger check "na".
CertificateChecks checks_for(const Statement& statement, const VerificationResult* verification,
                             std::string_view lang);

// Writes the certificate PDF (one page per statement) to `output_path` through a temporary
// file; the folder must exist. Returns the path. Throws std::runtime_error with the text the
// export route shows ("No statements supplied for integrity certificate." for an empty list).
// `brand` names the firm on each page (none given: the product's own name); the file gets
// `modes`.
std::string build_integrity_certificates(
    const std::vector<Statement>& statements,
    const std::vector<std::optional<VerificationResult>>& verifications,
    const std::string& output_path, std::string_view language = "en",
    const branding::ReportBranding& brand = {},
    const UserFileModes& modes = UserFileModes::of_this_process());

}  // namespace kestrova::reports::certificate
