// The expenses report as an A4 PDF: the workbook's figures with a bar chart of the categories
// and a monthly line chart, each account from a new page, tables whose header repeats when they
// run onto the next page. No page header or footer.
#include <algorithm>
#include <stdexcept>

#include "core/money_format.h"
#include "core/text.h"
#include "services/reports/common/named_format.h"
#include "services/reports/common/output_file.h"
#include "services/reports/common/pdf_style.h"
#include "services/reports/common/report_text.h"
#include "services/reports/engine/pdf/charts.h"
#include "services/reports/engine/pdf/document.h"
#include "services/reports/engine/pdf/flowables.h"
#include "services/reports/engine/pdf/table.h"
#include "services/reports/expenses/expenses_aggregate.h"
#include "services/reports/expenses/expenses_report.h"

namespace kestrova::reports::expenses {
namespace {

using namespace kestrova::reports::pdf;

// In the key figures kRed stands for expenses and a negative net, kGreen for income and a net of
// zero or more; the line chart uses the same pair.
const Rgb kNavy = Rgb::hex(0x1E3A5F), kTeal = Rgb::hex(0x2C7A7B), kRed = Rgb::hex(0xC53030),
          kGreen = Rgb::hex(0x2F855A), kGrey = Rgb::hex(0x718096), kLight = Rgb::hex(0xEDF2F7),
          kRule = Rgb::hex(0xCBD5E0);
// The no-break spaces tie the dot to both neighbours, so a line does not break at the separator.
const std::string kDot = "\u00A0·\u00A0";

// The non-empty entries of a sub-line joined by the middle dot.
std::string join_entries(const std::vector<std::string>& entries) {
    // The dot is put in only when something already precedes it, so an empty entry, first or in
    // the middle, leaves no stray separator: "a", "" and "b" give "a · b".
    std::string out;
    for (const auto& e : entries)
        if (!e.empty()) out += (out.empty() ? "" : kDot) + e;
    return out;
}
// The categories arrive sorted by amount, so the cap keeps the ten largest as bars; the table
// below the chart still lists them all.
constexpr size_t kChartCategories = 10;
// A bar's label: this many characters, an abbreviated one ending in "…" (the table under the
// chart names each category in full).
constexpr size_t kChartLabelLength = 10;

TextStyle title_style() {
    return text_style(22, false, kNavy, 0, Align::Left, 0, 2);
}
TextStyle subline_style() {
    return text_style(9, false, kGrey, 0, Align::Left, 0, 10);
}
TextStyle section_style() {
    TextStyle s = text_style(13, false, kNavy, 0, Align::Left, 12, 6);
    s.keep_with_next = true;
    return s;
}
TextStyle small_style() {
    return text_style(8, false, kGrey);
}

// Paragraphs and cells read their text as markup, and a holder or category may contain < or &, so
// plain text passes through here once before it is handed over.
std::string esc(std::string_view s) {
    return escape_markup(s);
}

std::string span_text(const ExpenseFigures& f) {
    if (!f.period_start || !f.period_end) return "—";
    return f.period_start->to_string() + " → " + f.period_end->to_string();
}

// The matrix type size by the number of periods it spreads over its 11.3 cm.
double matrix_font_size(size_t periods) {
    // Each period's column is 11.3 cm divided by their number, so the type shrinks with it: 12
    // periods get about 0.94 cm each at 7 points, 24 get about 0.47 cm at 5.
    if (periods <= 7) return 8.5;
    if (periods <= 12) return 7;
    if (periods <= 18) return 6;
    return 5;
}

// Appends the report to the inherited story piece by piece, so call order is page order;
// overview() and single() are the two entry points, and one of them is called once per builder. It
// holds references only, so the aggregate, language and localiser must outlive it.
struct Builder : StoryBuilder {
    const ExpensesAggregate& agg;
    const std::string& lang;
    const i18n::CategoryLocalizer& localise;

    std::string money(const Decimal& v) const { return money_text(v, agg, lang); }
    std::string t(std::string_view key) const { return tr(key, lang); }
    void section(std::string markup) { para(std::move(markup), section_style()); }

    void key_figures(const ExpenseFigures& f, std::optional<int> accounts) {
        std::vector<std::tuple<std::string, std::string, Rgb>> kpis = {
            {t("total_expenses"), money(f.total_expenses), kRed},
            {t("total_income"), money(f.total_income), kGreen},
            {t("net"), money(f.net), f.net.is_negative() ? kRed : kGreen},
            {t("avg_monthly"), money(f.avg_monthly_expense), kNavy},
        };
        // Only the overview passes a count. The width is divided by the number of tiles: five at
        // 3.4 cm with it, four at 4.25 cm without.
        if (accounts) kpis.push_back({t("accounts"), std::to_string(*accounts), kNavy});
        TableSpec spec;
        const double width = 17 * kCm / static_cast<double>(kpis.size());
        spec.column_widths.assign(kpis.size(), width);
        spec.style.background = kLight;
        spec.style.box = Line{0.5, kWhite};
        spec.style.inner_grid = Line{3, kWhite};
        spec.style.padding = {6, 6, 8, 4};
        std::vector<TableCell> labels, values;
        for (const auto& [label, value, colour] : kpis) {
            TableCell l(esc(label));
            l.text = text_style(8, false, kGrey);
            TableCell v(esc(value));
            v.text = text_style(12, true, colour);
            v.one_line = true;
            labels.push_back(l);
            values.push_back(v);
        }
        // Labels and values form two rows of equal length, so each column is one tile with its
        // name above its figure.
        spec.rows = {labels, values};
        spec.space_after = 6;
        add(table(std::move(spec)));
    }

    // Returns the shared look with no rows yet. The caller adds the header row first, since row 0
    // is the one repeated on later pages, and gives each row as many cells as there are widths.
    TableSpec data_table(std::vector<double> widths_cm, double font_size, double pad) const {
        TableSpec spec;
        for (double w : widths_cm)
            spec.column_widths.push_back(w * kCm);
        spec.header_rows = 1;
        spec.style.text = text_style(font_size, false, kBlack);
        spec.style.header_text = text_style(font_size, true, kWhite);
        spec.style.header_background = kNavy;
        spec.style.zebra = kLight;
        spec.style.line_below_rows = Line{0.25, kRule};
        spec.style.padding = {pad, pad, 4, 4};
        spec.style_cell = [](int row, int col, TableCell& cell) {
            if (col == 0) return;
            cell.align = Align::Right;
            cell.one_line = row > 0;  // figures; a header may wrap between its words
        };
        return spec;
    }
    // Escapes each text, so it takes plain text only; markup passed in would be printed as
    // written.
    static std::vector<TableCell> cells(const std::vector<std::string>& texts) {
        std::vector<TableCell> out;
        for (const auto& s : texts)
            out.emplace_back(esc(s));
        return out;
    }

    void bar_chart(const ExpenseFigures& f) {
        auto drawing = std::make_unique<Drawing>(17 * kCm, 6 * kCm);
        BarChart chart;
        chart.box = {30, 20, 17 * kCm - 50, 6 * kCm - 50};
        Series bars{t("expenses"), {}, kTeal};
        for (size_t i = 0; i < f.categories.size() && i < kChartCategories; ++i) {
            // Translated before it is cut, because the limit is for the words the reader sees.
            chart.categories.push_back(shorten(localise(f.categories[i].first), kChartLabelLength));
            bars.values.push_back(f.categories[i].second.to_double());
        }
        chart.series = {bars};
        chart.labels = {7, 30, 6, 1};
        chart.value_labels = true;
        chart.value_label_size = 7;
        drawing->add(chart);
        add(std::move(drawing));
    }

    void line_chart(const ExpenseFigures& f) {
        auto drawing = std::make_unique<Drawing>(17 * kCm, 6 * kCm);
        LineChart chart;
        chart.box = {35, 20, 17 * kCm - 55, 6 * kCm - 45};
        Series exp{t("expenses"), {}, kRed, 1.6}, inc{t("income"), {}, kGreen, 1.6};
        // Both series take one value per month, zero included, so they stay aligned with the
        // labels. Months without a debit or credit are not in the map: January and March then
        // stand side by side with no gap for February.
        for (const auto& [ym, flow] : f.months) {
            chart.categories.push_back(month_label(ym.first, ym.second, lang));
            exp.values.push_back(flow.exp.to_double());
            inc.values.push_back(flow.inc.to_double());
        }
        chart.series = {exp, inc};
        chart.labels = {7, 30, 6, 1};
        chart.value_labels = true;
        chart.value_label_size = 7;
        drawing->add(chart);
        add(std::move(drawing));
    }

    // Prints one row per category and one column per period, with sums on both edges.
    // `amount(category, i)` must return the value for periods[i], and zero where there is none.
    // Row, column and grand totals are added up from the cells themselves, so the table agrees
    // with what it shows.
    template <class Amount>
    void matrix(const ExpenseFigures& f, const std::string& period_key,
                const std::vector<std::string>& periods, Amount amount) {
        const double size = matrix_font_size(periods.size());
        std::vector<double> widths = {3.3};
        for (size_t i = 0; i < periods.size(); ++i)
            widths.push_back(11.3 / static_cast<double>(periods.size()));
        widths.push_back(2.4);
        TableSpec spec = data_table(widths, size, 2.5);
        spec.style.zebra_skips_last = true;
        std::vector<std::string> head = {t(period_key)};
        head.insert(head.end(), periods.begin(), periods.end());
        head.push_back(t("total_col"));
        spec.rows.push_back(cells(head));
        // A zero in a cell or a column sum is shown as a dash, while row totals and the grand
        // total go through money directly and print their zero.
        auto shown = [&](const Decimal& v) { return v.is_zero() ? std::string("—") : money(v); };
        std::vector<Decimal> sums(periods.size());
        Decimal grand;
        for (const auto& [category, total] : f.categories) {
            std::vector<std::string> row = {localise(category)};
            Decimal row_total;
            for (size_t i = 0; i < periods.size(); ++i) {
                const Decimal v = amount(category, i);
                sums[i] += v;
                row_total += v;
                row.push_back(shown(v));
            }
            grand += row_total;
            row.push_back(money(row_total));
            spec.rows.push_back(cells(row));
        }
        std::vector<std::string> last = {t("total_row")};
        for (const auto& s : sums)
            last.push_back(shown(s));
        last.push_back(money(grand));
        auto last_cells = cells(last);
        // Bold is added after cells() has escaped the text; added earlier, the tags would
        // themselves be escaped.
        for (auto& c : last_cells)
            c.markup = "<b>" + c.markup + "</b>";
        spec.rows.push_back(std::move(last_cells));
        add(table(std::move(spec)));
    }

    // The same sections serve the combined figures and each account, and one without data is left
    // out: an account with income alone has no categories, so it shows the year and month tables
    // but no bar chart, budget or matrix.
    void views(const ExpenseFigures& f) {
        const int n = f.data_months();
        if (!f.categories.empty()) {
            section(esc(t("spending_by_category")));
            bar_chart(f);
            TableSpec spec = data_table({6.2, 2.9, 2.1, 2.9, 2.9}, 8.5, 4);
            spec.rows.push_back(cells({t("category"), t("expenses"), t("pct_of_expenses"),
                                       t("monthly_budget"), t("yearly_budget")}));
            // Keeps the division below defined. With expenses of 200, a category of 25 gives 25 ×
            // 100 ÷ 200 = 12.5%.
            const Decimal whole = f.total_expenses.is_zero() ? Decimal(1) : f.total_expenses;
            for (const auto& [category, total] : f.categories) {
                // Left unrounded so that the yearly figure does not multiply a rounding: 100 over
                // 3 months prints 33.33 and 400.00, where 33.33 × 12 would give 399.96.
                const Decimal monthly = total / Decimal(n);
                spec.rows.push_back(cells({localise(category), money(total),
                                           (total * Decimal(100) / whole).to_fixed(1) + "%",
                                           money(monthly), money(monthly * Decimal(12))}));
            }
            add(table(std::move(spec)));
            add(spacer(0.15 * kCm));
            para(esc(format_named(t("budget_note"), {{"n", int64_t{n}}})), small_style());
        }
        if (!f.years.empty()) {
            section(esc(t("by_year")));
            TableSpec spec = data_table({5, 4, 4, 4}, 8.5, 4);
            spec.rows.push_back(cells({t("year"), t("expenses"), t("income"), t("net")}));
            // Filled in the same loop, so that index i means the same year in the column heads and
            // in the lookup below.
            std::vector<std::string> labels;
            std::vector<int> years;
            for (const auto& [year, flow] : f.years) {
                labels.push_back(std::to_string(year));
                years.push_back(year);
                spec.rows.push_back(cells({std::to_string(year), money(flow.exp), money(flow.inc),
                                           money(flow.inc - flow.exp)}));
            }
            add(table(std::move(spec)));
            if (!f.categories.empty()) {
                add(spacer(0.3 * kCm));
                section(esc(t("category_by_year")));
                matrix(f, "year", labels, [&](const std::string& category, size_t i) {
                    // Looked up with find because the figures are const and a category need not
                    // occur in every year; the zero returned then is shown as a dash.
                    const auto it = f.cat_by_year.find(category);
                    if (it == f.cat_by_year.end()) return Decimal();
                    const auto at = it->second.find(years[i]);
                    return at == it->second.end() ? Decimal() : at->second;
                });
            }
        }
        if (!f.months.empty()) {
            section(esc(t("monthly_trend")));
            line_chart(f);
            TableSpec spec = data_table({5, 4, 4, 4}, 8.5, 4);
            spec.rows.push_back(cells({t("month"), t("expenses"), t("income"), t("net")}));
            for (const auto& [ym, flow] : f.months)
                spec.rows.push_back(cells({month_label(ym.first, ym.second, lang), money(flow.exp),
                                           money(flow.inc), money(flow.inc - flow.exp)}));
            add(table(std::move(spec)));
        }
    }

    void account_header(const AccountExpenseSummary& a) {
        section(esc(a.label));
        para(esc(t("period") + " " + span_text(a) + kDot + std::to_string(a.txn_count) + " " +
                 t("transactions_count")),
             subline_style());
        key_figures(a, std::nullopt);
    }

    void overview() {
        para(esc(t("title")), title_style());
        para(esc(join_entries({t("period") + " " + span_text(agg.combined),
                               currency_entry(agg, lang), t("generated") + " " + now_minutes()})),
             subline_style());
        key_figures(agg.combined, static_cast<int>(agg.accounts.size()));
        section(esc(t("expenses_by_account")));
        TableSpec spec = data_table({6.5, 3, 3, 3, 1.7}, 8.5, 4);
        spec.rows.push_back(cells({t("account"), t("expenses"), t("income"), t("net"), t("txns")}));
        for (const auto& a : agg.accounts)
            spec.rows.push_back(cells({a.label, money(a.total_expenses), money(a.total_income),
                                       money(a.net), std::to_string(a.txn_count)}));
        spec.rows.push_back(cells({t("total_row"), money(agg.combined.total_expenses),
                                   money(agg.combined.total_income), money(agg.combined.net),
                                   std::to_string(agg.combined.txn_count)}));
        add(table(std::move(spec)));
        views(agg.combined);
        for (const auto& a : agg.accounts) {
            add(page_break());
            account_header(a);
            views(a);
        }
    }

    // With one account the combined figures would repeat its own, so only the account is shown.
    // The sub-line omits the period because account_header prints it. front() is valid since a
    // non-empty statement list yields at least one group.
    void single() {
        const auto& a = agg.accounts.front();
        para(esc(t("title")), title_style());
        para(esc(join_entries({currency_entry(agg, lang), t("generated") + " " + now_minutes()})),
             subline_style());
        account_header(a);
        views(a);
    }
};

}  // namespace

std::string build_expenses_report_pdf(const std::vector<Statement>& statements,
                                      const std::string& output_path, const std::string& language,
                                      const UserFileModes& modes) {
    // Tested before anything is built or written; it also guarantees the account that single()
    // takes.
    if (statements.empty())
        throw std::invalid_argument("No statements supplied for the expenses report.");
    const std::string lang = i18n::normalise_lang(language);
    const auto localise = expenses_category_localizer(lang);
    const ExpensesAggregate agg = aggregate_expenses(statements);
    // The empty braces initialise the StoryBuilder base. agg, lang and localise are locals
    // declared earlier, so they outlive the builder that refers to them.
    Builder b{{}, agg, lang, localise};
    if (agg.accounts.size() > 1)
        b.overview();
    else
        b.single();

    DocumentOptions options;
    options.margin_top = options.margin_bottom = 1.5 * kCm;
    options.title = tr("title", lang);
    // The callback writes to the temp path it is given, not to output_path. It moves the story out
    // of the builder, so it can produce the document only once.
    write_report_file(
        output_path, ".pdf", ParentFolder::Require,
        [&](const std::filesystem::path& temp) { build_pdf(temp, options, std::move(b.story)); },
        modes);
    return output_path;
}

}  // namespace kestrova::reports::expenses
