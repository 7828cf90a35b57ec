#pragma once
// The parse router: the door for statements.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "core/http_app.h"
#include "models/exchange_records.h"
#include "models/parse_records.h"
#include "services/ingestion/parse_service.h"

namespace kestrova {

// The upload folder inside the service's private temporary folder.
std::filesystem::path upload_dir();

// Pages one /get-layout reply may picture: the mapper shows a statement's first pages and
// asks for the others by range, and a pictured page costs about 150 kB of reply.
inline constexpr int kMaxLayoutPages = 20;

// POST /get-layout, as a plain function (for tests and other callers), within the same time
// budget as a parse.
PdfLayoutResponse get_pdf_layout(const LayoutRequest& request,
                                 std::chrono::milliseconds budget = ingestion::kRequestBudget);

}  // namespace kestrova
