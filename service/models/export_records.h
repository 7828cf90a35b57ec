#pragma once
// Requests of the export routes that are not shared with other components.
#include <optional>
#include <string>
#include <vector>

#include "core/record.h"
#include "models/statement_records.h"

namespace kestrova {

struct IntegrityCertificateRequest {
    std::vector<Statement> statements;
    // Null (or absent at a position) where a statement was never verified.
    std::vector<std::optional<VerificationResult>> verifications;
    std::string output_path;
    std::string language = "en";

    static const Schema<IntegrityCertificateRequest>& schema();
};

}  // namespace kestrova
