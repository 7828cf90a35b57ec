#pragma once
// Tables with fixed column widths, per-cell styles and header rows repeated on every page when
// the table splits across pages (it splits between rows, never leaving a header with fewer
// than two body rows). Text cells break lines at blanks only: a word too wide for its column
// (a date, a tier, an IBAN) is set in a smaller size instead of being cut.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/reports/engine/pdf/flowables.h"

namespace kestrova::reports::pdf {

enum class VAlignment { Top, Middle, Bottom };

struct Padding {
    double top = 3, bottom = 3, left = 6, right = 6;
};

struct TableCell {
    // Either markup text wrapped in the cell's text style...
    std::string markup;
    // ...or elements stacked top to bottom (when not empty, markup is ignored).
    std::vector<std::shared_ptr<Flowable>> content;
    // Styles for this cell only; unset parts take the table's defaults.
    std::optional<TextStyle> text;
    std::optional<Rgb> background;
    std::optional<Padding> padding;
    std::optional<VAlignment> valign;
    // Alignment of the text alone: header cells keep the header's font and colour with it.
    std::optional<Align> align;
    // Figures: set smaller rather than broken over two lines.
    bool one_line = false;

    TableCell() = default;
    TableCell(std::string m) : markup(std::move(m)) {}  // NOLINT: cells from text
    TableCell(const char* m) : markup(m) {}             // NOLINT
};

struct Line {
    double width = 0.5;
    Rgb color = kBlack;
};

struct TableStyle {
    TextStyle text;  // default cell text
    Padding padding;
    VAlignment valign = VAlignment::Top;
    std::optional<Rgb> background;
    // Rows whose index (within the body, after the header rows) is odd get this background,
    // when a cell sets none of its own.
    std::optional<Rgb> zebra;
    // Leave the last row out of the zebra (totals rows).
    bool zebra_skips_last = false;
    std::optional<TextStyle> header_text;
    std::optional<Rgb> header_background;
    std::optional<Line> line_below_header;
    std::optional<Line> line_below_rows;  // below every body row
    std::optional<Line> box;              // the outline
    std::optional<Line> inner_grid;       // between all cells
};

struct TableSpec {
    std::vector<double> column_widths;  // points
    std::vector<std::vector<TableCell>> rows;
    int header_rows = 0;  // repeated on every page the table spans
    TableStyle style;
    Align align = Align::Left;  // of the whole table in the frame
    double space_before = 0, space_after = 0;
    // Called per cell to adjust its style after the table's defaults were applied (row and
    // column count from 0, header rows included).
    std::function<void(int row, int col, TableCell&)> style_cell;
};

std::unique_ptr<Flowable> table(TableSpec spec);

}  // namespace kestrova::reports::pdf
