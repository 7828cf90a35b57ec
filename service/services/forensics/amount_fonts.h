#pragma once
// Figures drawn in a font the rest of a statement's amounts do not use: an embedded copy
// of the same font (a second subset) or another family on the same page.
#include <optional>
#include <string>
#include <vector>

#include "models/statement_records.h"
#include "services/pdf/pdf_types.h"

namespace kestrova::forensics {

// One text span that reads as an amount.
struct AmountSpan {
    std::string text;                   // trimmed span text
    std::string font;                   // as the PDF names it, may be empty
    std::string base;                   // without the subset prefix
    std::optional<std::string> subset;  // the six-letter tag
    std::string family;  // family key: style words and punctuation removed, lower case
    int page = 0;        // from 0
    std::string line;    // the span's whole line, at most 160 characters
    pdf::Rect bbox;      // rounded to one decimal
};

// The family key of a font name: "ABCDEF+Arial-BoldMT" gives "arial".
std::string font_family_key(const std::string& base_name);

// The amount spans of one page, from its spans in MuPDF's line order.
std::vector<AmountSpan> amount_spans(const std::vector<pdf::Span>& spans, int page);

// The evidence of mismatched amount fonts, or none.
std::optional<TextMap<Json>> evaluate_amount_fonts(const std::vector<AmountSpan>& spans);

}  // namespace kestrova::forensics
