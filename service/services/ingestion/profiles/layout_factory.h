#pragma once
// Turns a user's manual mapping into a layout template.
#include <string>

#include "models/exchange_records.h"
#include "models/layout_records.h"

namespace kestrova::layout {

// Page 1's size in points rounded to a multiple of 5 (half to even); boxes whose right or
// bottom edge exceeds 1.1 are taken to be in points and divided by page 1's exact size.
// Raises pdf::PdfError when the file cannot be opened.
LayoutMapping create_layout_mapping(const InteractiveMappingRequest& request,
                                    const std::string& bank_code, const std::string& country,
                                    const std::string& tier);

// Local time as a PDF date string with its offset: D:20240305142201+01'00'.
std::string pdf_date_now_local();

}  // namespace kestrova::layout
