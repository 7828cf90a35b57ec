/*
 * Builds cell styles in small steps: each takes a Style by value, changes a few fields and returns
 * it, so calls nest and the caller's own style stays as it was. The remaining functions write to
 * the sheet they are given: a header row, column widths or a pie chart. None keeps state between
 * calls.
 */
#include "services/reports/common/sheet_style.h"

namespace kestrova::reports::sheet {

using xlsx::Color;
using xlsx::Style;

Style font(std::string_view name, double size, bool bold, std::optional<Color> color, bool italic) {
    Style s;
    s.font_name = std::string(name);
    s.font_size = size;
    s.bold = bold;
    s.italic = italic;
    s.font_color = color;
    return s;
}

Style filled(Style s, Color fill) {
    s.fill = fill;
    return s;
}

Style bordered(Style s, Color colour) {
    s.border = xlsx::Border::Thin;
    s.border_color = colour;
    return s;
}

// This and centred both set valign, so when they are nested the outer call decides it.
Style wrapped(Style s) {
    s.wrap = true;
    s.valign = xlsx::VAlign::Top;
    return s;
}

Style centred(Style s) {
    s.align = xlsx::HAlign::Center;
    s.valign = xlsx::VAlign::Center;
    s.wrap = true;
    return s;
}

void header_row(xlsx::Sheet& sh, int row, const std::vector<std::string>& headers,
                const Style& style, int first_col) {
    for (size_t i = 0; i < headers.size(); ++i)
        sh.set(row, first_col + static_cast<int>(i), headers[i], style);
}

void widths(xlsx::Sheet& sh, const std::vector<std::pair<char, double>>& list) {
    // col subtracts 'A', so each letter must be a single capital: 'C' is column 2.
    for (auto [letter, w] : list)
        sh.set_column_width(col(letter), w);
}

void category_pie(xlsx::Sheet& sh, const std::string& title, int header_row, int last_row,
                  int at_col) {
    constexpr int kNames = 0;
    constexpr int kAmounts = 1;
    xlsx::Chart chart;
    chart.type = xlsx::ChartType::Pie;
    chart.title = title;
    chart.width_cm = 18;
    chart.height_cm = 12;
    xlsx::ChartSeries s;
    s.name_cell = xlsx::SheetRange{&sh, {header_row, kAmounts, header_row, kAmounts}};
    // Both ends are included: header_row 4 and last_row 9 chart rows 5 to 9.
    s.categories = {&sh, {header_row + 1, kNames, last_row, kNames}};
    s.values = {&sh, {header_row + 1, kAmounts, last_row, kAmounts}};
    s.percentage_labels = true;
    chart.series.push_back(s);
    sh.insert_chart(header_row, at_col, chart);
}

}  // namespace kestrova::reports::sheet
