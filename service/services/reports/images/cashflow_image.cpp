/*
 * Takes the cash-flow picture from Base64 text to a PDF page or a worksheet cell. decode_png
 * produces the bytes, and both placing functions accept its optional result directly, so an absent
 * picture passes through as an empty story or false. Decoding does not look at the image format;
 * that is checked when the picture is placed.
 */
#include "services/reports/images/cashflow_image.h"

#include <cctype>
#include <cmath>

#include "core/base64.h"
#include "core/log.h"
#include "core/text.h"
#include "services/reports/engine/pdf/flowables.h"
#include "services/reports/images/image_info.h"

namespace kestrova::reports {
namespace {

const Logger& logger() {
    static const Logger l("reports.images");
    return l;
}

bool in_alphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/' || c == '=';
}

}  // namespace

std::optional<std::string> decode_png(const std::optional<std::string>& base64) {
    if (!base64 || base64->empty()) return std::nullopt;
    // Trimmed before the prefix test, so leading white space cannot hide "data:".
    std::string t = text::strip(*base64);
    if (t.starts_with("data:")) {
        const size_t comma = t.find(',');
        t = comma == std::string::npos ? "" : t.substr(comma + 1);
    }
    std::string kept;
    kept.reserve(t.size());
    // Line breaks in wrapped Base64 are dropped here. "=" counts as part of the alphabet so that
    // the padding still reaches the decoder.
    for (char c : t)
        if (in_alphabet(c)) kept.push_back(c);
    auto bytes = base64_decode(kept);
    if (!bytes) {
        logger().warning("Could not decode Sankey PNG: Incorrect padding or invalid Base64 text");
        return std::nullopt;
    }
    if (bytes->empty()) return std::nullopt;
    return bytes;
}

// Room between the diagram and what follows it on its page.
constexpr double kAfterDiagram = 18;

pdf::Story sankey_pdf_story(const std::optional<std::string>& bytes, const std::string& title,
                            const pdf::TextStyle& title_style, double max_width,
                            double max_height) {
    pdf::Story story;
    if (!bytes || bytes->empty()) return story;
    // Built before anything is added to the story, so an unusable picture leaves no blank page or
    // lone title behind.
    auto picture = pdf::image(*bytes, max_width, max_height);
    if (!picture) {
        logger().warning(
            "Could not build Sankey PDF page: not a PNG or JPEG of an acceptable size");
        return story;
    }
    story.push_back(pdf::page_break());
    story.push_back(pdf::paragraph(title, title_style));
    story.push_back(std::move(picture));
    story.push_back(pdf::spacer(kAfterDiagram));
    return story;
}

// Letters are read as a base-26 number without a zero, digits as the row, and both are then
// shifted to count from 0: "E3" gives row 2, column 4, and "AA1" gives column 1 × 26 + 1 - 1 = 26.
std::optional<std::pair<int, int>> parse_cell_name(std::string_view name) {
    size_t i = 0;
    int col = 0;
    while (i < name.size() && std::isalpha(static_cast<unsigned char>(name[i]))) {
        col = col * 26 + (std::toupper(static_cast<unsigned char>(name[i])) - 'A' + 1);
        // The worksheet limits are 16384 columns ("XFD") and 1048576 rows. Testing them inside the
        // loops also stops a long name from overflowing the int.
        if (col > 16384) return std::nullopt;
        ++i;
    }
    // Letters alone or digits alone are no cell name.
    if (i == 0 || i == name.size()) return std::nullopt;
    int row = 0;
    for (; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return std::nullopt;
        row = row * 10 + (name[i] - '0');
        if (row > 1048576) return std::nullopt;
    }
    if (row == 0) return std::nullopt;
    return std::pair{row - 1, col - 1};
}

bool embed_sankey_in_sheet(xlsx::Sheet& sheet, const std::optional<std::string>& bytes,
                           std::string_view anchor, int max_w_px) {
    if (!bytes || bytes->empty()) return false;
    const auto cell = parse_cell_name(anchor);
    const auto info = read_image_info(*bytes);
    if (!cell || !info || !image_size_allowed(*info)) {
        logger().warning(
            "Could not embed Sankey image in sheet: not a PNG or JPEG of an "
            "acceptable size, or a bad anchor " +
            std::string(anchor));
        return false;
    }
    const double w = info->width, h = info->height;
    // Narrower pictures keep their size. With the default limit of 1000, a 2000 × 1200 diagram
    // gets scale 0.5 and is placed at 1000 × 600.
    const double scale = w > max_w_px ? max_w_px / w : 1.0;
    xlsx::SheetImage img;
    img.row = cell->first;
    img.col = cell->second;
    img.bytes = *bytes;
    img.width_px = std::floor(w > 0 ? w * scale : max_w_px);
    img.height_px = std::floor(h > 0 ? h * scale : 0.6 * max_w_px);
    sheet.insert_image(std::move(img));
    return true;
}

}  // namespace kestrova::reports
