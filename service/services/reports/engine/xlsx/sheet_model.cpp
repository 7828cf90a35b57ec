/*
 * Builds a workbook in memory and writes it out through libxlsxwriter in one pass at the end. Each
 * sheet keeps rows of optional cells, and a cell holds a value plus the number of a style that the
 * workbook stores once and shares between its sheets. Positions, names and merges are checked
 * while the model is filled, but image bytes are examined and library calls made only in the save.
 * The save creates the worksheets, fills them one by one from the model, closes the library's
 * workbook to produce the file, and then shortens the number texts in that file.
 */
#include "services/reports/engine/xlsx/sheet_model.h"

#include <xlsxwriter.h>

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "core/text.h"
#include "services/reports/engine/xlsx/number_text.h"
#include "services/reports/images/image_info.h"

namespace kestrova::reports::xlsx {
namespace {

// Size of an xlsx worksheet. Indexes in this model count from zero, so the last legal row is
// 1048575 and the last legal column 16383.
constexpr int kMaxRows = 1048576;
constexpr int kMaxCols = 16384;
// libxlsxwriter's default chart size in pixels, and screen pixels per centimetre at 96 dpi.
constexpr double kDefaultChartWidthPx = 480;
constexpr double kDefaultChartHeightPx = 288;
// The screen resolution libxlsxwriter sizes images by.
constexpr double kScreenDpi = 96.0;
constexpr double kPixelsPerCm = kScreenDpi / 2.54;
// A chart line's width in points when the series gives none: thick enough to read in print.
constexpr double kDefaultLineWidthPt = 2.25;

void check_cell(int row, int col) {
    if (row < 0 || col < 0 || row >= kMaxRows || col >= kMaxCols)
        throw std::out_of_range("cell " + std::to_string(row) + "," + std::to_string(col) +
                                " lies outside a worksheet");
}

// to_chars gives the shortest text that reads back as the same double, in fixed or exponent form,
// whichever is shorter. A text with neither point nor exponent gets ".0", so 12 becomes "12.0",
// while 0.5 stays "0.5" and 100000 comes out as "1e+05". The finite test keeps "inf" and "nan"
// from getting the suffix.
std::string number_text(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, r.ptr);
    if (std::isfinite(v) && s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

// Two styles with the same key share one id in Workbook::style_id, so a field of Style that
// affects the output must be part of this text. If one were left out, a cell could silently take
// the look of another style that differs only in that field.
std::string style_key(const Style& s) {
    std::string k = s.font_name;
    k += '|' + number_text(s.font_size) + '|' + (s.bold ? 'b' : '-') + (s.italic ? 'i' : '-');
    // An unset colour is written as "-" and a set one as its number, so black (0) stays distinct
    // from no colour.
    k += '|' + (s.font_color ? std::to_string(*s.font_color) : std::string("-"));
    k += '|' + (s.fill ? std::to_string(*s.fill) : std::string("-"));
    k += '|' + std::to_string(static_cast<int>(s.align)) +
         std::to_string(static_cast<int>(s.valign));
    k += s.wrap ? 'w' : '-';
    k += '|' + std::to_string(static_cast<int>(s.border)) + ':' + std::to_string(s.border_color);
    k += '|' + s.num_format;
    return k;
}

// Both ends of a range are inclusive, so ranges that share a single row and column overlap: rows
// 1-3 and 3-5 meet because 1 <= 5 and 3 <= 3. The test relies on neither range being inverted,
// which Sheet::merge checks first.
bool overlaps(const CellRange& a, const CellRange& b) {
    return a.first_row <= b.last_row && b.first_row <= a.last_row && a.first_col <= b.last_col &&
           b.first_col <= a.last_col;
}

bool is_forbidden_sheet_char(char32_t c) {
    return c == '[' || c == ']' || c == ':' || c == '*' || c == '?' || c == '/' || c == '\\';
}

// Turns a libxlsxwriter error code into an exception. `what` names the sheet and cell, or the
// workbook part, because the library's own message doesn't say where the failure happened.
void check(lxw_error err, const std::string& what) {
    if (err != LXW_NO_ERROR) throw std::runtime_error(what + ": " + lxw_strerror(err));
}

}  // namespace

// Takes zero-based indexes and returns the name as Excel shows it. Column letters are a base 26
// count without a zero digit, hence the c - 1 in both steps. For row 0, column 27: c = 28 gives
// 'B' (27 % 26 = 1), then c = 27 / 26 = 1 gives 'A', then c = 0 ends the loop, and the result is
// "AB1".
std::string cell_name(int row, int col) {
    std::string letters;
    for (int c = col + 1; c > 0; c = (c - 1) / 26)
        letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
    return letters + std::to_string(row + 1);
}

// Works on code points, so `max_len` counts characters rather than UTF-8 bytes and the cut can't
// split one. Forbidden characters are dropped, not replaced: "Q1/Q2" becomes "Q1Q2". When nothing
// is left, `fallback` is returned as given, without being checked or shortened.
std::string legal_sheet_name(std::string_view wanted, size_t max_len, std::string_view fallback) {
    std::u32string cps = text::to_u32(wanted);
    std::u32string kept;
    for (char32_t c : cps)
        if (!is_forbidden_sheet_char(c) && c != '\r' && c != '\n') kept.push_back(c);
    // A sheet name may not begin or end with an apostrophe. The leading ones go before the cut, so
    // they don't use up part of the length.
    while (!kept.empty() && kept.front() == U'\'')
        kept.erase(kept.begin());
    if (kept.size() > max_len) kept.resize(max_len);
    // Trailing apostrophes go after the cut because the cut can expose one: "abc'd" with a limit
    // of 4 becomes "abc'" and then "abc".
    while (!kept.empty() && kept.back() == U'\'')
        kept.pop_back();
    if (kept.empty()) return std::string(fallback);
    return text::to_utf8(kept);
}

// ---------------------------------------------------------------------------------------------
// Sheet

Cell& Sheet::at(int row, int col) {
    check_cell(row, col);
    // Storage grows only as far as the cell asked for, so rows differ in length and readers must
    // check both sizes. Growing a row can move its cells, so the returned reference must not be
    // kept across a later call that adds cells.
    if (static_cast<size_t>(row) >= rows_.size()) rows_.resize(static_cast<size_t>(row) + 1);
    auto& r = rows_[static_cast<size_t>(row)];
    if (static_cast<size_t>(col) >= r.size()) r.resize(static_cast<size_t>(col) + 1);
    auto& c = r[static_cast<size_t>(col)];
    // Touching a cell is enough to make it exist, even if it never gets a value. It then counts as
    // a present cell for find and for the save.
    if (!c) c.emplace();
    return *c;
}

void Sheet::set(int row, int col, Value value, const Style& style) {
    set(row, col, std::move(value), book_.style_id(style));
}

void Sheet::set(int row, int col, Value value, uint32_t style_id) {
    // Rejected before `at` runs, so a refused number leaves neither a new cell nor a changed one.
    // The xlsx format has no way to store NaN or infinity as a number.
    if (const auto* d = std::get_if<double>(&value); d && !std::isfinite(*d))
        throw std::invalid_argument("cell " + cell_name(row, col) + " of sheet " + name_ +
                                    " would hold a number that is not finite");
    Cell& c = at(row, col);
    c.value = std::move(value);
    c.style = style_id;
}

// Leaves the value as it is. A cell that did not exist is created without one, and is saved as a
// blank cell if its style is not the default.
void Sheet::set_style(int row, int col, const Style& style) {
    at(row, col).style = book_.style_id(style);
}

// Unlike `at`, this neither creates cells nor throws: a negative index, a position past the stored
// rows or a gap in a row gives null. The pointer has the same limited lifetime as the reference
// from `at`.
const Cell* Sheet::find(int row, int col) const {
    if (row < 0 || col < 0 || static_cast<size_t>(row) >= rows_.size()) return nullptr;
    const auto& r = rows_[static_cast<size_t>(row)];
    if (static_cast<size_t>(col) >= r.size() || !r[static_cast<size_t>(col)]) return nullptr;
    return &*r[static_cast<size_t>(col)];
}

const Style& Sheet::style_at(int row, int col) const {
    const Cell* c = find(row, col);
    // A missing cell reads as style 0, the default style that the Workbook constructor puts there.
    return book_.style(c ? c->style : 0);
}

void Sheet::merge(const CellRange& r, Value value, const Style& style) {
    if (r.first_row > r.last_row || r.first_col > r.last_col)
        throw std::logic_error("merge range of sheet " + name_ + " is inverted");
    // libxlsxwriter refuses to merge a single cell, so the mistake is reported here, where the
    // caller made it, rather than during the save.
    if (r.first_row == r.last_row && r.first_col == r.last_col)
        throw std::logic_error("merge of the single cell " + cell_name(r.first_row, r.first_col) +
                               " on sheet " + name_);
    for (const auto& m : merges_)
        if (overlaps(m, r))
            throw std::logic_error("merge " + cell_name(r.first_row, r.first_col) + ":" +
                                   cell_name(r.last_row, r.last_col) + " overlaps " +
                                   cell_name(m.first_row, m.first_col) + ":" +
                                   cell_name(m.last_row, m.last_col) + " on sheet " + name_);
    merges_.push_back(r);
    // The style is looked up once and its id given to each cell of the range, so borders and fill
    // cover the whole merge. The loop also clears values set there earlier. The top-left cell is
    // set last, because the loop has just cleared it too.
    const uint32_t id = book_.style_id(style);
    for (int row = r.first_row; row <= r.last_row; ++row)
        for (int col = r.first_col; col <= r.last_col; ++col)
            set(row, col, std::monostate{}, id);
    set(r.first_row, r.first_col, std::move(value), id);
}

void Sheet::set_column_width(int col, double width) {
    // Row 0 is always legal, so this tests the column alone. A second width for the same column
    // replaces the first, including one set by auto_fit_columns.
    check_cell(0, col);
    widths_[col] = width;
}

void Sheet::set_row_height(int row, double points) {
    check_cell(row, 0);
    heights_[row] = points;
}

// An empty result means that no width was set, in which case the save leaves the column at the
// default width.
std::optional<double> Sheet::column_width(int col) const {
    auto it = widths_.find(col);
    if (it == widths_.end()) return std::nullopt;
    return it->second;
}

// Gives the raw value, not what a reader would display: the number format is not applied, and a
// whole double shows ".0". Missing cells, cells without a value and empty texts all give "".
std::string Sheet::text_at(int row, int col) const {
    const Cell* c = find(row, col);
    if (!c) return "";
    if (const auto* s = std::get_if<std::string>(&c->value)) return *s;
    if (const auto* d = std::get_if<double>(&c->value)) return number_text(*d);
    if (const auto* b = std::get_if<bool>(&c->value)) return *b ? "True" : "False";
    if (const auto* m = std::get_if<Decimal>(&c->value)) return m->to_string();
    return "";
}

// Measures the cells present at the time of the call, so it belongs after the sheet is filled.
// Padding is added before the cap: with padding 2 and maximum 40, a longest text of 12 gives width
// 14 and one of 60 gives 40. A column with nothing to measure gets the padding alone, within the
// same cap.
void Sheet::auto_fit_columns(int first_col, int last_col, double padding, double max_width) {
    auto in_merge = [&](int row, int col) {
        for (const auto& m : merges_)
            if (row >= m.first_row && row <= m.last_row && col >= m.first_col && col <= m.last_col)
                return true;
        return false;
    };
    for (int col = first_col; col <= last_col; ++col) {
        size_t longest = 0;
        for (size_t row = 0; row < rows_.size(); ++row) {
            if (static_cast<size_t>(col) >= rows_[row].size() ||
                !rows_[row][static_cast<size_t>(col)])
                continue;
            // A merged text can spread over several columns, so counting it here would make one
            // column far too wide.
            if (!merges_.empty() && in_merge(static_cast<int>(row), col)) continue;
            longest =
                std::max(longest, text::code_point_count(text_at(static_cast<int>(row), col)));
        }
        set_column_width(col, std::min(static_cast<double>(longest) + padding, max_width));
    }
}

// The position is the first cell that scrolls: rows above it and columns to its left stay in view.
// Row 1, column 0 therefore freezes just the top row.
void Sheet::freeze_panes(int row, int col) {
    check_cell(row, col);
    freeze_ = {row, col};
}

void Sheet::autofilter(const CellRange& r) {
    check_cell(r.last_row, r.last_col);
    // A sheet holds one filter range, so a later call replaces the earlier one.
    filter_ = r;
}

void Sheet::hide_gridlines() {
    hide_gridlines_ = true;
}

void Sheet::insert_image(SheetImage image) {
    check_cell(image.row, image.col);
    // The bytes are not looked at here. An unreadable or oversized image makes the save throw.
    images_.push_back(std::move(image));
}

void Sheet::insert_chart(int row, int col, Chart chart) {
    check_cell(row, col);
    // set_series_ranges follows both pointers without testing them, so a missing sheet has to be
    // refused here. The name cell is optional and is tested there instead.
    for (const auto& s : chart.series)
        if (!s.values.sheet || !s.categories.sheet)
            throw std::invalid_argument("chart series on sheet " + name_ + " names no data sheet");
    charts_.push_back({{row, col}, std::move(chart)});
}

// ---------------------------------------------------------------------------------------------
// Workbook

Workbook::Workbook() {
    // Makes id 0 the default style. style_at returns it for missing cells and FormatCache treats
    // it as no format, so it must be the first entry.
    styles_.push_back(Style{});
    style_index_[style_key(Style{})] = 0;
}

Workbook::~Workbook() = default;

// Ids are positions in `styles_`, handed out in order and never reused, so a cell's stored id
// stays valid as more styles arrive. The list and the index must grow together, or the next id
// would point to the wrong style.
uint32_t Workbook::style_id(const Style& style) {
    const std::string key = style_key(style);
    auto it = style_index_.find(key);
    if (it != style_index_.end()) return it->second;
    const auto id = static_cast<uint32_t>(styles_.size());
    styles_.push_back(style);
    style_index_.emplace(key, id);
    return id;
}

// Excel treats sheet names that differ only in case as the same name, so "Data" blocks "DATA".
// Looking a sheet up with `sheet` is stricter and needs the exact case.
bool Workbook::has_sheet(std::string_view name) const {
    const std::string folded = text::casefold(name);
    for (const auto& s : sheets_)
        if (text::casefold(s->name()) == folded) return true;
    return false;
}

std::string Workbook::unique_sheet_name(std::string_view wanted, size_t max_len,
                                        std::string_view fallback) const {
    const std::string base = legal_sheet_name(wanted, max_len, fallback);
    if (!has_sheet(base)) return base;
    // Numbering starts at 2 because the unnumbered name counts as the first: "Report", "Report_2",
    // "Report_3".
    for (int n = 2;; ++n) {
        const std::string suffix = "_" + std::to_string(n);
        // The base is shortened to make room for the suffix: with a limit of 31, "_2" leaves 29
        // for the base and "_10" leaves 28. `max_len` must be larger than the suffix, since the
        // subtraction is unsigned.
        std::string candidate = text::truncate(base, max_len - suffix.size()) + suffix;
        if (!has_sheet(candidate)) return candidate;
    }
}

Sheet& Workbook::add_sheet(std::string_view name) {
    // A name is legal when cleaning it changes nothing, with 31 characters as Excel's limit. The
    // empty name needs its own test, because with an empty fallback it would come back unchanged
    // and pass.
    if (legal_sheet_name(name, 31, "") != name || name.empty())
        throw std::invalid_argument("not a legal sheet name: " + std::string(name));
    if (has_sheet(name))
        throw std::invalid_argument("sheet name already used (ignoring case): " +
                                    std::string(name));
    // Each sheet has its own allocation, so the returned reference, and the sheet pointers kept in
    // chart series, stay valid when `sheets_` grows.
    sheets_.push_back(std::unique_ptr<Sheet>(new Sheet(*this, std::string(name))));
    return *sheets_.back();
}

Sheet* Workbook::sheet(std::string_view name) {
    for (auto& s : sheets_)
        if (s->name() == name) return s.get();
    return nullptr;
}

void Workbook::set_properties(std::string title, std::string subject, std::string author) {
    title_ = std::move(title);
    subject_ = std::move(subject);
    author_ = std::move(author);
}

namespace {

// Sets only what the style states and leaves the rest at the library's defaults. The format
// belongs to the workbook and is freed when that is closed, so callers must not free it.
lxw_format* make_format(lxw_workbook* wb, const Style& s) {
    lxw_format* f = workbook_add_format(wb);
    if (!f) throw std::runtime_error("libxlsxwriter could not create a cell format");
    if (!s.font_name.empty()) format_set_font_name(f, s.font_name.c_str());
    if (s.font_size > 0) format_set_font_size(f, s.font_size);
    if (s.bold) format_set_bold(f);
    if (s.italic) format_set_italic(f);
    if (s.font_color) format_set_font_color(f, *s.font_color);
    if (s.fill) {
        format_set_pattern(f, LXW_PATTERN_SOLID);
        format_set_bg_color(f, *s.fill);
    }
    switch (s.align) {
        case HAlign::Left:
            format_set_align(f, LXW_ALIGN_LEFT);
            break;
        case HAlign::Center:
            format_set_align(f, LXW_ALIGN_CENTER);
            break;
        case HAlign::Right:
            format_set_align(f, LXW_ALIGN_RIGHT);
            break;
        case HAlign::General:
            break;
    }
    // The same setter serves both directions; libxlsxwriter stores horizontal and vertical
    // alignment separately, so this call does not undo the one above.
    switch (s.valign) {
        case VAlign::Top:
            format_set_align(f, LXW_ALIGN_VERTICAL_TOP);
            break;
        case VAlign::Center:
            format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
            break;
        case VAlign::Bottom:
            format_set_align(f, LXW_ALIGN_VERTICAL_BOTTOM);
            break;
        case VAlign::Default:
            break;
    }
    if (s.wrap) format_set_text_wrap(f);
    if (s.border != Border::None) {
        // Any border other than Thin is drawn as medium, so a new Border value would need its own
        // case here.
        format_set_border(f, s.border == Border::Thin ? LXW_BORDER_THIN : LXW_BORDER_MEDIUM);
        format_set_border_color(f, s.border_color);
    }
    if (!s.num_format.empty()) format_set_num_format(f, s.num_format.c_str());
    return f;
}

uint8_t chart_type(ChartType t) {
    switch (t) {
        case ChartType::Column:
            return LXW_CHART_COLUMN;
        case ChartType::Bar:
            return LXW_CHART_BAR;
        case ChartType::Line:
            return LXW_CHART_LINE;
        case ChartType::Pie:
            return LXW_CHART_PIE;
    }
    return LXW_CHART_COLUMN;
}

uint8_t legend_position(LegendPosition p) {
    switch (p) {
        case LegendPosition::Left:
            return LXW_CHART_LEGEND_LEFT;
        case LegendPosition::Top:
            return LXW_CHART_LEGEND_TOP;
        case LegendPosition::Bottom:
            return LXW_CHART_LEGEND_BOTTOM;
        // Also catches None and Default, but set_axes_and_legend handles those two before calling
        // this.
        default:
            return LXW_CHART_LEGEND_RIGHT;
    }
}

// The format of each style id, made on first use; id 0 is the default format.
class FormatCache {
  public:
    // The table is sized once from the styles, and `styles_` is a reference, so the style list
    // must outlive this object and must not grow while it is in use.
    FormatCache(lxw_workbook* wb, const std::vector<Style>& styles)
        : wb_(wb), styles_(styles), formats_(styles.size(), nullptr) {}
    lxw_format* operator()(uint32_t id) {
        // Null tells libxlsxwriter to use its own default format. write_cell also reads it as a
        // sign that an empty cell needs no output.
        if (id == 0) return nullptr;
        if (!formats_[id]) formats_[id] = make_format(wb_, styles_[id]);
        return formats_[id];
    }

  private:
    lxw_workbook* wb_;
    const std::vector<Style>& styles_;
    std::vector<lxw_format*> formats_;
};

void write_properties(lxw_workbook* wb, const std::string& title, const std::string& subject,
                      const std::string& author) {
    // With nothing to say, the library's default properties are left alone.
    if (title.empty() && author.empty() && subject.empty()) return;
    lxw_doc_properties props = {};
    // The library's struct has non-const pointers, but it copies the texts during the call and
    // does not change them.
    props.title = const_cast<char*>(title.c_str());
    props.subject = const_cast<char*>(subject.c_str());
    props.author = const_cast<char*>(author.c_str());
    check(workbook_set_properties(wb, &props), "workbook properties");
}

void set_sizes(lxw_worksheet* ws, const std::map<int, double>& widths,
               const std::map<int, double>& heights, const std::string& where) {
    for (const auto& [col, width] : widths)
        check(worksheet_set_column(ws, static_cast<lxw_col_t>(col), static_cast<lxw_col_t>(col),
                                   width, nullptr),
              where + " column width");
    for (const auto& [row, height] : heights)
        check(worksheet_set_row(ws, static_cast<lxw_row_t>(row), height, nullptr),
              where + " row height");
}

// A merged range takes the style of its top-left cell.
void write_merges(lxw_worksheet* ws, const Sheet& sheet, const std::vector<CellRange>& merges,
                  FormatCache& format, const std::string& where) {
    // Writes the merged areas with an empty text; the real value follows from write_cells. Merging
    // must come first, because worksheet_merge_range writes the top-left cell and blanks the
    // others, which would wipe out values already written.
    for (const auto& m : merges) {
        const Cell* top = sheet.find(m.first_row, m.first_col);
        check(worksheet_merge_range(
                  ws, static_cast<lxw_row_t>(m.first_row), static_cast<lxw_col_t>(m.first_col),
                  static_cast<lxw_row_t>(m.last_row), static_cast<lxw_col_t>(m.last_col), "",
                  format(top ? top->style : 0)),
              where + " merge at " + cell_name(m.first_row, m.first_col));
    }
}

lxw_error write_cell(lxw_worksheet* ws, lxw_row_t rr, lxw_col_t cc, const Cell& cell,
                     lxw_format* f) {
    if (const auto* s = std::get_if<std::string>(&cell.value)) {
        // An empty text is a blank cell; libxlsxwriter refuses empty strings.
        if (!s->empty()) return worksheet_write_string(ws, rr, cc, s->c_str(), f);
        return f ? worksheet_write_blank(ws, rr, cc, f) : LXW_NO_ERROR;
    }
    if (const auto* d = std::get_if<double>(&cell.value))
        return worksheet_write_number(ws, rr, cc, *d, f);
    if (const auto* b = std::get_if<bool>(&cell.value))
        return worksheet_write_boolean(ws, rr, cc, *b ? 1 : 0, f);
    // An xlsx number is read as a double, so a Decimal with more digits than a double can hold is
    // rounded here.
    if (const auto* m = std::get_if<Decimal>(&cell.value))
        return worksheet_write_number(ws, rr, cc, m->to_double(), f);
    // A cell without a value matters only for its look, so it is written as a blank when it has a
    // format and skipped otherwise.
    return f ? worksheet_write_blank(ws, rr, cc, f) : LXW_NO_ERROR;
}

void write_cells(lxw_worksheet* ws, const std::vector<std::vector<std::optional<Cell>>>& rows,
                 FormatCache& format, const std::string& where) {
    for (size_t r = 0; r < rows.size(); ++r) {
        const auto& row = rows[r];
        for (size_t c = 0; c < row.size(); ++c) {
            // Gaps in a row produce no output at all, unlike cells that exist but hold no value.
            if (!row[c]) continue;
            const Cell& cell = *row[c];
            check(write_cell(ws, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c), cell,
                             format(cell.style)),
                  where + " cell " + cell_name(static_cast<int>(r), static_cast<int>(c)));
        }
    }
}

void set_view(lxw_worksheet* ws, const std::optional<std::pair<int, int>>& freeze,
              const std::optional<CellRange>& filter, bool hide_gridlines,
              const std::string& where) {
    if (freeze)
        worksheet_freeze_panes(ws, static_cast<lxw_row_t>(freeze->first),
                               static_cast<lxw_col_t>(freeze->second));
    if (filter)
        check(worksheet_autofilter(ws, static_cast<lxw_row_t>(filter->first_row),
                                   static_cast<lxw_col_t>(filter->first_col),
                                   static_cast<lxw_row_t>(filter->last_row),
                                   static_cast<lxw_col_t>(filter->last_col)),
              where + " filter");
    if (hide_gridlines) worksheet_gridlines(ws, LXW_HIDE_ALL_GRIDLINES);
}

void insert_image(lxw_worksheet* ws, const SheetImage& img, const std::string& where) {
    // Size and resolution come from the image bytes themselves, and the scales below need both.
    const auto info = read_image_info(img.bytes);
    if (!info || !image_size_allowed(*info))
        throw std::runtime_error(where + ": image at " + cell_name(img.row, img.col) +
                                 " is not a PNG or JPEG of an acceptable size");
    lxw_image_options opt = {};
    opt.x_offset = img.x_offset;
    opt.y_offset = img.y_offset;
    // libxlsxwriter shrinks an image by its stated resolution; undo that so the image
    // takes exactly the pixels asked for.
    const double w = img.width_px > 0 ? img.width_px : info->width;
    const double h = img.height_px > 0 ? img.height_px : info->height;
    // For an image 200 pixels wide at 192 dpi, asked to be 100 wide: 100 / 200 * (192 / 96) = 1.
    // The library then halves the 200 pixels for the resolution, which gives the 100 asked for.
    opt.x_scale = w / info->width * (info->dpi_x / kScreenDpi);
    opt.y_scale = h / info->height * (info->dpi_y / kScreenDpi);
    opt.description = const_cast<char*>("");
    check(worksheet_insert_image_buffer_opt(
              ws, static_cast<lxw_row_t>(img.row), static_cast<lxw_col_t>(img.col),
              reinterpret_cast<const unsigned char*>(img.bytes.data()), img.bytes.size(), &opt),
          where + " image at " + cell_name(img.row, img.col));
}

void set_series_ranges(lxw_chart_series* series, const ChartSeries& s) {
    const auto& cr = s.categories.range;
    chart_series_set_categories(
        series, s.categories.sheet->name().c_str(), static_cast<lxw_row_t>(cr.first_row),
        static_cast<lxw_col_t>(cr.first_col), static_cast<lxw_row_t>(cr.last_row),
        static_cast<lxw_col_t>(cr.last_col));
    const auto& vr = s.values.range;
    chart_series_set_values(
        series, s.values.sheet->name().c_str(), static_cast<lxw_row_t>(vr.first_row),
        static_cast<lxw_col_t>(vr.first_col), static_cast<lxw_row_t>(vr.last_row),
        static_cast<lxw_col_t>(vr.last_col));
    // A name cell wins over a literal name, because the legend then follows the cell when it is
    // edited. Only the first cell of its range is used.
    if (s.name_cell && s.name_cell->sheet)
        chart_series_set_name_range(series, s.name_cell->sheet->name().c_str(),
                                    static_cast<lxw_row_t>(s.name_cell->range.first_row),
                                    static_cast<lxw_col_t>(s.name_cell->range.first_col));
    else if (!s.name.empty())
        chart_series_set_name(series, s.name.c_str());
}

// A line series is coloured by its line, any other by its fill.
void set_series_color(lxw_chart_series* series, const ChartSeries& s, ChartType type) {
    // A series without a colour keeps the automatic one.
    if (!s.color) return;
    if (type == ChartType::Line) {
        lxw_chart_line line = {};
        line.color = *s.color;
        line.width = static_cast<float>(s.line_width > 0 ? s.line_width : kDefaultLineWidthPt);
        chart_series_set_line(series, &line);
        return;
    }
    lxw_chart_fill fill = {};
    fill.color = *s.color;
    chart_series_set_fill(series, &fill);
}

void add_series(lxw_chart* chart, const Chart& spec, const std::string& where) {
    for (const auto& s : spec.series) {
        // The series starts without ranges; set_series_ranges supplies them as row and column
        // numbers, which saves building formula texts and quoting sheet names here.
        lxw_chart_series* series = chart_add_series(chart, nullptr, nullptr);
        if (!series) throw std::runtime_error(where + ": cannot add a chart series");
        set_series_ranges(series, s);
        set_series_color(series, s, spec.type);
        if (s.value_labels) chart_series_set_labels(series);
        if (s.percentage_labels) chart_series_set_labels_percentage(series);
    }
}

// Axes (a pie has none) and the legend.
void set_axes_and_legend(lxw_chart* chart, const Chart& spec) {
    if (spec.type != ChartType::Pie) {
        if (!spec.x_axis_name.empty()) chart_axis_set_name(chart->x_axis, spec.x_axis_name.c_str());
        if (!spec.y_axis_name.empty()) chart_axis_set_name(chart->y_axis, spec.y_axis_name.c_str());
        if (!spec.y_num_format.empty())
            chart_axis_set_num_format(chart->y_axis, spec.y_num_format.c_str());
    }
    // For Default no call is made, so the legend stays where the library puts it.
    if (spec.legend == LegendPosition::None)
        chart_legend_set_position(chart, LXW_CHART_LEGEND_NONE);
    else if (spec.legend != LegendPosition::Default)
        chart_legend_set_position(chart, legend_position(spec.legend));
}

void insert_chart(lxw_workbook* wb, lxw_worksheet* ws, const std::pair<int, int>& anchor,
                  const Chart& spec, const std::string& where) {
    lxw_chart* chart = workbook_add_chart(wb, chart_type(spec.type));
    if (!chart) throw std::runtime_error(where + ": cannot create a chart");
    if (!spec.title.empty()) chart_title_set_name(chart, spec.title.c_str());
    if (spec.style > 0) chart_set_style(chart, static_cast<uint8_t>(spec.style));
    add_series(chart, spec, where);
    set_axes_and_legend(chart, spec);
    lxw_chart_options opt = {};
    // The library takes a scale, not a size. A width of 16 cm is 16 * 96 / 2.54 = 604.7 pixels,
    // and 604.7 / 480 gives a scale of about 1.26. A size of zero or less keeps the default.
    opt.x_scale = spec.width_cm > 0 ? spec.width_cm * kPixelsPerCm / kDefaultChartWidthPx : 1;
    opt.y_scale = spec.height_cm > 0 ? spec.height_cm * kPixelsPerCm / kDefaultChartHeightPx : 1;
    check(worksheet_insert_chart_opt(ws, static_cast<lxw_row_t>(anchor.first),
                                     static_cast<lxw_col_t>(anchor.second), chart, &opt),
          where + " chart at " + cell_name(anchor.first, anchor.second));
}

}  // namespace

void Workbook::save(const std::filesystem::path& path) const {
    lxw_workbook_options options = {};
    // Constant memory mode also flushes rows in order, so it would not allow write_merges to touch
    // later rows before write_cells goes back to the earlier ones.
    options.constant_memory = LXW_FALSE;  // charts fill their caches from the written cells
    lxw_workbook* wb = workbook_new_opt(path.c_str(), &options);
    if (!wb) throw std::runtime_error("Cannot create workbook " + path.string());
    // The calls below throw on failure, and the library's workbook is a plain pointer that nothing
    // else would release.
    struct Closer {
        lxw_workbook* wb;
        bool closed = false;
        ~Closer() {
            if (!closed) workbook_close(wb);  // frees everything; the half file is discarded
        }
    } closer{wb};

    write_properties(wb, title_, subject_, author_);
    FormatCache format(wb, styles_);

    // Worksheets are added in the order of `sheets_`, which becomes the tab order, and the same
    // index then pairs each model sheet with its worksheet in the loop below.
    std::vector<lxw_worksheet*> worksheets;
    for (const auto& sheet : sheets_) {
        lxw_worksheet* ws = workbook_add_worksheet(wb, sheet->name().c_str());
        if (!ws) throw std::runtime_error("Cannot add sheet " + sheet->name());
        worksheets.push_back(ws);
    }

    for (size_t si = 0; si < sheets_.size(); ++si) {
        const Sheet& sheet = *sheets_[si];
        lxw_worksheet* ws = worksheets[si];
        const std::string where = "sheet " + sheet.name();
        set_sizes(ws, sheet.widths_, sheet.heights_, where);
        write_merges(ws, sheet, sheet.merges_, format, where);
        write_cells(ws, sheet.rows_, format, where);
        set_view(ws, sheet.freeze_, sheet.filter_, sheet.hide_gridlines_, where);
        for (const auto& img : sheet.images_)
            insert_image(ws, img, where);
        for (const auto& [anchor, spec] : sheet.charts_)
            insert_chart(wb, ws, anchor, spec, where);
    }

    // Set before the call because workbook_close frees the workbook even when it fails. If `check`
    // then throws, the guard must not close it a second time.
    closer.closed = true;
    // The file is actually written here, so an unwritable path or a full disk shows up at this
    // point and not when the workbook is created.
    check(workbook_close(wb), "Cannot write workbook " + path.string());
    // Has to follow the close, since it rewrites the finished file on disk.
    shorten_workbook_numbers(path);
}

}  // namespace kestrova::reports::xlsx
