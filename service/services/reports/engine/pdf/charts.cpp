/*
 * Draws bar, line and pie charts with their legends on a cairo context. Drawing::add stores the
 * pieces and Drawing::draw paints them by kind, whatever order they were added in. Bar and line
 * charts take the same path: value_scale picks the range, fitted_box shrinks the plot to make room
 * for its labels, draw_value_axis draws the grid, and then come the data, the value labels and the
 * category labels. One LabelSpace passes through both kinds, so a value label gives way to what
 * has claimed room before it. Coordinates count downward from the drawing's top-left corner.
 */
#include "services/reports/engine/pdf/charts.h"

#include <algorithm>
#include <cmath>

#include "core/money_format.h"
#include "services/reports/common/report_text.h"
#include "services/reports/engine/pdf/text_layout.h"

namespace kestrova::reports::pdf {
namespace {

const Rgb kAxis = Rgb::hex(0x6B7280);
const Rgb kGrid = Rgb::hex(0xE2E8F0);
constexpr int kTargetTicks = 5;

// Rounds to a whole number before formatting, with halves going away from zero, so 2.5 reads as 3.
std::string default_value_text(double v) {
    return grouped(Decimal::from_double(std::round(v)), 0);
}

// A "nice" step (1, 2 or 5 times a power of ten) for about kTargetTicks intervals.
double nice_step(double span) {
    // log10 below needs a positive number.
    if (span <= 0) return 1;
    // A span of 850 gives raw 170, mag 100 and f 1.7, which rounds up to 2, so the step is 200.
    const double raw = span / kTargetTicks;
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / mag;
    const double nice = f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10;
    return nice * mag;
}

// value_scale leaves lo and hi on multiples of step with hi above lo, which the axis formulas need
// because they divide by hi − lo.
struct Scale {
    double lo = 0, hi = 1, step = 1;
};

Scale value_scale(const std::vector<Series>& series) {
    // Starting both at 0 keeps zero on the axis, so bars have a baseline inside the plot even when
    // all values share one sign.
    double lo = 0, hi = 0;
    for (const auto& s : series)
        for (double v : s.values)
            if (std::isfinite(v)) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
    // With only zeros, or nothing finite, the range would be empty and the axis formulas would
    // divide by zero.
    if (hi == lo) hi = lo + 1;
    Scale sc;
    sc.step = nice_step(hi - lo);
    // Rounds outward to whole steps: values from −120 to 730 with step 200 give an axis from −200
    // to 800.
    sc.lo = std::floor(lo / sc.step) * sc.step;
    sc.hi = std::ceil(hi / sc.step) * sc.step;
    return sc;
}

TextStyle label_style(double size, Rgb color = kAxis) {
    TextStyle s;
    s.size = size;
    s.color = color;
    return s;
}

void draw_label(cairo_t* cr, const std::string& text, double size, double x, double y, double angle,
                Align align) {
    const TextStyle st = label_style(size);
    if (angle == 0) {
        draw_text(cr, escape_markup(text), st, x, y, align);
        return;
    }
    // Rotated labels end at the tick, reading upward to the right.
    const auto [w, h] = measure_text(escape_markup(text), st);
    cairo_save(cr);
    cairo_translate(cr, x, y);
    // A positive cairo angle turns clockwise when y runs downward, so the minus sign makes
    // labels.angle count anticlockwise, in degrees.
    cairo_rotate(cr, -angle * M_PI / 180.0);
    // Starting w to the left and half the height up puts the middle of the text's right end on the
    // pivot, which is the tick. The align argument plays no part for rotated labels.
    draw_text(cr, escape_markup(text), st, -w, -h / 2);
    cairo_restore(cr);
}

void draw_value_axis(cairo_t* cr, const ChartBox& b, const Scale& sc,
                     const std::function<std::string(double)>& fmt) {
    // Maps lo to the bottom edge and hi to the top. On an axis from −200 to 800 in a plot 100
    // high, zero lies 20 above the bottom.
    const auto y_of = [&](double v) {
        return b.y + b.height - (v - sc.lo) / (sc.hi - sc.lo) * b.height;
    };
    cairo_set_line_width(cr, 0.4);
    // The extra half step keeps the top tick when repeated addition drifts slightly past hi.
    // fitted_box walks the same ticks to measure their labels, so the two loops must stay alike.
    for (double v = sc.lo; v <= sc.hi + sc.step / 2; v += sc.step) {
        const double y = y_of(v);
        detail::set_color(cr, kGrid);
        cairo_move_to(cr, b.x, y);
        cairo_line_to(cr, b.x + b.width, y);
        cairo_stroke(cr);
        const std::string t = fmt ? fmt(v) : default_value_text(v);
        const auto [w, h] = measure_text(escape_markup(t), label_style(6));
        draw_text(cr, escape_markup(t), label_style(6), b.x - 3, y - h / 2, Align::Right);
        (void)w;
    }
    detail::set_color(cr, kAxis);
    cairo_set_line_width(cr, 0.6);
    cairo_move_to(cr, b.x, b.y);
    cairo_line_to(cr, b.x, b.y + b.height);
    cairo_line_to(cr, b.x + b.width, b.y + b.height);
    cairo_stroke(cr);
}

// Looks only at whether a series has entries, not at whether they are finite: a series of nothing
// but NaN still gets its axis, over value_scale's fallback range.
bool has_values(const std::vector<Series>& series, size_t categories) {
    if (categories == 0) return false;
    for (const auto& s : series)
        if (!s.values.empty()) return true;
    return false;
}

// Room kept between the plot, its tick labels and the drawing's edge.
constexpr double kTickGap = 3;
constexpr double kEdgeGap = 1;
// A plot keeps at least this share of the height it was given however long its labels.
constexpr double kLeastPlotShare = 0.4;

// A box with x0 ≤ x1 and y0 ≤ y1, y running downward. The comparisons are strict, so boxes that
// merely share an edge do not overlap and neighbouring bars can both claim their room.
struct Rect {
    double x0, y0, x1, y1;
    bool overlaps(const Rect& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

// Value labels drawn so far in one drawing; a label that would overlap one of them is left out.
class LabelSpace {
  public:
    // Claims r if it is free. A refused rectangle is not recorded, so a label that was left out
    // blocks nothing after it.
    bool take(const Rect& r) {
        for (const auto& p : placed_)
            if (p.overlaps(r)) return false;
        placed_.push_back(r);
        return true;
    }

  private:
    std::vector<Rect> placed_;
};

// How far a category label reaches below and left of its tick.
std::pair<double, double> label_reach(const std::string& text, const AxisLabels& labels) {
    const auto [w, h] = measure_text(escape_markup(text), label_style(labels.font_size));
    if (labels.angle == 0) return {h, w / 2};
    // The label hangs from its right end, so its length and half its height both project on each
    // axis. At 30 degrees, a label 40 wide and 8 high reaches about 23.5 down and 36.6 left.
    const double a = labels.angle * M_PI / 180.0;
    return {w * std::sin(a) + h / 2 * std::cos(a), w * std::cos(a) + h / 2 * std::sin(a)};
}

// The plot box shrunk so that the value axis, the category labels and the value labels above
// the highest point fit within the drawing.
ChartBox fitted_box(ChartBox b, const std::vector<std::string>& categories,
                    const AxisLabels& labels, double value_label_size, const Scale& sc,
                    const std::function<std::string(double)>& fmt, double dw, double dh) {
    // Taken before the top room comes off, so kLeastPlotShare is a share of the height the caller
    // gave.
    const double given_height = b.height;
    const double top_room = value_label_size + kTickGap;
    // Moves the top edge down and leaves the bottom where it was. With b.y at 5 and labels of size
    // 7, the top goes to 10 and the height loses 5.
    if (b.y < top_room) {
        b.height -= top_room - b.y;
        b.y = top_room;
    }
    double tick_width = 0;
    for (double v = sc.lo; v <= sc.hi + sc.step / 2; v += sc.step) {
        const std::string t = fmt ? fmt(v) : default_value_text(v);
        // The font size must match the one draw_value_axis uses, or the room kept on the left
        // would not fit its labels.
        tick_width = std::max(tick_width, measure_text(escape_markup(t), label_style(6)).first);
    }
    const double left_room = tick_width + kTickGap + kEdgeGap;
    double drop = 0, first_reach = 0;
    const size_t n = categories.size();
    const int every = std::max(labels.every, 1);
    for (size_t i = 0; i < n; ++i) {
        // Passes over the labels that the every setting leaves undrawn, and empty ones, so they
        // take no room.
        if (static_cast<int>(i) % every != 0 || categories[i].empty()) continue;
        const auto [down, left] = label_reach(categories[i], labels);
        drop = std::max(drop, down);
        // How far the first label found sticks out left of the plot. Its tick is taken to lie half
        // a slot inside, so that half comes off: a reach of 50 with slots 40 wide leaves 30.
        if (first_reach == 0) first_reach = left - b.width / static_cast<double>(n) / 2;
    }
    const double left_edge = std::max(left_room, first_reach + kEdgeGap);
    // Moves only the left edge; the right edge stays where it was.
    if (b.x < left_edge) {
        b.width -= left_edge - b.x;
        b.x = left_edge;
    }
    // How far the category labels would pass the drawing's foot, counting the gaps and the
    // caller's dy.
    const double overflow = b.y + b.height + kTickGap + labels.dy + drop + kEdgeGap - dh;
    // Only the height gives way, so the top stays put. From a given height of 200 the plot keeps
    // at least 80, even if very long labels then run over the foot.
    if (overflow > 0) b.height = std::max(b.height - overflow, given_height * kLeastPlotShare);
    b.width = std::min(b.width, dw - b.x - kEdgeGap);
    return b;
}

// A value label centred over cx, moved sideways to stay over the plot; left out when it would
// overlap anything drawn before.
void draw_value_text(cairo_t* cr, LabelSpace& space, const ChartBox& b, const std::string& text,
                     double size, double cx, double y) {
    const auto [w, h] = measure_text(escape_markup(text), label_style(size));
    cx = std::max(cx, b.x + w / 2);
    // Applied after the left limit, so a label wider than the plot ends at the right edge and
    // spills over on the left.
    cx = std::min(cx, b.x + b.width - w / 2);
    // Room is claimed at the moved position, since that is where the text is drawn.
    if (!space.take({cx - w / 2, y, cx + w / 2, y + h})) return;
    draw_text(cr, escape_markup(text), label_style(size, kBlack), cx, y, Align::Center);
}

void draw_bars(cairo_t* cr, const BarChart& c, double dw, double dh, LabelSpace& space) {
    if (!has_values(c.series, c.categories.size())) return;
    const Scale sc = value_scale(c.series);
    const ChartBox b =
        fitted_box(c.box, c.categories, c.labels, c.value_labels ? c.value_label_size : 0, sc,
                   c.format_value, dw, dh);
    draw_value_axis(cr, b, sc, c.format_value);
    const auto y_of = [&](double v) {
        return b.y + b.height - (v - sc.lo) / (sc.hi - sc.lo) * b.height;
    };
    const size_t n = c.categories.size();
    const double group = b.width / static_cast<double>(n);
    // The floor of 1 keeps bars at a positive width when the spacing is as wide as the group
    // itself.
    const double inner = std::max(group - c.group_spacing, 1.0);
    const double ns = static_cast<double>(std::max<size_t>(c.series.size(), 1));
    // A set bar_width is only an upper limit. Groups 60 wide with spacing 12 leave 48, so three
    // series get bars of at most 16.
    const double bar = c.bar_width > 0 ? std::min(c.bar_width, inner / ns) : inner / ns;
    // The bars first, so that no value label is drawn across a neighbouring bar.
    struct Bar {
        double x, top, value;
    };
    std::vector<Bar> bars;
    for (size_t i = 0; i < n; ++i) {
        // Centres the cluster in its group: three bars of 16 in a group of 60 leave 6 on each
        // side.
        const double gx = b.x + group * static_cast<double>(i) + (group - bar * ns) / 2;
        for (size_t s = 0; s < c.series.size(); ++s) {
            // A series may be shorter than the category list; its missing bars leave their places
            // empty, so the other series keep theirs.
            if (i >= c.series[s].values.size()) continue;
            const double v = c.series[s].values[i];
            if (!std::isfinite(v)) continue;
            const double x = gx + bar * static_cast<double>(s);
            // Zero is the baseline, so a negative value hangs below it. The min and abs that
            // follow keep the rectangle's height from going negative.
            const double y0 = y_of(0), y1 = y_of(v);
            detail::set_color(cr, c.series[s].color);
            cairo_rectangle(cr, x, std::min(y0, y1), bar, std::abs(y1 - y0));
            cairo_fill(cr);
            space.take({x, std::min(y0, y1), x + bar, std::max(y0, y1)});
            bars.push_back({x, std::min(y0, y1), v});
        }
    }
    for (const auto& [x, top, v] : bars) {
        if (!c.value_labels) break;
        const std::string t = c.format_value ? c.format_value(v) : default_value_text(v);
        const double h = measure_text(escape_markup(t), label_style(c.value_label_size)).second;
        // For a negative bar, top is the zero line, so its label stands above the baseline and not
        // at the bar's lower end.
        draw_value_text(cr, space, b, t, c.value_label_size, x + bar / 2, top - h - kEdgeGap);
    }
    for (size_t i = 0; i < n; ++i) {
        // An every of 0 or less counts as 1, which also avoids a remainder by zero.
        if (static_cast<int>(i) % std::max(c.labels.every, 1) != 0) continue;
        const double lx = b.x + group * (static_cast<double>(i) + 0.5);
        draw_label(cr, c.categories[i], c.labels.font_size, lx,
                   b.y + b.height + kTickGap + c.labels.dy, c.labels.angle,
                   c.labels.angle == 0 ? Align::Center : Align::Right);
    }
}

// The points of a line that carry a value label: all, or its first, last, highest and lowest.
std::vector<size_t> labelled_points(const Series& s, size_t n, bool extremes_only) {
    std::vector<size_t> finite;
    for (size_t i = 0; i < n && i < s.values.size(); ++i)
        if (std::isfinite(s.values[i])) finite.push_back(i);
    if (!extremes_only || finite.empty()) return finite;
    size_t hi = finite.front(), lo = finite.front();
    for (size_t i : finite) {
        // Strict comparisons keep the earliest of equal values.
        if (s.values[i] > s.values[hi]) hi = i;
        if (s.values[i] < s.values[lo]) lo = i;
    }
    std::vector<size_t> out = {finite.front(), hi, lo, finite.back()};
    // The four picks often coincide, and unique drops only adjacent repeats, so sorting must come
    // first. For a line rising over points 0 to 5 the picks 0, 5, 0, 5 become 0, 5.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// An index past the end counts as not finite, so callers may ask about i + 1 at the last point.
bool finite_at(const Series& s, size_t i) {
    return i < s.values.size() && std::isfinite(s.values[i]);
}

void draw_lines(cairo_t* cr, const LineChart& c, double dw, double dh, LabelSpace& space) {
    if (!has_values(c.series, c.categories.size())) return;
    const Scale sc = value_scale(c.series);
    const ChartBox b =
        fitted_box(c.box, c.categories, c.labels, c.value_labels ? c.value_label_size : 0, sc,
                   c.format_value, dw, dh);
    draw_value_axis(cr, b, sc, c.format_value);
    const auto y_of = [&](double v) {
        return b.y + b.height - (v - sc.lo) / (sc.hi - sc.lo) * b.height;
    };
    const size_t n = c.categories.size();
    const double slot = b.width / static_cast<double>(n);
    const auto x_of = [&](size_t i) { return b.x + slot * (static_cast<double>(i) + 0.5); };
    for (const auto& s : c.series) {
        detail::set_color(cr, s.color);
        cairo_set_line_width(cr, s.line_width);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        bool started = false;
        for (size_t i = 0; i < n && i < s.values.size(); ++i) {
            // A non-finite value is skipped without ending the path, so the line runs straight
            // from the last finite point to the next one.
            if (!std::isfinite(s.values[i])) continue;
            if (!started)
                cairo_move_to(cr, x_of(i), y_of(s.values[i]));
            else
                cairo_line_to(cr, x_of(i), y_of(s.values[i]));
            started = true;
        }
        cairo_stroke(cr);
        // A point without a neighbour draws no segment: mark it.
        for (size_t i = 0; i < n; ++i) {
            // Neighbours are judged by index. In 1, NaN, 3 both finite points get a dot, although
            // the line above also joins them.
            if (!finite_at(s, i) || (i > 0 && finite_at(s, i - 1)) || finite_at(s, i + 1)) continue;
            cairo_arc(cr, x_of(i), y_of(s.values[i]), std::max(s.line_width * 1.5, 2.0), 0,
                      2 * M_PI);
            cairo_fill(cr);
        }
    }
    // Labels wait until all the lines are down, so they lie on top. Lines claim no room in space,
    // so a label may cross one.
    if (c.value_labels) {
        for (const auto& s : c.series)
            for (size_t i : labelled_points(s, n, c.label_extremes_only)) {
                const std::string t =
                    c.format_value ? c.format_value(s.values[i]) : default_value_text(s.values[i]);
                draw_value_text(cr, space, b, t, c.value_label_size, x_of(i),
                                y_of(s.values[i]) - c.value_label_size - 2);
            }
    }
    for (size_t i = 0; i < n; ++i) {
        if (static_cast<int>(i) % std::max(c.labels.every, 1) != 0) continue;
        draw_label(cr, c.categories[i], c.labels.font_size, x_of(i),
                   b.y + b.height + kTickGap + c.labels.dy, c.labels.angle,
                   c.labels.angle == 0 ? Align::Center : Align::Right);
    }
}

void draw_pie(cairo_t* cr, const PieChart& p) {
    double total = 0;
    for (const auto& s : p.slices)
        if (s.value > 0 && std::isfinite(s.value)) total += s.value;
    if (total <= 0) return;
    const double r = p.diameter / 2, cx = p.x + r, cy = p.y + r;
    // Slices run clockwise from twelve o'clock.
    double angle = -M_PI / 2;
    struct Mid {
        double a;
        const PieSlice* s;
    };
    std::vector<Mid> mids;
    for (const auto& s : p.slices) {
        // Written as a negation so that NaN, which fails every comparison, is skipped too.
        if (!(s.value > 0) || !std::isfinite(s.value)) continue;
        // A value of 30 in a total of 120 sweeps a quarter turn, from twelve to three o'clock when
        // it comes first.
        const double sweep = s.value / total * 2 * M_PI;
        cairo_move_to(cr, cx, cy);
        cairo_arc(cr, cx, cy, r, angle, angle + sweep);
        cairo_close_path(cr);
        detail::set_color(cr, s.color);
        cairo_fill_preserve(cr);
        detail::set_color(cr, p.edge);
        cairo_set_line_width(cr, p.edge_width);
        cairo_stroke(cr);
        // Keeps a pointer into p.slices, which stays valid because p outlives mids.
        mids.push_back({angle + sweep / 2, &s});
        angle += sweep;
    }
    if (!p.side_labels) return;
    // Labels sit in two columns beside the pie, in the order of their slices, each joined to
    // its slice by a leader line.
    std::vector<Mid> right, left;
    for (const auto& m : mids)
        (std::cos(m.a) >= 0 ? right : left).push_back(m);
    auto place = [&](std::vector<Mid>& side, bool is_right) {
        // With y running downward, a rising sine means top to bottom. The left column needs the
        // sort because its slices, going clockwise, arrive from the bottom up.
        std::sort(side.begin(), side.end(),
                  [](const Mid& a, const Mid& b) { return std::sin(a.a) < std::sin(b.a); });
        const double gap = p.label_size + 3;
        double next_y = cy - r - p.label_size;
        for (const auto& m : side) {
            const double ex = cx + std::cos(m.a) * r, ey = cy + std::sin(m.a) * r;
            // A label sits level with its slice unless that is too close to the one above, and is
            // then pushed down. With label_size 8 the gap is 11, so labels wanted at 50 and 55 are
            // centred at 50 and 61.
            double ly = std::max(cy + std::sin(m.a) * (r + 6), next_y);
            next_y = ly + gap;
            const double lx = is_right ? cx + r + 12 : cx - r - 12;
            detail::set_color(cr, kAxis);
            cairo_set_line_width(cr, 0.4);
            cairo_move_to(cr, ex, ey);
            cairo_line_to(cr, lx + (is_right ? -3 : 3), ly);
            cairo_stroke(cr);
            const auto [w, h] = measure_text(escape_markup(m.s->label), label_style(p.label_size));
            draw_text(cr, escape_markup(m.s->label), label_style(p.label_size, kBlack), lx,
                      ly - h / 2, is_right ? Align::Left : Align::Right);
            (void)w;
        }
    };
    place(right, true);
    place(left, false);
}

// Draws the legend (or, with no cairo context, only claims its room among the labels).
void draw_legend(cairo_t* cr, const Legend& l, LabelSpace& space) {
    double x = l.x, y = l.y;
    for (const auto& item : l.items) {
        const TextStyle st = label_style(l.font_size, kBlack);
        const auto [w, h] = measure_text(escape_markup(item.name), st);
        // Covers the swatch and its text together, whichever is taller, since the text is centred
        // on the swatch and may reach past it above and below.
        space.take({x, y + std::min(0.0, (l.swatch - h) / 2), x + l.swatch + 4 + w,
                    y + std::max(l.swatch, (l.swatch + h) / 2)});
        if (cr) {
            detail::set_color(cr, item.color);
            cairo_rectangle(cr, x, y, l.swatch, l.swatch);
            cairo_fill(cr);
            draw_text(cr, escape_markup(item.name), st, x + l.swatch + 4, y + (l.swatch - h) / 2);
        }
        // Items follow one another in a single row or column. Nothing wraps, so the caller has to
        // leave enough room.
        if (l.horizontal)
            x += l.swatch + 4 + w + 12;
        else
            y += std::max(l.swatch, h) + 4;
    }
}

}  // namespace

void Drawing::add(BarChart c) {
    bars_.push_back(std::move(c));
}
void Drawing::add(LineChart c) {
    lines_.push_back(std::move(c));
}
void Drawing::add(PieChart c) {
    pies_.push_back(std::move(c));
}
void Drawing::add(Legend l) {
    legends_.push_back(std::move(l));
}

void Drawing::draw(cairo_t* cr, double x, double y) {
    cairo_save(cr);
    // From here on, chart and legend positions are relative to the drawing's own corner.
    cairo_translate(cr, x, y);
    // Legends claim their room first: value labels give way to them.
    LabelSpace space;
    for (const auto& l : legends_)
        draw_legend(nullptr, l, space);
    for (const auto& c : bars_)
        draw_bars(cr, c, width_, height_, space);
    for (const auto& c : lines_)
        draw_lines(cr, c, width_, height_, space);
    // Pies neither claim room nor check for it: their side labels are kept apart only by the
    // spacing within draw_pie.
    for (const auto& p : pies_)
        draw_pie(cr, p);
    // The second pass paints the legends over the charts. It gets a space of its own because
    // draw_legend claims room here as well, and no value label follows that could use it.
    LabelSpace drawn;
    for (const auto& l : legends_)
        draw_legend(cr, l, drawn);
    cairo_restore(cr);
}

}  // namespace kestrova::reports::pdf
