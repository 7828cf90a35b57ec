// MuPDF plumbing shared by the layer's sources (not part of its public API).
#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <string>

#include "services/pdf/pdf_types.h"

namespace kestrova::pdf::detail {

// This thread's context, cloned from one base context whose store and locks all share.
fz_context* context();

// Raises the error MuPDF just caught on `ctx`, prefixed with `what`.
[[noreturn]] void raise_caught(fz_context* ctx, ErrorCode code, const std::string& what);

// Raises PdfError(kTooLarge), prefixed with `what`, once this thread's time limit has passed:
// finding a page in a wide page tree costs time but takes no memory, so the allocator alone
// would never stop a reader that visits every page.
void check_time_limit(const std::string& what);

}  // namespace kestrova::pdf::detail
