#pragma once
// Every page of a statement as word boxes in page fractions, optionally with a picture of
// the page: the one coordinate frame of the manual mapper and of the column-first engine.
#include <filesystem>
#include <limits>
#include <string_view>
#include <vector>

#include "models/exchange_records.h"

namespace kestrova::ingestion {

inline constexpr const char* kLayoutVersion = "BASELINE_V16.3_HARMONIZED";

// Words use a 2-pt gap tolerance and keep no blanks; each gets a fixed 12-pt box around its
// own middle, and is widened by 1.5 pt on each side;
// values are fractions of the page rounded to 5 decimals, not clamped. Pages are read in
// their displayed frame (the page box's corner is the origin, /Rotate applied). Pictures are
// JPEG (quality 85) at 144 dpi, Base64. Raises pdf::PdfError when the file cannot be read,
// including kNeedsPassword / kWrongPassword for an encrypted file.
// Pages counted from 0: `count` of them from `first`, cut at the document's end.
struct PageSpan {
    int first = 0;
    int count = std::numeric_limits<int>::max();
};
std::vector<PdfPageLayout> extract_pdf_layout(const std::filesystem::path& file_path,
                                              bool include_images = true,
                                              std::string_view password = {}, PageSpan span = {});

// Python's round(value, places): the exact binary value rounded half to even.
double round_places(double value, int places);

}  // namespace kestrova::ingestion
