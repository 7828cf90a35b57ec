#pragma once
// The cell styles the report workbooks share: a font, a fill, a thin border, wrapped or centred
// text, a header row, column widths by letter, and the layouts' row and column numbering.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "services/reports/engine/xlsx/sheet_model.h"

namespace kestrova::reports::sheet {

// Spreadsheet rows count from 1 and columns by letter, as in the layouts the sheets follow.
constexpr int r(int spreadsheet_row) {
    return spreadsheet_row - 1;
}
constexpr int col(char letter) {
    return letter - 'A';
}

// `name` empty is the workbook's default font.
xlsx::Style font(std::string_view name, double size, bool bold, std::optional<xlsx::Color> color,
                 bool italic = false);
xlsx::Style filled(xlsx::Style s, xlsx::Color fill);
// A thin border on all four sides.
xlsx::Style bordered(xlsx::Style s, xlsx::Color colour);
// Wrapped and set at the top of the cell.
xlsx::Style wrapped(xlsx::Style s);
// Centred both ways and wrapped.
xlsx::Style centred(xlsx::Style s);

// `headers` in one row from `first_col` on, each cell in `style`.
void header_row(xlsx::Sheet& sh, int row, const std::vector<std::string>& headers,
                const xlsx::Style& style, int first_col = 0);
// Column widths by the columns' letters.
void widths(xlsx::Sheet& sh, const std::vector<std::pair<char, double>>& list);

// A pie chart (18 x 12 cm, percentage labels) of a category table: names in column A, amounts in
// column B, the header in `header_row` (its B cell names the series), the rows after it up to
// `last_row`; placed at the header row in column `at_col`.
void category_pie(xlsx::Sheet& sh, const std::string& title, int header_row, int last_row,
                  int at_col);

}  // namespace kestrova::reports::sheet
