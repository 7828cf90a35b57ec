#include "services/pdf/pdf_tables.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <set>

#include "services/pdf/pdf_text.h"

namespace kestrova::pdf {

std::vector<std::vector<std::string>> Table::texts() const {
    std::vector<std::vector<std::string>> out;
    out.reserve(rows.size());
    for (const auto& row : rows) {
        auto& r = out.emplace_back();
        for (const auto& cell : row)
            r.push_back(cell ? cell->text : std::string());
    }
    return out;
}

namespace {

// A rule along one axis: `at` is its fixed coordinate, [from, to] its extent.
struct Rule {
    double at;
    double from;
    double to;
};

// Rules closer than the snap tolerance (chained) share their mean position; collinear
// rules that touch or overlap within the join tolerance become one.
std::vector<Rule> merge_rules(std::vector<Rule> rules, const TableOptions& o) {
    std::sort(rules.begin(), rules.end(), [](const Rule& a, const Rule& b) { return a.at < b.at; });
    std::vector<Rule> out;
    size_t i = 0;
    while (i < rules.size()) {
        size_t j = i + 1;
        while (j < rules.size() && rules[j].at - rules[j - 1].at <= o.snap_tolerance)
            ++j;
        double sum = 0;
        for (size_t k = i; k < j; ++k)
            sum += rules[k].at;
        const double at = sum / static_cast<double>(j - i);
        std::vector<Rule> group(rules.begin() + static_cast<long>(i),
                                rules.begin() + static_cast<long>(j));
        std::sort(group.begin(), group.end(),
                  [](const Rule& a, const Rule& b) { return a.from < b.from; });
        Rule cur{at, group.front().from, group.front().to};
        for (size_t k = 1; k < group.size(); ++k) {
            if (group[k].from <= cur.to + o.join_tolerance) {
                cur.to = std::max(cur.to, group[k].to);
            } else {
                if (cur.to - cur.from >= o.min_length) out.push_back(cur);
                cur = Rule{at, group[k].from, group[k].to};
            }
        }
        if (cur.to - cur.from >= o.min_length) out.push_back(cur);
        i = j;
    }
    return out;
}

struct Crossing {
    double x;
    double y;
    std::vector<int> h;  // indices of horizontal rules through it
    std::vector<int> v;  // indices of vertical rules through it
};

bool share(const std::vector<int>& a, const std::vector<int>& b) {
    for (int x : a) {
        if (std::find(b.begin(), b.end(), x) != b.end()) return true;
    }
    return false;
}

struct UnionFind {
    std::vector<size_t> parent;
    explicit UnionFind(size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
    size_t find(size_t x) {
        while (parent[x] != x)
            x = parent[x] = parent[parent[x]];
        return x;
    }
    void unite(size_t a, size_t b) { parent[find(a)] = find(b); }
};

std::string cell_text(const TextPage& text, const Rect& box) {
    std::vector<TextChar> inside;
    for (const TextChar& c : text.chars) {
        if (box.contains(c.box.mid_x(), c.box.mid_y())) inside.push_back(c);
    }
    if (inside.empty()) return {};
    const WordOptions options;
    return join_lines(group_lines(group_words(inside, options), options));
}

// Crossings keyed by position (rules were snapped, so equal positions are exact): (y, x).
using Crossings = std::map<std::pair<double, double>, Crossing>;

// The horizontal and vertical rulings as rules; slanted strokes are no table's.
std::pair<std::vector<Rule>, std::vector<Rule>> rules_of(const std::vector<Segment>& rulings) {
    std::vector<Rule> hs, vs;
    for (const Segment& s : rulings) {
        if (s.a.y == s.b.y) {
            hs.push_back(Rule{s.a.y, std::min(s.a.x, s.b.x), std::max(s.a.x, s.b.x)});
        } else if (s.a.x == s.b.x) {
            vs.push_back(Rule{s.a.x, std::min(s.a.y, s.b.y), std::max(s.a.y, s.b.y)});
        }
    }
    return {std::move(hs), std::move(vs)};
}

Crossings crossings_of(const std::vector<Rule>& hs, const std::vector<Rule>& vs, double tol) {
    Crossings crossings;
    for (int vi = 0; vi < static_cast<int>(vs.size()); ++vi) {
        const Rule& v = vs[static_cast<size_t>(vi)];
        for (int hi = 0; hi < static_cast<int>(hs.size()); ++hi) {
            const Rule& h = hs[static_cast<size_t>(hi)];
            if (v.at < h.from - tol || v.at > h.to + tol) continue;
            if (h.at < v.from - tol || h.at > v.to + tol) continue;
            auto& c = crossings[{h.at, v.at}];
            c.x = v.at;
            c.y = h.at;
            c.h.push_back(hi);
            c.v.push_back(vi);
        }
    }
    return crossings;
}

using CrossingLine = std::vector<const Crossing*>;

// The smallest drawn rectangle with its top-left corner at `p`: a crossing below on a shared
// vertical rule, one to the right on a shared horizontal rule, and the fourth corner joined
// to both.
std::optional<Rect> cell_at(const Crossing& p, const CrossingLine& col, const CrossingLine& row,
                            const Crossings& crossings) {
    auto below_it = std::upper_bound(col.begin(), col.end(), p.y,
                                     [](double y, const Crossing* c) { return y < c->y; });
    auto right_it = std::upper_bound(row.begin(), row.end(), p.x,
                                     [](double x, const Crossing* c) { return x < c->x; });
    for (auto b = below_it; b != col.end(); ++b) {
        if (!share(p.v, (*b)->v)) continue;
        for (auto r = right_it; r != row.end(); ++r) {
            if (!share(p.h, (*r)->h)) continue;
            auto corner = crossings.find({(*b)->y, (*r)->x});
            if (corner == crossings.end()) continue;
            if (!share(corner->second.v, (*r)->v) || !share(corner->second.h, (*b)->h)) continue;
            return Rect{p.x, p.y, (*r)->x, (*b)->y};
        }
    }
    return std::nullopt;
}

// Each crossing is the top-left corner of at most one cell.
std::vector<Rect> cells_of(const Crossings& crossings) {
    // Rows and columns of crossings, for walking right and down from each one.
    std::map<double, CrossingLine> by_row, by_col;
    for (const auto& [key, c] : crossings) {
        by_row[c.y].push_back(&c);  // map order gives ascending x within a row
        by_col[c.x].push_back(&c);
    }
    for (auto& [x, col] : by_col) {
        std::sort(col.begin(), col.end(),
                  [](const Crossing* a, const Crossing* b) { return a->y < b->y; });
    }
    std::vector<Rect> cells;
    for (const auto& [key, p] : crossings)
        if (auto cell = cell_at(p, by_col[p.x], by_row[p.y], crossings)) cells.push_back(*cell);
    return cells;
}

// Cells that share a corner belong to one table; groups by their root, in root order.
std::map<size_t, std::vector<Rect>> table_groups(const std::vector<Rect>& cells) {
    UnionFind groups(cells.size());
    std::map<std::pair<double, double>, size_t> corner_owner;
    for (size_t i = 0; i < cells.size(); ++i) {
        const Rect& c = cells[i];
        for (auto corner : {std::pair{c.x0, c.y0}, std::pair{c.x1, c.y0}, std::pair{c.x0, c.y1},
                            std::pair{c.x1, c.y1}}) {
            auto [it, inserted] = corner_owner.emplace(corner, i);
            if (!inserted) groups.unite(i, it->second);
        }
    }
    std::map<size_t, std::vector<Rect>> members;
    for (size_t i = 0; i < cells.size(); ++i)
        members[groups.find(i)].push_back(cells[i]);
    return members;
}

// A table's grid: a column per distinct left edge, a row per distinct top edge.
Table table_of(const std::vector<Rect>& group, const TextPage& text) {
    Table t;
    t.page = text.geometry.number;
    t.box = group.front();
    std::set<double> lefts, tops;
    for (const Rect& c : group) {
        t.box.include(c);
        lefts.insert(c.x0);
        tops.insert(c.y0);
    }
    t.columns.assign(lefts.begin(), lefts.end());
    std::map<double, size_t> row_of;
    for (double y : tops)
        row_of.emplace(y, row_of.size());
    t.rows.assign(tops.size(), std::vector<std::optional<TableCell>>(t.columns.size()));
    for (const Rect& c : group) {
        const size_t col = static_cast<size_t>(
            std::lower_bound(t.columns.begin(), t.columns.end(), c.x0) - t.columns.begin());
        t.rows[row_of[c.y0]][col] = TableCell{c, cell_text(text, c)};
    }
    return t;
}

}  // namespace

std::vector<Table> find_tables(const std::vector<Segment>& rulings, const TextPage& text,
                               const TableOptions& o) {
    auto [hs, vs] = rules_of(rulings);
    hs = merge_rules(std::move(hs), o);
    vs = merge_rules(std::move(vs), o);
    // Pages drawn with thousands of strokes (charts, hatching) are not statements' tables;
    // skipping them keeps the search's cost bounded.
    if (hs.empty() || vs.empty() || hs.size() > o.max_rules || vs.size() > o.max_rules) return {};

    const Crossings crossings = crossings_of(hs, vs, o.intersection_tolerance);
    const std::vector<Rect> cells = cells_of(crossings);
    if (cells.empty()) return {};

    std::vector<Table> tables;
    for (const auto& [root, group] : table_groups(cells)) {
        if (group.size() < 2) continue;  // a lone box is a frame
        tables.push_back(table_of(group, text));
    }
    std::sort(tables.begin(), tables.end(), [](const Table& a, const Table& b) {
        return a.box.y0 != b.box.y0 ? a.box.y0 < b.box.y0 : a.box.x0 < b.box.x0;
    });
    return tables;
}

}  // namespace kestrova::pdf
