#pragma once
// The cash-flow diagram that the interface rasterises and sends with a report request as
// Base64 PNG text: decoded once, then placed on a page of its own in PDFs (upright under its
// title) or anchored at a cell in workbooks. Nothing here fails a report: every
// problem is a warning and "no image".
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "services/reports/engine/pdf/document.h"
#include "services/reports/engine/pdf/flowables.h"
#include "services/reports/engine/xlsx/sheet_model.h"

namespace kestrova::reports {

// The image bytes of standard Base64 text, optionally behind a data-URL prefix ("data:...,").
// Characters outside the alphabet are skipped; wrong padding is a failure. Absent, empty or
// undecodable text gives nullopt (the last with a warning).
std::optional<std::string> decode_png(const std::optional<std::string>& base64);

// A page break, the diagram's title (markup, in `title_style`), the image upright, fitted
// into max_width × max_height, and a spacer; nothing without usable bytes.
pdf::Story sankey_pdf_story(const std::optional<std::string>& bytes, const std::string& title,
                            const pdf::TextStyle& title_style, double max_width, double max_height);

// Places the image with its top-left corner at `anchor` ("E3"), at most `max_w_px` wide (the
// aspect kept, whole pixels); false when there is nothing to place or it cannot be placed.
bool embed_sankey_in_sheet(xlsx::Sheet& sheet, const std::optional<std::string>& bytes,
                           std::string_view anchor = "A1", int max_w_px = 1000);

// Row and column (from 0) of an "A1"-style cell name; nullopt when it is not one.
std::optional<std::pair<int, int>> parse_cell_name(std::string_view name);

}  // namespace kestrova::reports
