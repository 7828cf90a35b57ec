#pragma once
// The basic flowing elements: paragraphs in the small markup (markup.h), spacers, rules, page
// breaks, fitted images and the full-frame rotated image; and drawing text outside the flow
// (footers, chart labels).
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "services/reports/engine/pdf/document.h"
#include "services/reports/engine/pdf/markup.h"

namespace kestrova::reports::pdf {

enum class Align { Left, Center, Right, Justify };

struct TextStyle {
    std::string family = kSansFamily;
    double size = 10;
    bool bold = false;
    bool italic = false;
    Rgb color = kBlack;
    double leading = 0;  // baseline distance; 0 gives 1.2 × size
    Align align = Align::Left;
    double space_before = 0, space_after = 0;
    double indent_left = 0, indent_right = 0;
    bool keep_with_next = false;  // headings

    TextStyle with_size(double s) const {
        TextStyle t = *this;
        t.size = s;
        return t;
    }
};

// Wraps markup text to the width; splits between lines across pages.
std::unique_ptr<Flowable> paragraph(std::string markup, TextStyle style);
// Plain text (escaped here), for values from outside.
std::unique_ptr<Flowable> text_paragraph(std::string_view text, TextStyle style);
std::unique_ptr<Flowable> spacer(double height);
// A horizontal line across the frame (or `width` when given), `thickness` high.
std::unique_ptr<Flowable> rule(double thickness, Rgb color, double space_before = 0,
                               double space_after = 0, std::optional<double> width = {});
std::unique_ptr<Flowable> page_break();
// A PNG or JPEG scaled to fit within width × height keeping its aspect ratio, aligned in the
// frame. Null when the bytes are no image or declare a size beyond the limits.
std::unique_ptr<Flowable> image(const std::string& bytes, double max_width, double max_height,
                                Align align = Align::Center);
// An element that claims the whole frame and draws the image turned a quarter turn
// counter-clockwise about the frame's centre, scaled by min(frame width ÷ image height, frame
// height ÷ image width), transparency kept. Null for bytes that are no acceptable image.
std::unique_ptr<Flowable> rotated_full_frame_image(const std::string& bytes);

// Draws one line of markup outside the flow with its baseline-free top at y; `align` places it
// left from x, centred on x, or ending at x. Returns the width drawn.
double draw_text(cairo_t* cr, std::string_view markup, const TextStyle& style, double x, double y,
                 Align align = Align::Left);
// The width and height one line of markup takes in a style.
std::pair<double, double> measure_text(std::string_view markup, const TextStyle& style);

}  // namespace kestrova::reports::pdf
