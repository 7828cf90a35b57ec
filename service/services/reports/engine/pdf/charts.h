#pragma once
// Vector charts in a drawing of fixed size: grouped bars, lines over categories, pies with
// side labels, and legends. Coordinates are points from the drawing's top-left corner. A
// drawing without data is an empty box of its full size. A plot gives up height or width so
// that its axis, category and value labels stay inside the drawing, value labels that would
// overlap one already drawn are left out, and a point with no neighbour on its line is drawn
// as a dot.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "services/reports/engine/pdf/flowables.h"

namespace kestrova::reports::pdf {

struct ChartBox {
    double x = 0, y = 0, width = 0, height = 0;  // the plot area inside the drawing
    // A plot placed by its lower-left corner, `bottom` points above the foot of a drawing
    // `drawing_height` high.
    static ChartBox from_bottom(double x, double bottom, double w, double h,
                                double drawing_height) {
        return {x, drawing_height - bottom - h, w, h};
    }
};

struct Series {
    std::string name;
    std::vector<double> values;
    Rgb color = kBlack;
    double line_width = 1.5;  // lines only
};

struct AxisLabels {
    double font_size = 7;
    double angle = 0;  // degrees, counter-clockwise, for category labels
    double dy = 0;     // extra downward nudge
    int every = 1;     // show every k-th category label
};

struct BarChart {
    ChartBox box;
    std::vector<std::string> categories;
    std::vector<Series> series;  // bars of one category stand side by side
    AxisLabels labels;
    bool value_labels = false;  // the value above each bar
    double value_label_size = 7;
    std::function<std::string(double)> format_value;  // default: no places, grouped
    double group_spacing = 6;                         // between categories
    double bar_width = 0;                             // 0: fill the group
};

struct LineChart {
    ChartBox box;
    std::vector<std::string> categories;
    std::vector<Series> series;
    AxisLabels labels;
    bool value_labels = false;
    // Label only each line's first, last, highest and lowest point (dense series).
    bool label_extremes_only = false;
    double value_label_size = 6;
    std::function<std::string(double)> format_value;
};

struct PieSlice {
    std::string label;
    double value = 0;
    Rgb color = kBlack;
};

struct PieChart {
    double x = 0, y = 0, diameter = 100;  // top-left of the pie's square
    std::vector<PieSlice> slices;
    bool side_labels = true;  // labels left and right of the pie, with leader lines
    double label_size = 7;
    Rgb edge = kWhite;
    double edge_width = 0.5;
};

struct LegendItem {
    std::string name;
    Rgb color = kBlack;
};

struct Legend {
    double x = 0, y = 0;
    std::vector<LegendItem> items;
    double font_size = 7;
    double swatch = 7;
    bool horizontal = false;
};

class Drawing : public Flowable {
  public:
    Drawing(double width, double height) : width_(width), height_(height) {}
    void add(BarChart c);
    void add(LineChart c);
    void add(PieChart c);
    void add(Legend l);
    double wrap(double, double) override { return height_; }
    void draw(cairo_t* cr, double x, double y) override;
    double width() const { return width_; }

  private:
    double width_, height_;
    std::vector<BarChart> bars_;
    std::vector<LineChart> lines_;
    std::vector<PieChart> pies_;
    std::vector<Legend> legends_;
};

}  // namespace kestrova::reports::pdf
