// MuPDF plumbing shared by the layer's sources (not part of its public API).
#pragma once

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "services/pdf/pdf_types.h"

namespace kestrova::pdf::detail {

// This thread's context, cloned from one base context whose store and locks all share.
fz_context* context();

// While it lives, this thread reads with a context of its own made afresh, sharing no store
// and no locks with any other: MuPDF takes its allocator lock for every block and every
// reference it counts, so threads reading at once on contexts of one family wait on each
// other most of the time. Its blocks count against the same memory budget; its store (MuPDF's
// cache) holds at most `store_bytes`. What it opened must be gone before it ends. Throws
// std::bad_alloc.
class IsolatedContext {
  public:
    explicit IsolatedContext(size_t store_bytes);
    ~IsolatedContext();
    IsolatedContext(const IsolatedContext&) = delete;
    IsolatedContext& operator=(const IsolatedContext&) = delete;

  private:
    struct Family;
    std::unique_ptr<Family> family_;
    fz_context* previous_;
    fz_context* ctx_ = nullptr;
};

// Raises the error MuPDF just caught on `ctx`, prefixed with `what`.
[[noreturn]] void raise_caught(fz_context* ctx, ErrorCode code, const std::string& what);

// Raises PdfError(kTooLarge), prefixed with `what`, once this thread's time limit has passed:
// finding a page in a wide page tree costs time but takes no memory, so the allocator alone
// would never stop a reader that visits every page.
void check_time_limit(const std::string& what);

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// This thread's time limit (none outside every TimeLimit).
Deadline deadline();

// While it lives, this thread reads under `limit`: a thread that reads for another carries
// the other's time limit.
class DeadlineScope {
  public:
    explicit DeadlineScope(Deadline limit);
    ~DeadlineScope();
    DeadlineScope(const DeadlineScope&) = delete;
    DeadlineScope& operator=(const DeadlineScope&) = delete;

  private:
    Deadline previous_;
};

}  // namespace kestrova::pdf::detail
