#pragma once
// A workbook held in memory and written once with libxlsxwriter.
//
// libxlsxwriter fixes a cell's format when the cell is written and cannot read a cell back, so
// the report builders first fill this model — values, final styles, merges, widths, panes,
// filters, images, charts — and may restyle cells after the fact ("the whole row amber",
// "zebra only where no fill is set yet"). `Workbook::save` then writes everything in one pass
// and checks every libxlsxwriter result, so a refused cell fails the build instead of going
// missing.
//
// Rows and columns count from 0 (row 0 is sheet row 1, column 0 is column A). Sheet names are
// final when a sheet is added (translated and cut by the caller), unique without regard to case
// under a Unicode casefold, and charts refer to sheets by object, so their ranges always name
// the final sheet.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/decimal.h"

namespace kestrova::reports::xlsx {

// 0xRRGGBB.
using Color = uint32_t;

enum class HAlign : uint8_t { General, Left, Center, Right };
enum class VAlign : uint8_t { Default, Top, Center, Bottom };
enum class Border : uint8_t { None, Thin, Medium };

struct Style {
    std::string font_name;  // empty: the workbook default (Calibri)
    double font_size = 0;   // 0: the default (11)
    bool bold = false;
    bool italic = false;
    std::optional<Color> font_color;
    std::optional<Color> fill;  // solid background
    HAlign align = HAlign::General;
    VAlign valign = VAlign::Default;
    bool wrap = false;
    Border border = Border::None;  // all four sides
    Color border_color = 0x000000;
    std::string num_format;  // e.g. "#,##0.00" or "\"EUR \"#,##0.00;\"EUR \"-#,##0.00;"

    bool operator==(const Style&) const = default;
};

// A cell value: empty, text (always written as text, never as a formula), a number, a
// true/false value, or an exact decimal (written as a number; its own text counts for widths).
using Value = std::variant<std::monostate, std::string, double, bool, Decimal>;

struct Cell {
    Value value;
    uint32_t style = 0;  // index into the workbook's styles; 0 is the plain style
};

// A rectangular range of one sheet, inclusive.
struct CellRange {
    int first_row = 0, first_col = 0, last_row = 0, last_col = 0;
};

class Sheet;

// A range on a given sheet, for chart data.
struct SheetRange {
    const Sheet* sheet = nullptr;
    CellRange range;
};

enum class ChartType : uint8_t { Column, Bar, Line, Pie };
enum class LegendPosition : uint8_t { Default, None, Right, Left, Top, Bottom };

struct ChartSeries {
    std::optional<SheetRange> name_cell;  // a one-cell range holding the series name
    std::string name;                     // used when name_cell is absent
    SheetRange categories;
    SheetRange values;
    std::optional<Color> color;  // bar fill or line colour
    double line_width = 0;       // points; 0 keeps the default
    bool value_labels = false;
    bool percentage_labels = false;  // pies
};

struct Chart {
    ChartType type = ChartType::Column;
    std::string title;  // empty: no title
    int style = 0;      // the chart style number (1-48); 0 keeps the default
    std::vector<ChartSeries> series;
    std::string x_axis_name, y_axis_name;
    std::string y_num_format;
    LegendPosition legend = LegendPosition::Default;
    double width_cm = 0, height_cm = 0;  // 0: libxlsxwriter's default 480 × 288 pixels
};

// An image anchored at a cell with its top-left corner, placed at a size in screen pixels
// whatever resolution the file states.
struct SheetImage {
    int row = 0, col = 0;
    std::string bytes;  // PNG or JPEG
    double width_px = 0, height_px = 0;
    int x_offset = 0, y_offset = 0;
};

class Workbook;

class Sheet {
  public:
    const std::string& name() const { return name_; }

    // Writes a value with a style (interned in the workbook). Replaces what was there.
    void set(int row, int col, Value value, const Style& style = {});
    void set(int row, int col, Value value, uint32_t style_id);
    // Changes only the style of a cell (an empty cell keeps no value but carries the style).
    void set_style(int row, int col, const Style& style);
    // The cell, or null when nothing was written there.
    const Cell* find(int row, int col) const;
    const Style& style_at(int row, int col) const;
    // Applies `change` to the style of every cell in the range, empty cells included.
    template <class F>
    void restyle(const CellRange& r, F change) {
        for (int row = r.first_row; row <= r.last_row; ++row)
            for (int col = r.first_col; col <= r.last_col; ++col) {
                Style s = style_at(row, col);
                change(s);
                set_style(row, col, s);
            }
    }

    // Merges a range and writes its value into the top-left cell with the style on every cell
    // of the range. Throws std::logic_error when the range overlaps an earlier merge or is a
    // single cell.
    void merge(const CellRange& r, Value value, const Style& style = {});
    const std::vector<CellRange>& merges() const { return merges_; }

    void set_column_width(int col, double width);  // in characters
    void set_row_height(int row, double points);
    // Each column from first to last gets the code-point length of its longest cell text plus
    // `padding`, at most `max_width` (cells in merged ranges do not count).
    void auto_fit_columns(int first_col, int last_col, double padding = 4, double max_width = 60);
    std::optional<double> column_width(int col) const;

    // Rows above `row` and columns left of `col` stay in view.
    void freeze_panes(int row, int col);
    void autofilter(const CellRange& r);
    void hide_gridlines();

    void insert_image(SheetImage image);
    void insert_chart(int row, int col, Chart chart);

    // The text of a cell's value as written ("" when empty): for widths and for tests.
    std::string text_at(int row, int col) const;
    int last_row() const { return static_cast<int>(rows_.size()) - 1; }

  private:
    friend class Workbook;
    Sheet(Workbook& book, std::string name) : book_(book), name_(std::move(name)) {}
    Cell& at(int row, int col);

    Workbook& book_;
    std::string name_;
    std::vector<std::vector<std::optional<Cell>>> rows_;
    std::vector<CellRange> merges_;
    std::map<int, double> widths_;
    std::map<int, double> heights_;
    std::optional<std::pair<int, int>> freeze_;
    std::optional<CellRange> filter_;
    bool hide_gridlines_ = false;
    std::vector<SheetImage> images_;
    std::vector<std::pair<std::pair<int, int>, Chart>> charts_;
};

// A legal sheet name from any text: the characters [ ] : * ? / \ removed, leading and trailing
// apostrophes stripped, cut to `max_len` code points; `fallback` when nothing is left.
std::string legal_sheet_name(std::string_view wanted, size_t max_len = 31,
                             std::string_view fallback = "Sheet");

class Workbook {
  public:
    Workbook();
    ~Workbook();
    Workbook(const Workbook&) = delete;
    Workbook& operator=(const Workbook&) = delete;

    // Adds a sheet under its final name. Throws std::invalid_argument when the name is not
    // legal (see legal_sheet_name, at most 31 code points) or is already used, compared under
    // a Unicode casefold.
    Sheet& add_sheet(std::string_view name);
    // True when a sheet of that name exists (casefolded comparison).
    bool has_sheet(std::string_view name) const;
    // `wanted` made legal and cut to `max_len`; when taken, its first code points followed by
    // "_2", "_3", ... cut so the whole stays within `max_len`.
    std::string unique_sheet_name(std::string_view wanted, size_t max_len = 31,
                                  std::string_view fallback = "Sheet") const;

    const std::vector<std::unique_ptr<Sheet>>& sheets() const { return sheets_; }
    Sheet* sheet(std::string_view name);

    uint32_t style_id(const Style& style);
    const Style& style(uint32_t id) const { return styles_[id]; }

    void set_properties(std::string title, std::string subject, std::string author);

    // Writes the workbook to `path`. Throws std::runtime_error naming the sheet and cell of
    // the first thing libxlsxwriter refused.
    void save(const std::filesystem::path& path) const;

  private:
    std::vector<std::unique_ptr<Sheet>> sheets_;
    std::vector<Style> styles_;
    std::map<std::string, uint32_t> style_index_;
    std::string title_, subject_, author_;
};

// "A1"-style name of a cell (0-based row and column).
std::string cell_name(int row, int col);

}  // namespace kestrova::reports::xlsx
