#pragma once
// Internal to the PDF engine: pango layouts on the privately registered fonts.
#include <pango/pangocairo.h>

#include <memory>
#include <string_view>

#include "services/reports/engine/pdf/flowables.h"

namespace kestrova::reports::pdf::detail {

struct LayoutDeleter {
    void operator()(PangoLayout* l) const { g_object_unref(l); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, LayoutDeleter>;

// A layout of `markup` in `style`, wrapped at `width` points (no wrapping when width <= 0).
// Markup that pango refuses is shown as its plain text instead, with a warning.
LayoutPtr make_layout(std::string_view markup, const TextStyle& style, double width);

// Draws a layout with its top-left corner at (x, y).
void show_layout(cairo_t* cr, PangoLayout* layout, double x, double y);

// Height of the layout in points, and the top and bottom of each line.
double layout_height(PangoLayout* layout);

void set_color(cairo_t* cr, const Rgb& c);

}  // namespace kestrova::reports::pdf::detail
