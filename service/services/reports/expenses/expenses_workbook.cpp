// The expenses workbook: tables only, no charts, no grid lines.
#include <algorithm>
#include <stdexcept>

#include "services/reports/common/named_format.h"
#include "services/reports/common/output_file.h"
#include "services/reports/common/report_text.h"
#include "services/reports/common/sheet_style.h"
#include "services/reports/engine/xlsx/sheet_model.h"
#include "services/reports/expenses/expenses_aggregate.h"
#include "services/reports/expenses/expenses_report.h"

namespace kestrova::reports::expenses {
namespace {

using xlsx::Color;
using xlsx::HAlign;
using xlsx::Sheet;
using xlsx::Style;

constexpr Color kNavy = 0x1E3A5F, kRed = 0xC53030, kGreen = 0x2F855A, kGrey = 0x718096,
                kNoteGrey = 0x6B7280, kWhite = 0xFFFFFF, kRule = 0xCBD5E0;
// Excel caps a sheet name at 31 characters; this limit, handed to unique_sheet_name, stays under
// that cap.
constexpr size_t kSheetNameLength = 28;

// The workbook's default font.
Style font(double size, bool bold, std::optional<Color> color, bool italic = false) {
    return sheet::font("", size, bold, color, italic);
}

// Both ends are tested before either is dereferenced, so figures with only one end known show the
// dash as well.
std::string span_text(const ExpenseFigures& f) {
    if (!f.period_start || !f.period_end) return "—";
    return f.period_start->to_string() + " → " + f.period_end->to_string();
}

// Lays out the sheets from one aggregate. Its first three members are references, so the
// aggregate, the language and the localizer must outlive the Writer. money_format is computed from
// agg and has to stay declared after it, because members are initialised in declaration order.
struct Writer {
    const ExpensesAggregate& agg;
    const std::string& lang;
    const i18n::CategoryLocalizer& localise;
    std::string money_format = money_number_format(agg);

    // Replaces only the number format and the alignment, so the font and colour the caller chose
    // survive.
    Style money(Style s = {}) const {
        s.num_format = money_format;
        s.align = HAlign::Right;
        return s;
    }
    static Style boxed(Style s) { return sheet::bordered(std::move(s), kRule); }
    void title(Sheet& sh, int row, const std::string& key) const {
        sh.set(row, 0, tr(key, lang), font(12, true, kNavy));
    }
    // Fills the row from column 0 rightwards, so the order of the labels must match the columns
    // that the rows below it use. The first label heads a text column and is left-aligned; the
    // others are centred.
    void header(Sheet& sh, int row, const std::vector<std::string>& labels) const {
        for (size_t i = 0; i < labels.size(); ++i) {
            Style s = boxed(font(11, true, kWhite));
            s.fill = kNavy;
            s.align = i == 0 ? HAlign::Left : HAlign::Center;
            sh.set(row, static_cast<int>(i), labels[i], s);
        }
    }
    // A figure cell; zero shows as an empty (but bordered) cell where `blank_zero`.
    void figure(Sheet& sh, int row, int col, const Decimal& v, bool bold = false,
                bool blank_zero = false) const {
        Style s = boxed(money(font(11, bold, std::nullopt)));
        if (blank_zero && v.is_zero()) {
            // Writing the style alone keeps the grid of borders closed where the number is left
            // out.
            sh.set_style(row, col, s);
            return;
        }
        sh.set(row, col, cents(v), s);
    }
    // Rounding happens here, as a cell is written, and not in the sums. An expense of 100.00 over
    // 3 months therefore shows 33.33 a month and 400.00 a year, not 12 × 33.33 = 399.96.
    static Decimal cents(const Decimal& v) { return v.round_places(2); }

    // Takes rows 3 and 4, counted from 0, so tables on the same sheet have to start below row 4.
    // `accounts` is passed for the combined figures and left empty for a single account.
    void key_figures(Sheet& sh, const ExpenseFigures& f, std::optional<int> accounts) const {
        struct Kpi {
            std::string key;
            Decimal value;
            Color colour;
        };
        // The place in this list decides the column. A net of exactly zero is green, since only a
        // negative one turns red.
        const std::vector<Kpi> kpis = {
            {"total_expenses", f.total_expenses, kRed},
            {"total_income", f.total_income, kGreen},
            {"net", f.net, f.net.is_negative() ? kRed : kGreen},
            {"avg_monthly", f.avg_monthly_expense, kNavy},
        };
        for (size_t i = 0; i < kpis.size(); ++i) {
            // The figures take every second column: 0, 2, 4 and 6. The account count below sits in
            // column 8, so a fifth entry in the list would land on it.
            const int c = static_cast<int>(2 * i);
            sh.set(3, c, tr(kpis[i].key, lang), font(9, true, kGrey));
            sh.set(4, c, cents(kpis[i].value), money(font(13, true, kpis[i].colour)));
        }
        if (!accounts) return;
        sh.set(3, 8, tr("accounts", lang), font(9, true, kGrey));
        Style count = font(13, true, kNavy);
        count.num_format = "0";
        sh.set(4, 8, static_cast<double>(*accounts), count);
    }

    // The views of one set of figures from `row`; returns the row after them.
    int views(Sheet& sh, int row, const ExpenseFigures& f) const {
        // This is the divisor for the monthly figures, so figures that hold a category need at
        // least one month of data. Without categories the division is never reached.
        const int n = f.data_months();
        title(sh, row++, "spending_by_category");
        header(sh, row++,
               {tr("category", lang), tr("expenses", lang), tr("pct_of_expenses", lang),
                tr("monthly_budget", lang), tr("yearly_budget", lang)});
        // A total of zero is replaced by 1 to keep the division for the share defined.
        const Decimal whole = f.total_expenses.is_zero() ? Decimal(1) : f.total_expenses;
        for (const auto& [category, total] : f.categories) {
            sh.set(row, 0, localise(category), boxed({}));
            figure(sh, row, 1, total);
            Style pct = boxed({});
            pct.num_format = "0.0%";
            pct.align = HAlign::Right;
            // The share is stored as a fraction and the percent format scales it: 250 out of 1000
            // is written as 0.25 and shown as 25.0%.
            sh.set(row, 2, (total / whole).to_double(), pct);
            const Decimal monthly = total / Decimal(n);
            figure(sh, row, 3, monthly);
            figure(sh, row, 4, monthly * Decimal(12));
            ++row;
        }
        // After the loop `row` is the first free row. With the last category in row 10 it is 11,
        // the note goes to row 12 and the next title to row 15.
        row += 1;
        sh.set(row, 0, format_named(tr("budget_note", lang), {{"n", int64_t{n}}}),
               font(9, false, kNoteGrey, true));
        row += 3;

        if (!f.years.empty()) {
            title(sh, row++, "by_year");
            header(sh, row++,
                   {tr("year", lang), tr("expenses", lang), tr("income", lang), tr("net", lang)});
            for (const auto& [year, flow] : f.years) {
                sh.set(row, 0, std::to_string(year), boxed({}));
                figure(sh, row, 1, flow.exp);
                figure(sh, row, 2, flow.inc);
                figure(sh, row, 3, flow.inc - flow.exp);
                ++row;
            }
            row += 2;
            std::vector<std::string> labels;
            for (const auto& [year, flow] : f.years)
                labels.push_back(std::to_string(year));
            // The callback gives the amount for one category and one column. A category without
            // spending in that year yields a zero, which matrix shows as an empty cell instead of
            // failing on a missing key.
            row = matrix(sh, row, f, "category_by_year", "year", labels,
                         [&](const std::string& category, size_t i) {
                             const auto it = f.cat_by_year.find(category);
                             if (it == f.cat_by_year.end()) return Decimal();
                             // Column i is the i-th entry of f.years, because the labels were
                             // collected by walking the same container in the same order.
                             const auto year =
                                 std::next(f.years.begin(), static_cast<std::ptrdiff_t>(i))->first;
                             const auto at = it->second.find(year);
                             return at == it->second.end() ? Decimal() : at->second;
                         });
        }
        if (!f.months.empty()) {
            title(sh, row++, "monthly_trend");
            header(sh, row++,
                   {tr("month", lang), tr("expenses", lang), tr("income", lang), tr("net", lang)});
            // The labels are localized text and can't be used for the lookup, so the real keys are
            // kept beside them: keys[i] must be the month of column i.
            std::vector<YearMonth> keys;
            for (const auto& [ym, flow] : f.months) {
                keys.push_back(ym);
                sh.set(row, 0, month_label(ym.first, ym.second, lang), boxed({}));
                figure(sh, row, 1, flow.exp);
                figure(sh, row, 2, flow.inc);
                figure(sh, row, 3, flow.inc - flow.exp);
                ++row;
            }
            row += 2;
            std::vector<std::string> labels;
            for (const auto& ym : keys)
                labels.push_back(month_label(ym.first, ym.second, lang));
            row = matrix(sh, row, f, "category_by_month", "month", labels,
                         [&](const std::string& category, size_t i) {
                             const auto it = f.cat_by_month.find(category);
                             if (it == f.cat_by_month.end()) return Decimal();
                             const auto at = it->second.find(keys[i]);
                             return at == it->second.end() ? Decimal() : at->second;
                         });
        }
        return row;
    }

    // Draws categories down and periods across, with totals on both edges. `amount(category, i)`
    // has to answer for every category and every index of `periods`. Column 0 holds the names and
    // the periods start at column 1, so with 3 periods the totals stand in column 4.
    template <class Amount>
    int matrix(Sheet& sh, int row, const ExpenseFigures& f, const std::string& title_key,
               const std::string& period_key, const std::vector<std::string>& periods,
               Amount amount) const {
        title(sh, row++, title_key);
        std::vector<std::string> head = {tr(period_key, lang)};
        head.insert(head.end(), periods.begin(), periods.end());
        head.push_back(tr("total_col", lang));
        header(sh, row++, head);
        std::vector<Decimal> column_sums(periods.size());
        Decimal grand;
        const int total_col = static_cast<int>(periods.size()) + 1;
        for (const auto& [category, total] : f.categories) {
            sh.set(row, 0, localise(category), boxed({}));
            // Row, column and grand totals are added up from the very amounts placed in the cells,
            // so the edges agree with the grid before rounding.
            Decimal row_total;
            for (size_t i = 0; i < periods.size(); ++i) {
                const Decimal v = amount(category, i);
                column_sums[i] += v;
                row_total += v;
                figure(sh, row, static_cast<int>(i) + 1, v, false, true);
            }
            grand += row_total;
            figure(sh, row, total_col, row_total, true);
            ++row;
        }
        sh.set(row, 0, tr("total_row", lang), boxed(font(11, true, std::nullopt)));
        for (size_t i = 0; i < periods.size(); ++i)
            figure(sh, row, static_cast<int>(i) + 1, column_sums[i], true, true);
        figure(sh, row, total_col, grand, true);
        // `row` is still the total row here; adding 3 leaves two empty rows before the next table.
        return row + 3;
    }

    void widths(Sheet& sh) const {
        sh.set_column_width(0, 32);
        // A matrix needs one column per period plus one for its total: 12 months take columns 1 to
        // 13. The minimum of 4 covers the fixed tables. The counts come from the whole aggregate,
        // so all sheets get the same widths.
        const size_t columns =
            std::max<size_t>({4, agg.all_months.size(), agg.all_years.size()}) + 1;
        for (size_t c = 1; c <= columns; ++c)
            sh.set_column_width(static_cast<int>(c), 14);
    }

    // Sheet for all accounts together. The currency and its separator drop out of the second line
    // as a pair when currency_entry is empty.
    void overview(Sheet& sh) const {
        sh.hide_gridlines();
        widths(sh);
        sh.set(0, 0, tr("title", lang), font(18, true, kNavy));
        sh.set(
            1, 0,
            tr("period", lang) + " " + span_text(agg.combined) + "   ·   " +
                (currency_entry(agg, lang).empty() ? "" : currency_entry(agg, lang) + "   ·   ") +
                tr("generated", lang) + " " + now_minutes(),
            font(11, false, kGrey, true));
        key_figures(sh, agg.combined, static_cast<int>(agg.accounts.size()));
        title(sh, 6, "expenses_by_account");
        header(sh, 7,
               {tr("account", lang), tr("total_expenses", lang), tr("total_income", lang),
                tr("net", lang), tr("transactions", lang)});
        // Two accounts fill rows 8 and 9, the total goes to row 10 and the views start at row 13.
        int row = 8;
        Style count = boxed({});
        count.num_format = "0";
        for (const auto& a : agg.accounts) {
            sh.set(row, 0, a.label, boxed({}));
            figure(sh, row, 1, a.total_expenses);
            figure(sh, row, 2, a.total_income);
            figure(sh, row, 3, a.net);
            sh.set(row, 4, static_cast<double>(a.txn_count), count);
            ++row;
        }
        // The total row uses the combined figures of the aggregate; it doesn't add up the rows
        // above.
        const Style bold = font(11, true, std::nullopt);
        sh.set(row, 0, tr("total_row", lang), bold);
        sh.set(row, 1, cents(agg.combined.total_expenses), money(bold));
        sh.set(row, 2, cents(agg.combined.total_income), money(bold));
        sh.set(row, 3, cents(agg.combined.net), money(bold));
        Style total_count = bold;
        total_count.num_format = "0";
        sh.set(row, 4, static_cast<double>(agg.combined.txn_count), total_count);
        views(sh, row + 3, agg.combined);
    }

    // Sheet for one account, which serves directly as its own set of figures. The views can start
    // at row 6 because there is no table of accounts.
    void account(Sheet& sh, const AccountExpenseSummary& a) const {
        sh.hide_gridlines();
        widths(sh);
        sh.set(0, 0, a.label, font(15, true, kNavy));
        sh.set(1, 0,
               tr("period", lang) + " " + span_text(a) + "   ·   " + std::to_string(a.txn_count) +
                   " " + tr("transactions_count", lang),
               font(11, false, kGrey, true));
        key_figures(sh, a, std::nullopt);
        views(sh, 6, a);
    }
};

}  // namespace

std::string build_expenses_report(const std::vector<Statement>& statements,
                                  const std::string& output_path, const std::string& language,
                                  const UserFileModes& modes) {
    if (statements.empty())
        throw std::invalid_argument("No statements supplied for the expenses report.");
    // The Writer below keeps references to these locals, so they have to live until the last sheet
    // is drawn.
    const std::string lang = i18n::normalise_lang(language);
    const auto localise = expenses_category_localizer(lang);
    const ExpensesAggregate agg = aggregate_expenses(statements);
    const Writer w{agg, lang, localise};

    xlsx::Workbook book;
    // Added before the account sheets so that it becomes the first tab; with a single account it
    // would only repeat that account's figures.
    if (agg.accounts.size() > 1) w.overview(book.add_sheet(tr("overview", lang)));
    for (const auto& a : agg.accounts) {
        // Two accounts may carry the same label, hence the unique name; an account without a label
        // goes by its key.
        const std::string wanted = a.label.empty() ? a.key : a.label;
        w.account(book.add_sheet(book.unique_sheet_name(wanted, kSheetNameLength, "Account")), a);
    }
    // The workbook is complete before the file is touched, so a failure while drawing the sheets
    // writes nothing.
    write_report_file(
        output_path, ".xlsx", ParentFolder::Require,
        [&](const std::filesystem::path& temp) { book.save(temp); }, modes);
    return output_path;
}

}  // namespace kestrova::reports::expenses
