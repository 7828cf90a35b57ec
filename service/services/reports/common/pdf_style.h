#pragma once
// The look the PDF reports share: text styles in one call, the heading ladder in a report's
// colour, the firm's accent, the report greys, zebra tables with a coloured header, the cover's
// logo and facts, the figure tiles, the category pie and the page footer.
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/decimal.h"
#include "core/log.h"
#include "services/branding/branding.h"
#include "services/reports/engine/pdf/charts.h"
#include "services/reports/engine/pdf/document.h"
#include "services/reports/engine/pdf/flowables.h"
#include "services/reports/engine/pdf/table.h"

namespace kestrova::reports {

// Body text, muted text, zebra stripes and hairlines.
inline const pdf::Rgb kSlateDark = pdf::Rgb::hex(0x374151);
inline const pdf::Rgb kSlateMedium = pdf::Rgb::hex(0x6B7280);
inline const pdf::Rgb kSlateLight = pdf::Rgb::hex(0xF1F5F9);
inline const pdf::Rgb kPaleGrey = pdf::Rgb::hex(0xE5E7EB);

pdf::TextStyle text_style(double size, bool bold = false, pdf::Rgb color = pdf::kBlack,
                          double leading = 0, pdf::Align align = pdf::Align::Left,
                          double before = 0, double after = 0);

// Bold headings of levels 1 to 3 (22, 14 and 11 points) in `colour`.
pdf::TextStyle heading_style(int level, pdf::Rgb colour);

// The firm's accent with custom branding on, else the report's own colour.
pdf::Rgb accent_colour(const branding::ReportBranding& brand, pdf::Rgb own);

// One header row in bold white on `header`, body rows in `cell` striped with kSlateLight,
// widths in centimetres.
pdf::TableSpec zebra_table(const std::vector<double>& widths_cm, const pdf::TextStyle& cell,
                           pdf::Rgb header);

// The stored firm logo fitted in a `side` square, centred; null (with a warning naming `where`)
// when there is none to show or it cannot be read.
std::unique_ptr<pdf::Flowable> cover_logo(const branding::ReportBranding& brand, double side,
                                          const Logger& log, std::string_view where);

// The cover's two columns of label and value (both markup), the label in bold `label_colour`
// on kSlateLight.
std::unique_ptr<pdf::Flowable> cover_facts(
    const std::vector<std::pair<std::string, std::string>>& rows, pdf::Rgb label_colour,
    pdf::Padding padding);

struct FigureTile {
    std::string value, label;  // markup
};
// Tiles three to a row: the value large in `value_colour` over its small grey label.
std::unique_ptr<pdf::Flowable> figure_tiles(const std::vector<FigureTile>& tiles,
                                            pdf::Rgb background, pdf::Rgb value_colour,
                                            pdf::Align align);

// The largest categories (as many as there are colours) as a pie centred in a 17 × 7.5 cm
// drawing; the empty drawing when there are none.
std::unique_ptr<pdf::Drawing> category_pie(
    const std::vector<std::pair<std::string, Decimal>>& sorted, std::span<const pdf::Rgb> colours);

// Margins for a footer on every page: "<firm> · <footer>" (the firm with custom branding only)
// and the page label with the page number, centred at the foot, and a rule in `rule_colour`
// across the top.
void add_page_footer(pdf::DocumentOptions& options, const branding::ReportBranding& brand,
                     std::string_view lang, std::string_view footer_key, pdf::Rgb rule_colour);

// What every report's PDF builder does with its story: blocks appended in order (a null block,
// one with nothing to show, is left out), paragraphs in a style, right-aligned one-line cells.
struct StoryBuilder {
    pdf::Story story;

    void add(std::unique_ptr<pdf::Flowable> f) {
        if (f) story.push_back(std::move(f));
    }
    void para(std::string markup, pdf::TextStyle s) { add(pdf::paragraph(std::move(markup), s)); }
    static pdf::TableCell right_cell(std::string markup) {
        pdf::TableCell c(std::move(markup));
        c.align = pdf::Align::Right;
        c.one_line = true;
        return c;
    }
};

}  // namespace kestrova::reports
