// The advisor workbook: eleven teal sheets in a fixed order, named in the report language, their
// contents in English but for the category labels and the joint-account note.
#include <algorithm>
#include <stdexcept>

#include "core/log.h"
#include "core/money_format.h"
#include "core/text.h"
#include "services/branding/branding.h"
#include "services/reports/advisor/advisor_context.h"
#include "services/reports/advisor/advisor_report.h"
#include "services/reports/common/output_file.h"
#include "services/reports/common/report_text.h"
#include "services/reports/common/sheet_style.h"
#include "services/reports/engine/xlsx/sheet_model.h"
#include "services/reports/forensic/forensic_shared.h"
#include "services/reports/i18n/translations.h"
#include "services/reports/images/cashflow_image.h"
#include "services/reports/images/logo_image.h"
#include "services/reports/narratives/advisor_narratives.h"

namespace kestrova::reports::advisor {
namespace {

using xlsx::CellRange;
using xlsx::Color;
using xlsx::HAlign;
using xlsx::Sheet;
using xlsx::Style;
using xlsx::VAlign;
using xlsx::Value;

const Logger kLog("kestrova.reports.advisor");

// Colours are plain 0xRRGGBB numbers. Teal is the fixed accent of the sheets after the cover, and
// the pale fills carry meaning in places: kPink and kGreen mark a negative or non-negative net in
// the cash-flow table, and kPink, kAmber and kGreen grade the savings goal.
constexpr Color kTeal = 0x0D9488, kSlate = 0x475569, kGrey = 0x6B7280, kWhite = 0xFFFFFF;
constexpr Color kSky = 0xE0F2FE, kPink = 0xFCE7F3, kGreen = 0xDCFCE7, kAmber = 0xFEF3C7,
                kMint = 0xCCFBF1;
constexpr Color kBorderColor = 0xCBD5E1;
constexpr const char* kFont = "Calibri";
constexpr const char* kAmountFormat = "#,##0.00";
// Takes the place of each generated text when use_ai_narrative is off, so the blocks and their
// headings keep their position on the sheet.
constexpr const char* kDisabled = "AI narrative disabled.";

using sheet::category_pie;
using sheet::col;
using sheet::filled;
using sheet::r;
using sheet::widths;
using sheet::wrapped;

// This wrapper, bordered and header_row share their names with sheet:: helpers and fix the
// typeface, border colour and header look for this workbook. That is why those three helpers are
// called qualified and left out of the using list above. A nullopt colour leaves the font colour
// unset.
Style font(double size, bool bold, std::optional<Color> color, bool italic = false) {
    return sheet::font(kFont, size, bold, color, italic);
}
Style bordered(Style s) {
    // Takes and returns the style by value, so calls can be nested, as in
    // bordered(filled(font(...), fill)), without changing a style that is used elsewhere.
    return sheet::bordered(std::move(s), kBorderColor);
}
Style banner(Color fill = kTeal) {
    Style s = filled(font(24, true, kWhite), fill);
    s.valign = VAlign::Center;
    return s;
}
Style heading() {
    return font(12, true, kTeal);
}
Style label() {
    return font(11, true, std::nullopt);
}
Style body() {
    return font(11, false, kSlate);
}
Style note() {
    return font(11, false, kGrey, true);
}
Style cell() {
    return bordered(body());
}
// Puts the number format on a numeric cell instead of writing formatted text, so the amounts stay
// usable in formulas and as chart values. The format carries no currency sign; texts that need one
// go through Writer::money.
Style amount_cell() {
    Style s = cell();
    s.num_format = kAmountFormat;
    s.align = HAlign::Right;
    return s;
}
// first_col lets a second table start further right on the same row, as the frequency table of the
// hotspots sheet does from column E.
void header_row(Sheet& sh, int row, const std::vector<std::string>& headers, int first_col = 0) {
    sheet::header_row(sh, row, headers,
                      sheet::centred(bordered(filled(font(11, true, kWhite), kTeal))), first_col);
}

// A range one column wide is written as a plain cell, because there is nothing to merge across;
// narrative_sheet passes B1 to B1. The test looks at columns alone, so a one-column range of
// several rows would fill just its first row. A height of 0 leaves the row height untouched.
void title(Sheet& sh, const CellRange& range, std::string_view text, double height = 0) {
    sh.hide_gridlines();
    if (range.first_col == range.last_col)
        sh.set(range.first_row, range.first_col, std::string(text), banner());
    else
        sh.merge(range, std::string(text), banner());
    if (height > 0) sh.set_row_height(range.first_row, height);
}

// A long text over a merged block of rows, each of the given height.
void text_block(Sheet& sh, const CellRange& range, std::string text, Style style, double height) {
    // Spreadsheet programs do not grow rows to fit merged cells, so the space is reserved up
    // front. The eight rows 21 to 28 of the glance sheet at 18 each give 144 in height; a longer
    // text would be cut off on screen.
    sh.merge(range, std::move(text), wrapped(style));
    for (int row = range.first_row; row <= range.last_row; ++row)
        sh.set_row_height(row, height);
}

// Fills the sheets from one aggregated context. It holds references, so the context, the input and
// the language string must outlive it; build_advisor_report keeps all three until the file is
// written.
struct Writer {
    const AdvisorContext& ctx;
    const AdvisorReportInput& in;
    const std::string& lang;

    // The number style is fixed to "en" whatever the report language, in line with the English
    // cell texts. The currency and the side its sign stands on come from the context.
    std::string money(const Decimal& v) const {
        return format_money(v, ctx.currency, "en", ctx.currency_position);
    }
    // The argument is evaluated before the switch is looked at, so the narrative functions run
    // even when the text is then replaced by kDisabled. They must therefore cope with the same
    // contexts in both settings.
    std::string narrative(std::string text) const {
        return in.use_ai_narrative ? std::move(text) : std::string(kDisabled);
    }

    void cover(Sheet& sh, const branding::ReportBranding& brand) const {
        widths(sh, {{'A', 14}, {'B', 32}, {'C', 32}, {'D', 32}, {'E', 32}, {'F', 4}});
        sh.hide_gridlines();
        // accent_hex has to give bare hexadecimal digits: "0D9488" becomes 0x0D9488, while a
        // leading "#" would make std::stoul throw. This stands outside the logo's try block, so
        // such a failure ends the whole report. Without custom branding the accent is kTeal.
        const Color accent =
            brand.use_custom
                ? static_cast<Color>(std::stoul(branding::accent_hex(brand), nullptr, 16))
                : kTeal;
        // Colours the whole band A1 to F5 first. The merged titles written afterwards cover B to E
        // in rows 2 to 4, so the side columns and the thin rows 1 and 5 keep the accent colour and
        // the band looks unbroken.
        for (int row = 1; row <= 5; ++row)
            for (int c = col('A'); c <= col('F'); ++c)
                sh.set_style(r(row), c, filled(font(11, false, std::nullopt), accent));
        const double heights[] = {12, 30, 24, 20, 10};
        for (int row = 1; row <= 5; ++row)
            sh.set_row_height(r(row), heights[row - 1]);
        if (const auto logo = branding::effective_logo_path(brand)) {
            // A logo that cannot be read or placed costs the picture and not the report: the
            // failure is logged and the cover goes on without it.
            try {
                constexpr double kLogoMaxSidePx = 80;
                sh.insert_image(sheet_logo(*logo, r(2), col('A'), kLogoMaxSidePx));
            } catch (const std::exception& e) {
                kLog.warning("Could not embed advisor branding logo from " + logo->string() + ": " +
                             e.what());
            }
        }
        const std::string firm = branding::firm_label(brand);
        sh.merge({r(2), col('B'), r(2), col('E')}, text::to_upper(firm), banner(accent));
        sh.merge({r(3), col('B'), r(3), col('E')}, std::string("PERSONAL FINANCIAL ANALYSIS"),
                 filled(font(14, true, kWhite), accent));
        // A tagline of blanks counts as missing and gives the default. The check uses the stripped
        // text, but a tagline that passes is printed as entered; the holder name below is treated
        // the same way.
        const std::string tagline = text::strip(brand.firm_tagline).empty()
                                        ? "Your Money — Understood, Visualised, Actionable"
                                        : brand.firm_tagline;
        sh.merge({r(4), col('B'), r(4), col('E')}, tagline,
                 filled(font(11, false, kWhite, true), accent));

        const std::string holder =
            in.holder_name && !text::strip(*in.holder_name).empty() ? *in.holder_name : "you";
        // Without a start date the period reads N/A, even if an end date is known.
        const std::string period = ctx.period_start
                                       ? ctx.period_start->to_string() + " – " +
                                             (ctx.period_end ? ctx.period_end->to_string() : "")
                                       : "N/A";
        std::vector<std::pair<std::string, Value>> lines = {
            {"Prepared for", holder},
            {"Period analysed", period},
            {"Months covered", static_cast<double>(ctx.months_count)},
            {"Generated", now_minutes()},
        };
        // An optional fifth line. It goes last so that the other four keep rows 8 to 11, and it
        // fills row 12, still clear of the disclaimer that starts in row 16.
        if (const auto prepared = branding::prepared_by(brand, std::nullopt))
            lines.emplace_back("Prepared by", *prepared);
        for (size_t i = 0; i < lines.size(); ++i) {
            const int row = r(8) + static_cast<int>(i);
            sh.set(row, col('B'), lines[i].first, label());
            // Left alignment is set explicitly because the month count is a number, which
            // spreadsheets push to the right by default, away from the texts around it.
            Style v = body();
            v.align = HAlign::Left;
            sh.merge({row, col('C'), row, col('E')}, lines[i].second, v);
            sh.set_row_height(row, 22);
        }
        sh.merge({r(16), col('B'), r(19), col('E')},
                 std::string("This report is informational. It does not replace tailored advice "
                             "from a regulated financial advisor. All figures are derived from "
                             "the bank statements you imported into Kestrova — accuracy depends "
                             "on the completeness of those statements."),
                 wrapped(note()));

        const auto address = text::strip(brand.firm_address);
        std::vector<std::string> reach;
        for (const auto* part : {&brand.firm_contact, &brand.firm_website})
            if (!text::strip(*part).empty()) reach.push_back(text::strip(*part));
        // The firm name in row 22 serves as heading for the contact lines, so without an address,
        // contact or website the block is left out altogether.
        if (address.empty() && reach.empty()) return;
        sh.merge({r(22), col('B'), r(22), col('E')}, firm, label());
        int row = r(23);
        // Captures row by reference and moves it on after each line, so no gap appears when a part
        // is missing: with an address the contact line lands in row 24, without one in row 23.
        auto line = [&](const std::string& s) {
            sh.merge({row, col('B'), row, col('E')}, s, note());
            sh.set_row_height(row, 16);
            ++row;
        };
        if (!address.empty()) line(address);
        if (!reach.empty()) line(forensic::join_texts(reach, " · "));
    }

    void glance(Sheet& sh) const {
        widths(sh, {{'A', 4}, {'B', 28}, {'C', 28}, {'D', 28}, {'E', 28}, {'F', 4}});
        title(sh, {r(1), col('B'), r(1), col('E')}, "YOUR MONEY AT A GLANCE", 30);
        const std::vector<std::tuple<std::string, std::string, Color>> tiles = {
            {"Average monthly income", money(ctx.avg_monthly_income), kSky},
            {"Average monthly expenses", money(ctx.avg_monthly_expenses), kPink},
            {"Average monthly savings", money(ctx.avg_monthly_savings), kGreen},
            {"Savings rate", fixed(ctx.savings_rate, 1) + "%", kAmber},
            {"Largest expense category",
             ctx.largest_category + " (" + fixed(ctx.largest_category_pct, 0) + "%)", kMint},
            {"Most frequent merchant", ctx.most_frequent_merchant, kMint},
            {"Subscriptions detected",
             std::to_string(ctx.subscription_count) + " (" + money(ctx.subscription_annual) +
                 "/yr)",
             kAmber},
            {"Cash withdrawn / month", money(ctx.avg_monthly_cash), kPink},
        };
        for (size_t i = 0; i < tiles.size(); ++i) {
            const auto& [name, value, fill] = tiles[i];
            // Two tiles share a line and each line takes four rows. Tile 5 gives 3 + 4 * 2 = 11
            // and, being odd, starts in column D. Eight tiles end with their labels in row 16; a
            // ninth would put its label in row 20, where the heading below stands.
            const int row = r(3 + 4 * static_cast<int>(i / 2));
            const int c = i % 2 ? col('D') : col('B');
            Style v = bordered(filled(font(20, true, kTeal), fill));
            v.align = HAlign::Center;
            v.valign = VAlign::Center;
            Style l = bordered(filled(font(9, false, kGrey), fill));
            l.align = HAlign::Center;
            l.valign = VAlign::Top;
            l.wrap = true;
            // The value sits above its label, and each spans two columns: B and C, or D and E.
            sh.merge({row, c, row, c + 1}, value, v);
            sh.merge({row + 1, c, row + 1, c + 1}, name, l);
            sh.set_row_height(row, 30);
        }
        sh.merge({r(20), col('B'), r(20), col('E')}, std::string("HOW YOUR MONEY IS DOING"),
                 heading());
        text_block(sh, {r(21), col('B'), r(28), col('E')},
                   narrative(narratives::advisor_health_assessment(ctx)), body(), 18);
        // The joint-account section comes last on the sheet, so returning here skips nothing else.
        // Its title and body are the texts of this sheet that follow the report language.
        if (ctx.joint_holders.empty()) return;
        sh.merge({r(30), col('B'), r(30), col('E')},
                 text::to_upper(i18n::t("advisor.joint.title", lang)), heading());
        text_block(sh, {r(31), col('B'), r(36), col('E')},
                   i18n::t("advisor.joint.body", lang,
                           {{"joint_list", forensic::join_texts(ctx.joint_holders, ", ")}}),
                   body(), 18);
    }

    void income(Sheet& sh) const {
        widths(sh, {{'A', 14}, {'B', 18}, {'C', 32}, {'D', 18}});
        title(sh, {r(1), col('A'), r(1), col('D')}, "INCOME ANALYSIS", 26);
        header_row(sh, r(3), {"Month", "Income"});
        int row = r(4);
        for (const auto& m : ctx.monthly_rows) {
            sh.set(row, 0, forensic::year_month(m.year, m.month), cell());
            sh.set(row, 1, cents(m.income), amount_cell());
            ++row;
        }
        // With no months, row is still r(4) and the ranges below would end one row before they
        // start, so the chart is left out.
        if (!ctx.monthly_rows.empty()) {
            xlsx::Chart chart;
            chart.type = xlsx::ChartType::Line;
            chart.title = "Monthly income trend";
            chart.y_axis_name = "Income";
            chart.x_axis_name = "Month";
            chart.width_cm = 20;
            chart.height_cm = 10;
            xlsx::ChartSeries s;
            // The chart points at cells instead of copying values, and it refers to the sheet by
            // address. The Sheet object must stay where it is until the workbook is saved. With
            // twelve months the series covers rows 4 to 15, taking its name from the header in row
            // 3.
            s.name_cell = xlsx::SheetRange{&sh, {r(3), 1, r(3), 1}};
            s.categories = {&sh, {r(4), 0, row - 1, 0}};
            s.values = {&sh, {r(4), 1, row - 1, 1}};
            chart.series.push_back(s);
            sh.insert_chart(r(3), col('F'), chart);
        }
        // Must come after the chart, which reads row - 1 as the last month. With twelve months the
        // heading falls in row 18, the table header in row 19 and the first source in row 20.
        row += 2;
        sh.set(row, 0, std::string("TOP INCOME SOURCES"), heading());
        header_row(sh, row + 1, {"#", "Source", "Total received"});
        row += 2;
        for (size_t i = 0; i < ctx.top_in.size(); ++i, ++row) {
            sh.set(row, 0, static_cast<double>(i + 1), cell());
            sh.set(row, 1, ctx.top_in[i].name, cell());
            sh.set(row, 2, cents(ctx.top_in[i].total), amount_cell());
        }
    }

    void expenses(Sheet& sh) const {
        widths(sh, {{'A', 32}, {'B', 18}, {'C', 12}, {'D', 14}, {'E', 14}});
        title(sh, {r(1), col('A'), r(1), col('E')}, "EXPENSE BREAKDOWN");
        header_row(sh, r(3), {"Category", "Total", "% of expenses", "% of income", "Monthly avg"});
        // Used as divisor for the monthly average inside the category loop, so months_count must
        // not be zero when there are categories. With no categories no division takes place.
        const Decimal months(ctx.months_count);
        int row = r(4);
        Style share = cell();
        share.align = HAlign::Right;
        // Keeps the order the context gives. Each total is set against expenses and against
        // income, so the two shares in a row have different bases and the income share can pass
        // 100% when spending exceeds income.
        for (const auto& [name, total] : ctx.cat_sorted) {
            sh.set(row, 0, name, cell());
            sh.set(row, 1, cents(total), amount_cell());
            sh.set(row, 2, forensic::share_text(total, ctx.total_expense), share);
            sh.set(row, 3, forensic::share_text(total, ctx.total_income), share);
            sh.set(row, 4, cents(total / months), amount_cell());
            ++row;
        }
        // The range handed over starts at the header in row 3, not at the first category, and ends
        // at the last one. It has to be drawn before row moves on to the next table.
        if (!ctx.cat_sorted.empty())
            category_pie(sh, "Where your money goes", r(3), row - 1, col('G'));
        row += 2;
        sh.set(row, 0, std::string("PERSONAL vs BUSINESS"), heading());
        header_row(sh, row + 1, {"Account type", "Total spend", "% of total"});
        row += 2;
        for (const auto& [type, total] : ctx.by_type) {
            sh.set(row, 0, type, cell());
            sh.set(row, 1, cents(total), amount_cell());
            sh.set(row, 2, forensic::share_text(total, ctx.total_expense), share);
            ++row;
        }
        // The note explains how spending was split between account types, so it appears when there
        // are at least two types to compare.
        if (ctx.by_type.size() <= 1) return;
        row += 2;
        sh.merge({row, 0, row + 2, 4},
                 std::string("Note: classification is based on the account type you set in "
                             "Kestrova. Sole-trader spending that flows through a personal "
                             "account may still be business-related — review the transaction "
                             "register and re-tag where needed."),
                 wrapped(note()));
    }

    void recurring(Sheet& sh) const {
        widths(sh, {{'A', 4}, {'B', 36}, {'C', 18}, {'D', 14}, {'E', 18}});
        title(sh, {r(1), col('A'), r(1), col('E')}, "RECURRING COMMITMENTS");
        header_row(sh, r(3), {"#", "Merchant / payee", "Avg amount", "Months seen", "Annual cost"});
        // The header row is already written at this point, so the message stands in place of the
        // first entry. Returning here also leaves out the total line.
        if (ctx.subscriptions.empty()) {
            sh.merge({r(4), col('B'), r(4), col('E')},
                     std::string("No clear recurring commitments detected. This usually means you "
                                 "have very few subscriptions — well done."),
                     note());
            return;
        }
        int row = r(4);
        for (size_t i = 0; i < ctx.subscriptions.size(); ++i, ++row) {
            const auto& sub = ctx.subscriptions[i];
            sh.set(row, 0, static_cast<double>(i + 1), cell());
            sh.set(row, 1, sub.name, cell());
            sh.set(row, 2, cents(sub.average), amount_cell());
            sh.set(row, 3, static_cast<double>(sub.months), cell());
            // Yearly cost is the average payment times twelve, whatever the number of months seen:
            // an average of 9.99 found in four months gives 119.88.
            sh.set(row, 4, cents(sub.average * Decimal(12)), filled(amount_cell(), kAmber));
        }
        // The loop has left row just below the last entry. The total is the context's own figure,
        // the same one the glance sheet shows, and not a sum or formula over the cells above; a
        // change to the yearly cost per row must be matched where the context computes it.
        sh.set(row, col('D'), std::string("TOTAL ANNUAL:"), label());
        Style total = filled(font(12, true, kWhite), kTeal);
        total.num_format = kAmountFormat;
        sh.set(row, col('E'), cents(ctx.subscription_annual), total);
    }

    void hotspots(Sheet& sh) const {
        widths(sh, {{'A', 4}, {'B', 36}, {'C', 18}, {'D', 4}, {'E', 36}, {'F', 12}});
        title(sh, {r(1), col('A'), r(1), col('F')}, "SPENDING HOTSPOTS");
        sh.set(r(3), col('B'), std::string("TOP MERCHANTS BY SPEND"), heading());
        header_row(sh, r(4), {"#", "Merchant", "Total"});
        for (size_t i = 0; i < ctx.top_by_total.size(); ++i) {
            const int row = r(5) + static_cast<int>(i);
            sh.set(row, 0, static_cast<double>(i + 1), cell());
            sh.set(row, 1, ctx.top_by_total[i].name, cell());
            sh.set(row, 2, cents(ctx.top_by_total[i].total), amount_cell());
        }
        sh.set(r(3), col('E'), std::string("TOP MERCHANTS BY FREQUENCY"), heading());
        // The frequency table starts in column E beside the spend table, with column D as a narrow
        // gap. Both begin in row 5 and may differ in length.
        header_row(sh, r(4), {"Merchant", "Count"}, col('E'));
        for (size_t i = 0; i < ctx.top_by_freq.size(); ++i) {
            const int row = r(5) + static_cast<int>(i);
            sh.set(row, col('E'), ctx.top_by_freq[i].name, cell());
            sh.set(row, col('F'), static_cast<double>(ctx.top_by_freq[i].count), cell());
        }
        const int longest =
            static_cast<int>(std::max(ctx.top_by_total.size(), ctx.top_by_freq.size()));
        // Starts below the longer of the two tables, so neither is overwritten. With ten merchants
        // by spend and seven by frequency the heading lands in row 17, its header in row 18 and
        // the first outflow in row 19.
        int row = r(5) + longest + 2;
        sh.set(row, col('B'), std::string("TOP 10 LARGEST SINGLE OUTFLOWS"), heading());
        header_row(sh, row + 1, {"Date", "Description", "Amount"});
        row += 2;
        // The context holds pointers to transactions, not copies, so the transactions they point
        // to must still exist while this sheet is written.
        for (const auto* t : ctx.largest_outflows) {
            sh.set(row, 0, t->date.to_string(), cell());
            // Falls back to the bank's raw description when no cleaned one exists, so the cell
            // does not stay blank.
            sh.set(row, 1, t->description_clean.empty() ? t->description : t->description_clean,
                   cell());
            sh.set(row, 2, t->amount, amount_cell());
            ++row;
        }
    }

    void cashflow(Sheet& sh, const std::optional<std::string>& image) const {
        widths(sh, {{'A', 14}, {'B', 16}, {'C', 16}, {'D', 16}, {'E', 16}});
        title(sh, {r(1), col('A'), r(1), col('E')}, "MONTHLY CASH FLOW");
        header_row(sh, r(3), {"Month", "Income", "Expenses", "Net", "Savings rate"});
        int row = r(4);
        Style rate = cell();
        rate.align = HAlign::Right;
        for (const auto& m : ctx.monthly_rows) {
            sh.set(row, 0, forensic::year_month(m.year, m.month), cell());
            sh.set(row, 1, cents(m.income), amount_cell());
            sh.set(row, 2, cents(m.expense), amount_cell());
            // A net of exactly zero counts as not negative and is shown green.
            sh.set(row, 3, cents(m.net),
                   filled(amount_cell(), m.net.is_negative() ? kPink : kGreen));
            // Avoids dividing by zero in a month without income, which then reads 0.0% even if
            // money was spent. Otherwise an income of 2000 with a net of 500 gives 25.0%, and a
            // net of -100 gives -5.0%. The result is text, hence the right-aligned style.
            const std::string pct =
                m.income.is_zero() ? "0.0%" : (m.net * Decimal(100) / m.income).to_fixed(1) + "%";
            sh.set(row, 4, pct, rate);
            ++row;
        }
        const int last = row - 1;  // 0-based
        if (!ctx.monthly_rows.empty()) {
            xlsx::Chart chart;
            chart.type = xlsx::ChartType::Column;
            chart.title = "Income vs Expenses (monthly)";
            chart.style = 13;
            chart.width_cm = 24;
            chart.height_cm = 12;
            // Columns 1 and 2 are Income and Expenses. Net and savings rate stay out of the chart,
            // so inserting a table column before these means adjusting the loop.
            for (int c = 1; c <= 2; ++c) {
                xlsx::ChartSeries s;
                s.name_cell = xlsx::SheetRange{&sh, {r(3), c, r(3), c}};
                s.categories = {&sh, {r(4), 0, last, 0}};
                s.values = {&sh, {r(4), c, last, c}};
                chart.series.push_back(s);
            }
            sh.insert_chart(r(3), col('G'), chart);
        }
        if (!image) return;
        constexpr int kSankeyMaxWidthPx = 900;
        // In spreadsheet rows: well below the chart, never above row 30.
        const int anchor = std::max(last + 1 + 26, 30);
        // With twelve months last is 14, so the picture goes to A41 and its caption to row 40;
        // with one month last is 3 and the anchor is the minimum, 30. The caption depends on the
        // result, so no label is left without a picture when embedding does not succeed.
        if (embed_sankey_in_sheet(sh, image, "A" + std::to_string(anchor), kSankeyMaxWidthPx))
            sh.set(r(anchor - 1), 0, std::string("Cash-flow diagram"), label());
    }

    // Shared by the savings and action plan sheets. The text gets the twenty rows 3 to 22 of one
    // wide column, so the height argument decides how much fits: 20 reserves 400 in all, 22
    // reserves 440.
    void narrative_sheet(Sheet& sh, std::string_view heading_text, std::string text, Color fill,
                         double height) const {
        widths(sh, {{'A', 4}, {'B', 80}, {'C', 4}});
        title(sh, {r(1), col('B'), r(1), col('B')}, heading_text, 28);
        text_block(sh, {r(3), col('B'), r(22), col('B')}, narrative(std::move(text)),
                   filled(body(), fill), height);
    }

    void forecast(Sheet& sh) const {
        widths(sh, {{'A', 4}, {'B', 30}, {'C', 24}, {'D', 24}, {'E', 24}, {'F', 4}});
        title(sh, {r(1), col('B'), r(1), col('E')}, "12-MONTH FORECAST", 28);
        header_row(sh, r(3), {"Scenario", "Monthly net", "12-month savings", "Notes"});
        const Decimal monthly = ctx.avg_monthly_savings;
        // The monthly figures are worked out here, while the twelve-month figures come from the
        // context. A monthly average of 500 shows as 400, 500 and 650. Changing a factor here
        // means changing the label and the context's forecast as well, or the two columns would
        // disagree.
        const std::vector<std::tuple<std::string, Decimal, Decimal, std::string, Color>> rows = {
            {"Conservative (–20%)", monthly * Decimal::from_string("0.8"),
             ctx.forecast_conservative, "If your discretionary spend grows slightly.", kAmber},
            {"Current (no change)", monthly, ctx.forecast_current,
             "Linear projection at today's run rate.", kSky},
            {"Optimistic (+30%)", monthly * Decimal::from_string("1.3"), ctx.forecast_optimistic,
             "Achievable if you act on the Savings Opportunities sheet.", kGreen},
        };
        for (size_t i = 0; i < rows.size(); ++i) {
            const auto& [name, per_month, year, notes, fill] = rows[i];
            const int row = r(4) + static_cast<int>(i);
            sh.set(row, 0, name, filled(bordered(label()), fill));
            sh.set(row, 1, cents(per_month), filled(amount_cell(), fill));
            sh.set(row, 2, cents(year), filled(amount_cell(), fill));
            sh.set(row, 3, notes, filled(cell(), fill));
        }
        sh.set(r(9), col('B'), std::string("NARRATIVE"), heading());
        text_block(sh, {r(10), col('B'), r(16), col('E')},
                   narrative(narratives::advisor_forecast_narrative(ctx)), body(), 18);
        if (!ctx.savings_goal_annual) return;
        sh.set(r(19), col('B'), std::string("YOUR SAVINGS GOAL"), heading());
        // A zero forecast would give no progress at all; it counts as one unit instead.
        const Decimal projected =
            ctx.forecast_current.is_zero() ? Decimal(1) : ctx.forecast_current;
        // Capped at 100 from above, with no lower bound, so a negative forecast shows negative
        // progress. For a goal of 6000, a projection of 4200 gives 70 and amber, 3000 gives 50 and
        // pink, and 9000 is cut to 100 and green.
        const double pct =
            std::min(100.0, (projected * Decimal(100) / *ctx.savings_goal_annual).to_double());
        constexpr double kNearGoalPct = 70;
        const Color fill = pct >= 100 ? kGreen : pct >= kNearGoalPct ? kAmber : kPink;
        sh.set(r(20), col('B'), "Goal: " + money(*ctx.savings_goal_annual) + "/yr", label());
        sh.set(r(20), col('C'), "Projected: " + money(projected), body());
        sh.set(r(20), col('D'), "Progress: " + fixed(pct, 0) + "%", filled(label(), fill));
    }

    void glossary(Sheet& sh) const {
        widths(sh, {{'A', 28}, {'B', 70}});
        title(sh, {r(1), col('A'), r(1), col('B')}, "GLOSSARY & METHODOLOGY");
        // These definitions state rules such as the ±5% tolerance and the three distinct months as
        // fixed text. Nothing ties them to the calculation, so a changed rule needs a changed
        // entry here too.
        const std::vector<std::pair<std::string, std::string>> terms = {
            {"Savings rate",
             "Average monthly savings divided by average monthly income. Healthy benchmarks: 10% "
             "(steady), 20%+ (strong)."},
            {"Subscription",
             "Recurring debit to the same merchant, with broadly similar amounts (±5%), seen in 3 "
             "or more distinct months."},
            {"Cash withdrawn",
             "ATM or counter withdrawals — leaves no record of how it was spent once it leaves the "
             "account."},
            {"50/30/20 rule",
             "A common budgeting rule of thumb: 50% needs, 30% wants, 20% savings/debt "
             "repayment."},
            {"Personal vs business",
             "Based on the account type you set when adding the account in Kestrova. Where a "
             "personal account contains business spending it is not auto-detected."},
            {"Forecast",
             "A simple linear projection from your current monthly run rate. Real life rarely "
             "moves in straight lines — treat as a directional indicator."},
        };
        for (size_t i = 0; i < terms.size(); ++i) {
            const int row = r(3) + static_cast<int>(i);
            sh.set(row, 0, terms[i].first, wrapped(label()));
            sh.set(row, 1, terms[i].second, wrapped(body()));
            sh.set_row_height(row, 36);
        }
    }
};

}  // namespace

void build_advisor_report(const AdvisorReportInput& in) {
    // Checked before anything else, so an empty request fails without touching the output path.
    if (in.statements.empty())
        throw std::invalid_argument("No statements supplied for advisor report.");
    // The normalised language is used for the aggregation, the sheet names and the joint-account
    // texts, so all of them agree on one language.
    const std::string lang = i18n::normalise_lang(in.language);
    const AdvisorContext ctx =
        aggregate(in.statements, in.account_types, in.savings_goal_annual, lang);
    const auto image = decode_png(in.sankey_image);
    const auto& brand = in.branding;

    xlsx::Workbook book;
    constexpr size_t kSheetNameLimit = 31;
    // All sheets are created before any is filled, which fixes the tab order. The pointers are
    // kept while more sheets are added, so add_sheet must return references that stay valid.
    std::vector<Sheet*> sheets;
    // The order of these keys is tied to the indexes used below: the seventh key is sheets[6], the
    // cash flow. Inserting a tab in the middle shifts every later index. Names are cut to 31
    // characters, the limit of the Excel format, before they are made unique, since cutting can
    // make two names equal.
    for (const char* key :
         {"xl.tab.cover", "xl.tab.glance", "xl.tab.income", "xl.tab.expenses", "xl.tab.recurring",
          "xl.tab.hotspots", "xl.tab.cashflow", "xl.tab.savings_ops", "xl.tab.forecast",
          "xl.tab.action_plan", "xl.tab.glossary"})
        sheets.push_back(&book.add_sheet(
            book.unique_sheet_name(text::truncate(i18n::t(key, lang), kSheetNameLimit))));

    const Writer w{ctx, in, lang};
    w.cover(*sheets[0], brand);
    w.glance(*sheets[1]);
    w.income(*sheets[2]);
    w.expenses(*sheets[3]);
    w.recurring(*sheets[4]);
    w.hotspots(*sheets[5]);
    w.cashflow(*sheets[6], image);
    w.narrative_sheet(*sheets[7], "SAVINGS OPPORTUNITIES",
                      narratives::advisor_savings_opportunities(ctx), kMint, 20);
    w.forecast(*sheets[8]);
    w.narrative_sheet(*sheets[9], "ACTION PLAN", narratives::advisor_action_plan(ctx), kGreen, 22);
    w.glossary(*sheets[10]);

    // The workbook is saved to the temporary path that write_report_file passes in, and not
    // straight to output_path, so the callback must write to exactly that path.
    write_report_file(
        in.output_path, ".xlsx", ParentFolder::Create,
        [&](const std::filesystem::path& temp) { book.save(temp); }, in.modes);
}

// Copies the request fields and leaves branding and modes at their defaults, since neither is
// taken from the request. A caller that wants the firm's identity or other file modes must set
// them on the result before building.
AdvisorReportInput input_from(const AdvisorReportRequest& r) {
    AdvisorReportInput in;
    in.statements = r.statements;
    in.output_path = r.output_path;
    in.account_types = r.account_types;
    in.holder_name = r.holder_name;
    in.savings_goal_annual = r.savings_goal_annual;
    in.use_ai_narrative = r.use_ai_narrative;
    in.language = r.language;
    in.sankey_image = r.sankey_image;
    return in;
}

}  // namespace kestrova::reports::advisor
