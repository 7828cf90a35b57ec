/*
 * Lays out tables and draws them, splitting them between rows. The work is done in two stages:
 * first each cell gets its final style and is measured against the fixed column widths, then
 * flowable parts draw chosen rows from that result. The measured model is shared by all parts of a
 * table, so a split only divides row indices and measures nothing again. A part must be told the
 * frame width through wrap, split or min_height before draw, since centred and right-aligned
 * tables are placed by it.
 */
#include "services/reports/engine/pdf/table.h"

#include <algorithm>
#include <numeric>

#include "services/reports/engine/pdf/text_layout.h"

namespace kestrova::reports::pdf {
namespace {

// A word too wide for its cell is set this much smaller per try, down to the least size that
// still reads in print.
constexpr double kShrinkStep = 0.25;
constexpr double kLeastCellSize = 5.0;
// A split leaves at least this many body rows under the header on the first page, and as many
// for the next.
constexpr size_t kLeastRowsUnderHeader = 2;

// True when some line of the layout starts inside a word (pango broke it at a character or at a
// hyphen for want of room).
bool cuts_a_word(PangoLayout* layout) {
    // start_index counts bytes. Looking at the single byte before it is enough, because the blanks
    // tested are one byte each in UTF-8. The loop starts at the second line, as the first cannot
    // begin inside a word.
    const char* text = pango_layout_get_text(layout);
    const int lines = pango_layout_get_line_count(layout);
    for (int i = 1; i < lines; ++i) {
        const PangoLayoutLine* line = pango_layout_get_line_readonly(layout, i);
        const int start = line->start_index;
        if (start <= 0) continue;
        const char before = text[start - 1];
        if (before != ' ' && before != '\n' && before != '\t' && before != '\r') return true;
    }
    return false;
}

// The layout of a text cell at `width`, in a smaller size while it would cut a word (or, for
// a one-line cell, take more than one line).
detail::LayoutPtr fitted_layout(const std::string& markup, TextStyle& style, double width,
                                bool one_line) {
    // `style` is changed in place, so the caller keeps the size that was really used. If the text
    // still does not fit at the least size, the last layout is returned as it is.
    auto layout = detail::make_layout(markup, style, width);
    auto too_wide = [&] {
        return cuts_a_word(layout.get()) ||
               (one_line && pango_layout_get_line_count(layout.get()) > 1);
    };
    // From size 6 the tries are 5.75, 5.5, 5.25 and 5. The next would be 4.75, below the least
    // size, so the loop ends. A style that starts under 5.25 is not shrunk at all.
    while (too_wide() && style.size - kShrinkStep >= kLeastCellSize) {
        const double ratio = (style.size - kShrinkStep) / style.size;
        style.size -= kShrinkStep;
        // A fixed leading shrinks in proportion: size 10 with leading 12 becomes 9.75 with 11.7.
        // Zero is left alone, since it already means a multiple of the size.
        if (style.leading > 0) style.leading *= ratio;
        layout = detail::make_layout(markup, style, width);
    }
    return layout;
}

// A cell with every style decided and its content measured.
struct Resolved {
    TextStyle text;
    std::optional<Rgb> background;
    Padding padding;
    VAlignment valign = VAlignment::Top;
    detail::LayoutPtr layout;                        // markup cells
    std::vector<std::shared_ptr<Flowable>> content;  // element cells
    std::vector<double> content_heights;
    double content_height = 0;
};

// `cells` and `heights` are indexed by row of the spec, header rows included, and each height
// contains the cell padding. Resolved cells own their pango layouts, so the model must live as
// long as a part may draw.
struct Model {
    TableSpec spec;
    std::vector<std::vector<Resolved>> cells;
    std::vector<double> heights;
    double width = 0;
};

// Settles styles in a fixed order: the cell's own values, then header or zebra, then the table's
// defaults, then the style_cell hook, and last the cell's align. Measuring comes after all of
// these, because font and padding decide the height.
void resolve(Model& m) {
    auto& spec = m.spec;
    const int n_rows = static_cast<int>(spec.rows.size());
    const int n_cols = static_cast<int>(spec.column_widths.size());
    m.width = std::accumulate(spec.column_widths.begin(), spec.column_widths.end(), 0.0);
    const auto& st = spec.style;
    m.cells.resize(spec.rows.size());
    m.heights.assign(spec.rows.size(), 0);
    for (int r = 0; r < n_rows; ++r) {
        auto& row = spec.rows[static_cast<size_t>(r)];
        // Short rows are filled up with empty cells and surplus cells are dropped, so each row has
        // one cell per column.
        row.resize(static_cast<size_t>(n_cols));
        const bool header = r < spec.header_rows;
        const int body_index = r - spec.header_rows;
        const bool last = r == n_rows - 1;
        for (int c = 0; c < n_cols; ++c) {
            TableCell& cell = row[static_cast<size_t>(c)];
            if (!cell.text) cell.text = header && st.header_text ? *st.header_text : st.text;
            if (!cell.background) {
                // With one header row, r = 1 has body index 0 and stays plain, while r = 2 has
                // index 1 and is shaded. A header row without a header background takes the
                // table's plain background, not the zebra.
                if (header && st.header_background)
                    cell.background = st.header_background;
                else if (!header && st.zebra && body_index % 2 == 1 &&
                         !(st.zebra_skips_last && last))
                    cell.background = st.zebra;
                else
                    cell.background = st.background;
            }
            if (!cell.padding) cell.padding = st.padding;
            if (!cell.valign) cell.valign = st.valign;
            // Runs once the optional styles are filled in, so the hook can change a single field
            // of them, and before measuring, so its changes count in the row height.
            if (spec.style_cell) spec.style_cell(r, c, cell);
            // Comes after the hook, so an alignment set on the cell wins over the one in its text
            // style.
            if (cell.align) cell.text->align = *cell.align;

            Resolved res;
            res.text = *cell.text;
            res.background = cell.background;
            res.padding = *cell.padding;
            res.valign = *cell.valign;
            // Can be zero or less when the padding is wider than the column. It is raised to 1
            // below because make_layout takes a width of 0 or less as no wrapping.
            const double inner =
                spec.column_widths[static_cast<size_t>(c)] - res.padding.left - res.padding.right;
            if (!cell.content.empty()) {
                res.content = cell.content;
                for (auto& f : res.content) {
                    // The huge height means that room is no limit inside a cell. The call is also
                    // needed for drawing: a nested table remembers its width from it.
                    const double h = f->wrap(std::max(inner, 1.0), 1e9);
                    res.content_heights.push_back(h);
                    res.content_height += h;
                }
            } else if (!cell.markup.empty()) {
                res.layout =
                    fitted_layout(cell.markup, res.text, std::max(inner, 1.0), cell.one_line);
                res.content_height = detail::layout_height(res.layout.get());
            }
            // An empty cell still counts its padding, so with the default padding a row of empty
            // cells is 6 points high.
            const double h = res.content_height + res.padding.top + res.padding.bottom;
            m.heights[static_cast<size_t>(r)] = std::max(m.heights[static_cast<size_t>(r)], h);
            m.cells[static_cast<size_t>(r)].push_back(std::move(res));
        }
    }
}

// Cairo centres a stroke on its path, so half the line width falls on each side of the given
// coordinates.
void stroke_line(cairo_t* cr, const Line& l, double x0, double y0, double x1, double y1) {
    detail::set_color(cr, l.color);
    cairo_set_line_width(cr, l.width);
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_stroke(cr);
}

// One run of body rows, with the header rows drawn above it. `body_` holds row indices of the
// spec, not positions within the body, and `first_` marks the part that opens the table.
class TablePart : public Flowable {
  public:
    TablePart(std::shared_ptr<Model> m, std::vector<int> body, bool first)
        : m_(std::move(m)), body_(std::move(body)), first_(first) {}

    // Returns the full height of the rows shown, whatever height is offered; fitting into less
    // room is the work of split.
    double wrap(double width, double) override {
        frame_width_ = width;
        double h = 0;
        for (int r : shown_rows())
            h += m_->heights[static_cast<size_t>(r)];
        return h;
    }

    void draw(cairo_t* cr, double x, double y) override {
        const auto& spec = m_->spec;
        const auto& st = spec.style;
        double left = x;
        // In a frame 500 wide, a table 400 wide starts 50 to the right of x when centred and 100
        // when right-aligned.
        if (spec.align == Align::Center) left = x + (frame_width_ - m_->width) / 2;
        if (spec.align == Align::Right) left = x + frame_width_ - m_->width;
        const auto rows = shown_rows();
        double top = y;
        for (size_t i = 0; i < rows.size(); ++i) {
            const int r = rows[i];
            const double rh = m_->heights[static_cast<size_t>(r)];
            double cx = left;
            for (size_t c = 0; c < spec.column_widths.size(); ++c) {
                const double cw = spec.column_widths[c];
                draw_cell(cr, m_->cells[static_cast<size_t>(r)][c], cx, top, cw, rh);
                cx += cw;
            }
            const bool header = r < spec.header_rows;
            const bool last_header = header && r == spec.header_rows - 1;
            if (last_header && st.line_below_header)
                stroke_line(cr, *st.line_below_header, left, top + rh, left + m_->width, top + rh);
            if (!header && st.line_below_rows)
                stroke_line(cr, *st.line_below_rows, left, top + rh, left + m_->width, top + rh);
            top += rh;
        }
        // Drawn after all rows so that no cell background covers it. Both loops stop before the
        // last row and column, which leaves the outer edges to the box.
        if (st.inner_grid) {
            double gy = y;
            for (size_t i = 0; i + 1 < rows.size(); ++i) {
                gy += m_->heights[static_cast<size_t>(rows[i])];
                stroke_line(cr, *st.inner_grid, left, gy, left + m_->width, gy);
            }
            double gx = left;
            for (size_t c = 0; c + 1 < spec.column_widths.size(); ++c) {
                gx += spec.column_widths[c];
                stroke_line(cr, *st.inner_grid, gx, y, gx, top);
            }
        }
        // By now `top` has moved to the bottom edge of the last row, so top - y is the height
        // drawn.
        if (st.box) {
            detail::set_color(cr, st.box->color);
            cairo_set_line_width(cr, st.box->width);
            cairo_rectangle(cr, left, y, m_->width, top - y);
            cairo_stroke(cr);
        }
    }

    std::vector<std::unique_ptr<Flowable>> split(double width, double height) override {
        frame_width_ = width;
        double h = 0;
        for (int r = 0; r < m_->spec.header_rows; ++r)
            h += m_->heights[static_cast<size_t>(r)];
        // Counts the body rows that fit below the header. The 0.01 forgives rounding in the summed
        // heights, so a part that fills the frame exactly is not refused its last row.
        size_t fit = 0;
        while (fit < body_.size() &&
               h + m_->heights[static_cast<size_t>(body_[fit])] <= height + 0.01) {
            h += m_->heights[static_cast<size_t>(body_[fit])];
            ++fit;
        }
        // Nor a last row alone on the next page.
        if (fit < body_.size() && body_.size() - fit < kLeastRowsUnderHeader)
            fit = body_.size() > kLeastRowsUnderHeader ? body_.size() - kLeastRowsUnderHeader : 0;
        // An empty result means no split: too few rows would stay here, or all of them fit. With
        // five body rows of which four fit, the step above lowers 4 to 3, giving parts of 3 and 2.
        // With three rows of which two fit, it lowers 2 to 1 and the split is refused, so a body
        // needs at least four rows to split.
        if (fit < std::min(kLeastRowsUnderHeader, body_.size()) || fit >= body_.size()) return {};
        std::vector<std::unique_ptr<Flowable>> parts;
        parts.push_back(std::make_unique<TablePart>(
            m_, std::vector<int>(body_.begin(), body_.begin() + static_cast<long>(fit)), first_));
        // Both parts show the header rows again through shown_rows. The rest is a TablePart too,
        // so it can split further on the next page.
        parts.push_back(std::make_unique<TablePart>(
            m_, std::vector<int>(body_.begin() + static_cast<long>(fit), body_.end()), false));
        return parts;
    }

    // The header and up to two body rows, the same least number that split insists on. The two
    // must stay in step.
    double min_height(double width) override {
        frame_width_ = width;
        double h = 0;
        for (int r = 0; r < m_->spec.header_rows; ++r)
            h += m_->heights[static_cast<size_t>(r)];
        for (size_t i = 0; i < body_.size() && i < kLeastRowsUnderHeader; ++i)
            h += m_->heights[static_cast<size_t>(body_[i])];
        return h;
    }

    // The space before belongs to the start of the table, so a continued part begins without it.
    double space_before() const override { return first_ ? m_->spec.space_before : 0; }
    double space_after() const override { return m_->spec.space_after; }

  private:
    std::vector<int> shown_rows() const {
        std::vector<int> rows;
        for (int r = 0; r < m_->spec.header_rows && r < static_cast<int>(m_->heights.size()); ++r)
            rows.push_back(r);
        rows.insert(rows.end(), body_.begin(), body_.end());
        return rows;
    }

    static void draw_cell(cairo_t* cr, const Resolved& cell, double x, double y, double w,
                          double h) {
        if (cell.background) {
            detail::set_color(cr, *cell.background);
            cairo_rectangle(cr, x, y, w, h);
            cairo_fill(cr);
        }
        // The row is as high as its tallest cell, so lower cells have room to spare. In a row 30
        // high with padding 3 and 3, the inner height is 24, and content 12 high is moved down by
        // 6 when set to the middle.
        const double inner_h = h - cell.padding.top - cell.padding.bottom;
        double cy = y + cell.padding.top;
        if (cell.valign == VAlignment::Middle) cy += (inner_h - cell.content_height) / 2;
        if (cell.valign == VAlignment::Bottom) cy += inner_h - cell.content_height;
        const double cx = x + cell.padding.left;
        if (cell.layout) {
            detail::show_layout(cr, cell.layout.get(), cx, cy);
            return;
        }
        for (size_t i = 0; i < cell.content.size(); ++i) {
            // Keeps colours, line widths and transforms set by one element from reaching the next.
            cairo_save(cr);
            cell.content[i]->draw(cr, cx, cy);
            cairo_restore(cr);
            cy += cell.content_heights[i];
        }
    }

    std::shared_ptr<Model> m_;
    std::vector<int> body_;
    bool first_;
    // Zero until wrap, split or min_height sets it; parts made by split start at zero again.
    double frame_width_ = 0;
};

}  // namespace

std::unique_ptr<Flowable> table(TableSpec spec) {
    auto m = std::make_shared<Model>();
    m->spec = std::move(spec);
    // Keeps the loops over header rows inside `heights`. When the header takes up all rows, the
    // body is empty and the table cannot split.
    m->spec.header_rows = std::clamp(m->spec.header_rows, 0, static_cast<int>(m->spec.rows.size()));
    resolve(*m);
    std::vector<int> body;
    for (int r = m->spec.header_rows; r < static_cast<int>(m->spec.rows.size()); ++r)
        body.push_back(r);
    return std::make_unique<TablePart>(std::move(m), std::move(body), true);
}

}  // namespace kestrova::reports::pdf
