#pragma once
// The parse router: the door for statements.
#include <filesystem>
#include <optional>
#include <string>

#include "core/http_app.h"
#include "models/exchange_records.h"

namespace kestrova {

// The upload folder inside the service's private temporary folder.
std::filesystem::path upload_dir();

// POST /get-layout, as a plain function (for tests and other callers).
PdfLayoutResponse get_pdf_layout(const std::string& file_path,
                                 const std::optional<std::string>& pdf_password);

}  // namespace kestrova
