/*
 * Builds the styles, tables, tiles, logo and pie chart that PDF reports share, and their page
 * footer. The builders hand back a style, a spec or a finished element for the caller to place.
 * add_page_footer instead changes the document's options and leaves a callback there that draws on
 * each page.
 */
#include "services/reports/common/pdf_style.h"

#include <stdexcept>

#include "services/reports/common/report_text.h"
#include "services/reports/i18n/translations.h"
#include "services/reports/images/logo_image.h"

namespace kestrova::reports {

using namespace kestrova::reports::pdf;

namespace {

constexpr int kTilesPerRow = 3;
constexpr double kTileWidth = 5.5 * kCm;
// The footer's text sits this far above the page's foot, its rule this far below the top; the
// margins keep the flow clear of both.
constexpr double kFooterFromFoot = 1.2 * kCm;
constexpr double kRuleFromTop = 1.0 * kCm;
// 1.6 cm is about 45 points; the footer takes 34 points of gap plus 8 of text, so a larger footer
// font needs a larger margin.
constexpr double kFurnitureMargin = 1.6 * kCm;
constexpr double kRuleInset = 2 * kCm;

}  // namespace

TextStyle text_style(double size, bool bold, Rgb color, double leading, Align align, double before,
                     double after) {
    TextStyle s;
    s.size = size;
    s.bold = bold;
    s.color = color;
    s.leading = leading;
    s.align = align;
    s.space_before = before;
    s.space_after = after;
    return s;
}

// Levels of 1 and below share the largest style and levels of 3 and above the smallest, so no
// level is refused.
TextStyle heading_style(int level, Rgb colour) {
    TextStyle s = level <= 1   ? text_style(22, true, colour, 0, Align::Left, 0, 10)
                  : level == 2 ? text_style(14, true, colour, 0, Align::Left, 12, 6)
                               : text_style(11, true, colour, 0, Align::Left, 8, 4);
    // Stops a heading from being left alone at the foot of a page.
    s.keep_with_next = true;
    return s;
}

Rgb accent_colour(const branding::ReportBranding& brand, Rgb own) {
    if (!brand.use_custom) return own;
    // stoul throws on text that does not start with a hex number, such as "#1A2B3C", so accent_hex
    // has to give the bare digits.
    return Rgb::hex(static_cast<uint32_t>(std::stoul(branding::accent_hex(brand), nullptr, 16)));
}

// Returns the spec without rows: the caller adds them, header row first. That row is set in white,
// so `header` has to be dark enough to read it on.
TableSpec zebra_table(const std::vector<double>& widths_cm, const TextStyle& cell, Rgb header) {
    TableSpec spec;
    for (double w : widths_cm)
        spec.column_widths.push_back(w * kCm);
    spec.header_rows = 1;
    spec.style.text = cell;
    spec.style.padding = {4, 4, 5, 5};
    spec.style.valign = VAlignment::Middle;
    spec.style.zebra = kSlateLight;
    spec.style.header_text = text_style(9, true, kWhite);
    spec.style.header_background = header;
    return spec;
}

// Null means a cover without a logo, either because none is set or because it could not be read,
// so the caller has to test the result.
std::unique_ptr<Flowable> cover_logo(const branding::ReportBranding& brand, double side,
                                     const Logger& log, std::string_view where) {
    const auto logo = branding::effective_logo_path(brand);
    if (!logo) return nullptr;
    try {
        auto img = image(read_logo(*logo), side, side, Align::Center);
        // Thrown so that a null image ends in the same warning as a failed read.
        if (!img) throw std::runtime_error("unreadable image " + logo->string());
        return img;
    } catch (const std::exception& e) {
        log.warning("Could not embed branding logo on " + std::string(where) +
                    " cover: " + e.what());
        return nullptr;
    }
}

std::unique_ptr<Flowable> cover_facts(const std::vector<std::pair<std::string, std::string>>& rows,
                                      Rgb label_colour, Padding padding) {
    TableSpec spec;
    spec.column_widths = {5 * kCm, 11 * kCm};
    spec.style.text = text_style(10, false, kSlateDark);
    spec.style.padding = padding;
    spec.style.line_below_rows = Line{0.5, kPaleGrey};
    for (const auto& [name, value] : rows) {
        TableCell label(name);
        label.text = text_style(10, true, label_colour);
        label.background = kSlateLight;
        spec.rows.push_back({label, TableCell(value)});
    }
    return table(std::move(spec));
}

std::unique_ptr<Flowable> figure_tiles(const std::vector<FigureTile>& tiles, Rgb background,
                                       Rgb value_colour, Align align) {
    TableSpec grid;
    grid.column_widths.assign(kTilesPerRow, kTileWidth);
    grid.style.background = background;
    grid.style.padding = {6, 6, 4, 4};
    grid.style.valign = VAlignment::Middle;
    grid.style.box = Line{0.5, kPaleGrey};
    grid.style.inner_grid = Line{0.5, kWhite};
    grid.align = align;
    const TextStyle value = text_style(14, true, value_colour, 18, Align::Center);
    const TextStyle label = text_style(8, false, kSlateMedium, 0, Align::Center);
    // Seven tiles give rows of 3, 3 and 1; the last row is not filled up with empty cells.
    for (size_t first = 0; first < tiles.size(); first += kTilesPerRow) {
        std::vector<TableCell> cells;
        for (size_t i = first; i < first + kTilesPerRow && i < tiles.size(); ++i) {
            TableCell cell;
            cell.content.push_back(paragraph(tiles[i].value, value));
            cell.content.push_back(paragraph(tiles[i].label, label));
            cells.push_back(std::move(cell));
        }
        grid.rows.push_back(std::move(cells));
    }
    return table(std::move(grid));
}

std::unique_ptr<Drawing> category_pie(const std::vector<std::pair<std::string, Decimal>>& sorted,
                                      std::span<const Rgb> colours) {
    constexpr double kWidthCm = 17, kHeightCm = 7.5, kDiameterCm = 6.5, kTopCm = 0.5;
    constexpr size_t kLabelLength = 18;
    auto drawing = std::make_unique<Drawing>(kWidthCm * kCm, kHeightCm * kCm);
    if (sorted.empty()) return drawing;
    PieChart pie;
    pie.diameter = kDiameterCm * kCm;
    // (17 - 6.5) / 2 puts the left edge at 5.25 cm, and 7.5 - 0.5 - 6.5 leaves `y` at 0.5 cm, so
    // the circle is centred both ways.
    pie.x = (kWidthCm - kDiameterCm) / 2 * kCm;
    pie.y = kHeightCm * kCm - kTopCm * kCm - pie.diameter;
    // Stops at the shorter list: with 10 categories and 8 colours the last two get no slice.
    for (size_t i = 0; i < sorted.size() && i < colours.size(); ++i)
        pie.slices.push_back(
            {shorten(sorted[i].first, kLabelLength), sorted[i].second.to_double(), colours[i]});
    drawing->add(pie);
    return drawing;
}

// Replaces the top and bottom margins and any on_page callback already set.
void add_page_footer(DocumentOptions& options, const branding::ReportBranding& brand,
                     std::string_view lang, std::string_view footer_key, Rgb rule_colour) {
    std::string footer = i18n::t(footer_key, lang);
    if (brand.use_custom) footer = branding::firm_label(brand) + " · " + footer;
    const std::string lead = footer + " · " + i18n::t("common.page_label", lang) + " ";
    options.margin_top = options.margin_bottom = kFurnitureMargin;
    // Runs when pages are drawn, after this call has returned, so it holds copies and no views of
    // `lang` or `footer_key`.
    options.on_page = [lead, rule_colour](cairo_t* cr, const PageInfo& page) {
        const TextStyle s = text_style(8, false, kSlateMedium);
        // Escaped because a firm's name may hold "&" or "<". y grows downwards, so the gap and the
        // text size both come off the page height.
        draw_text(cr, escape_markup(lead + std::to_string(page.number)), s, page.width / 2,
                  page.height - kFooterFromFoot - s.size, Align::Center);
        cairo_set_source_rgb(cr, rule_colour.r, rule_colour.g, rule_colour.b);
        cairo_set_line_width(cr, 1.0);
        cairo_move_to(cr, kRuleInset, kRuleFromTop);
        cairo_line_to(cr, page.width - kRuleInset, kRuleFromTop);
        cairo_stroke(cr);
    };
}

}  // namespace kestrova::reports
