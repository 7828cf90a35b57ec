// The advisor report as a condensed A4 PDF: the workbook's figures in five sections, every
// heading, label and narrative in the report language, the cash-flow diagram last.
#include <stdexcept>

#include "core/log.h"
#include "core/money_format.h"
#include "core/text.h"
#include "services/branding/branding.h"
#include "services/forensics/statistics.h"
#include "services/reports/advisor/advisor_context.h"
#include "services/reports/advisor/advisor_report.h"
#include "services/reports/common/output_file.h"
#include "services/reports/common/pdf_style.h"
#include "services/reports/common/report_text.h"
#include "services/reports/engine/pdf/charts.h"
#include "services/reports/engine/pdf/document.h"
#include "services/reports/engine/pdf/flowables.h"
#include "services/reports/engine/pdf/table.h"
#include "services/reports/forensic/forensic_shared.h"
#include "services/reports/i18n/translations.h"
#include "services/reports/images/cashflow_image.h"
#include "services/reports/narratives/advisor_narratives.h"

namespace kestrova::reports::advisor {
namespace {

using namespace kestrova::reports::pdf;

const Logger kLog("kestrova.reports.advisor_pdf");

const Rgb kTeal = Rgb::hex(0x0D9488), kGreen = Rgb::hex(0x059669), kSky = Rgb::hex(0x0EA5E9),
          kAmber = Rgb::hex(0xF59E0B), kPaleTeal = Rgb::hex(0xCCFBF1);

constexpr size_t kListed = 10;  // rows of the income, category and recurring tables
// Sizes the colour array in expenses(), so a higher number needs more colours there as well.
constexpr size_t kPieSlices = 8;

TextStyle h1() {
    return heading_style(1, kTeal);
}
TextStyle h2() {
    return heading_style(2, kTeal);
}
TextStyle h3() {
    return heading_style(3, kTeal);
}
TextStyle body() {
    return text_style(10, false, kSlateDark, 14, Align::Left, 0, 4);
}
TextStyle small() {
    return text_style(8, false, kSlateMedium, 10, Align::Left, 2, 4);
}
// The default alignment serves the tables' body text; zebra passes this style on for its cells.
TextStyle cell_style(Align align = Align::Left) {
    return text_style(9, false, kSlateDark, 12, align);
}

// Paragraphs and table cells read their text as markup, such as the <b> and <i> used below. Names
// and amounts that come from data must pass through here first, or a "<" or "&" in a merchant's
// name would be taken as markup.
std::string esc(std::string_view s) {
    return escape_markup(s);
}

// Each section method appends to the inherited story, so the order of the calls is the order of
// the pages. The input, context and branding are held by reference and must outlive the builder.
struct Builder : StoryBuilder {
    const AdvisorReportInput& in;
    const AdvisorContext& ctx;
    const branding::ReportBranding& brand;
    std::string lang;

    // Values put into a translation are not escaped here; callers escape the text arguments
    // themselves and pass numbers as they are.
    std::string tr(std::string_view key, const FormatArgs& args = {}) const {
        return i18n::t(key, lang, args);
    }
    // Gives plain text, so the result goes through esc before it is placed in a cell or a
    // paragraph.
    std::string money(const Decimal& v) const {
        return format_money(v, ctx.currency, lang, ctx.currency_position);
    }
    // The flag only chooses what is printed: the caller has already computed the narrative when
    // this runs. The disabled text is used as markup directly, so it must stay free of special
    // characters.
    void narrative(const std::string& text, const char* disabled) {
        para(in.use_ai_narrative ? narrative_markup(text) : std::string(disabled), body());
    }
    void heading1(std::string_view key, Rgb rule_colour) {
        para(tr(key), h1());
        add(rule(1.0, rule_colour, 0, 6));
    }

    // One width per column, in centimetres, and each row added later needs the same number of
    // cells. The tables here keep to 17 cm or less in total, for example 1 + 11 + 4.5 = 16.5,
    // which fits an A4 page with 4 cm taken off its width.
    static TableSpec zebra(const std::vector<double>& widths_cm, Rgb header = kTeal) {
        return zebra_table(widths_cm, cell_style(), header);
    }

    // Fills the first page from branding down to the health assessment and closes it with a page
    // break, so the income section starts on a new page.
    void cover() {
        add(spacer(1 * kCm));
        add(cover_logo(brand, 2.2 * kCm, kLog, "advisor PDF"));
        const std::string firm = branding::firm_label(brand);
        para(esc(text::to_upper(firm)),
             text_style(16, true, accent_colour(brand, kTeal), 0, Align::Center, 0, 4));
        // Without a tagline a small spacer takes its place, so the title does not move up against
        // the firm's name.
        if (!text::strip(brand.firm_tagline).empty())
            para(esc(brand.firm_tagline),
                 text_style(9, false, kSlateMedium, 0, Align::Center, 0, 4));
        else
            add(spacer(0.4 * kCm));
        const TextStyle title = text_style(30, false, kTeal, 36, Align::Center);
        para(tr("advisor.title_two_lines.l1"), title);
        para(tr("advisor.title_two_lines.l2"), title);
        // Only the supplied name is escaped; the fallback is a translation and is used as markup.
        // A name of nothing but blanks counts as missing.
        const std::string holder = in.holder_name && !text::strip(*in.holder_name).empty()
                                       ? esc(*in.holder_name)
                                       : tr("advisor.you");
        para(tr("advisor.prepared_for") + " " + holder,
             text_style(12, false, kGreen, 0, Align::Center, 6, 14));

        // aggregate sets both dates together, so the dash appears only when there is no period at
        // all.
        const std::string period =
            ctx.period_start && ctx.period_end
                ? ctx.period_start->to_string() + " – " + ctx.period_end->to_string()
                : "—";
        add(cover_facts({{tr("common.period"), period},
                         {tr("advisor.months_analysed"), std::to_string(ctx.months_count)},
                         {tr("common.generated"), now_minutes(true) + " UTC"}},
                        kTeal, {5, 5, 6, 6}));

        para(tr("advisor.glance.title"), h2());
        tiles();
        para(tr("advisor.health.title"), h3());
        narrative(narratives::advisor_health_assessment(ctx, lang), "Health assessment disabled.");
        // The list has one entry per joint statement, so a holder with several such statements is
        // named that many times.
        if (!ctx.joint_holders.empty()) {
            para(tr("advisor.joint.title"), h3());
            para(tr("advisor.joint.body",
                    {{"joint_list", esc(forensic::join_texts(ctx.joint_holders, ", "))}}),
                 body());
        }
        add(page_break());
    }

    void tiles() {
        // The order here is the order of the tiles. The savings rate is already a percentage, so
        // 12.5 prints as "12.5%" with no further scaling.
        const std::vector<std::pair<std::string, std::string>> figures = {
            {"advisor.kpi.income", money(ctx.total_income)},
            {"advisor.kpi.expenses", money(ctx.total_expense)},
            {"advisor.kpi.savings", money(ctx.total_savings)},
            {"advisor.kpi.income_monthly", money(ctx.avg_monthly_income)},
            {"advisor.kpi.spend_monthly", money(ctx.avg_monthly_expenses)},
            {"advisor.kpi.savings_rate", fixed(ctx.savings_rate, 1) + "%"},
        };
        std::vector<FigureTile> tiles;
        for (const auto& [key, figure] : figures)
            tiles.push_back({esc(figure), tr(key)});
        add(figure_tiles(tiles, kPaleTeal, kTeal, Align::Center));
    }

    void income() {
        heading1("advisor.income.title", kGreen);
        para(tr("advisor.income.trend"), h3());
        // The drawing is added even without monthly rows, which leaves its space blank rather than
        // moving the table up.
        auto drawing = std::make_unique<Drawing>(15 * kCm, 5.5 * kCm);
        if (!ctx.monthly_rows.empty()) {
            LineChart chart;
            // The last argument repeats the drawing's height of 5.5 cm; change the two together,
            // or the chart is placed wrongly.
            chart.box = ChartBox::from_bottom(40, 25, 14 * kCm, 4.5 * kCm, 5.5 * kCm);
            Series line{"income", {}, kGreen, 1.5};
            for (const auto& m : ctx.monthly_rows) {
                // Each month adds one label and one value, so the two lists stay the same length
                // and a point sits over its own month.
                chart.categories.push_back(forensic::year_month(m.year, m.month));
                // Floating point is good enough for drawing; the table below prints from the exact
                // decimals.
                line.values.push_back(m.income.to_double());
            }
            chart.series = {line};
            chart.labels = {6, 60, 2, 1};
            chart.value_labels = true;
            chart.value_label_size = 7;
            drawing->add(chart);
        }
        add(std::move(drawing));
        para(tr("advisor.income.top_sources"), h3());
        if (ctx.top_in.empty()) {
            para("<i>" + tr("advisor.income.empty") + "</i>", body());
        } else {
            TableSpec spec = zebra({1, 11, 4.5}, kGreen);
            spec.rows.push_back({TableCell("#"), TableCell(tr("advisor.income.source")),
                                 right_cell(tr("advisor.income.total_received"))});
            // The context keeps at most ten payers, the same as kListed, so raising kListed alone
            // would add no rows here.
            for (size_t i = 0; i < ctx.top_in.size() && i < kListed; ++i)
                spec.rows.push_back({TableCell(std::to_string(i + 1)),
                                     TableCell(esc(ctx.top_in[i].name)),
                                     right_cell(esc(money(ctx.top_in[i].total)))});
            add(table(std::move(spec)));
        }
        add(page_break());
    }

    void expenses() {
        heading1("advisor.expenses.title", kTeal);
        // The context's month count is already at least 1; the floor is repeated because the value
        // divides each category's total below.
        const int months = std::max(1, ctx.months_count);
        // The month count is widened to the integer type the format arguments take, and the share
        // stays a number, so its format is left to the translation.
        para(tr("advisor.expenses.intro", {{"total", esc(money(ctx.total_expense))},
                                           {"months", int64_t{months}},
                                           {"largest", esc(ctx.largest_category)},
                                           {"pct", ctx.largest_category_pct}}),
             body());
        const Rgb slice_colours[kPieSlices] = {kTeal,
                                               kGreen,
                                               kSky,
                                               kAmber,
                                               kSlateDark,
                                               Rgb::hex(0x7C3AED),
                                               Rgb::hex(0xDC2626),
                                               Rgb::hex(0x65A30D)};
        // The pie receives the full ranking, while the table below stops at ten rows; the table's
        // shares therefore need not add up to 100.
        add(category_pie(ctx.cat_sorted, slice_colours));
        TableSpec spec = zebra({9.5, 3, 2, 2.5});
        spec.rows.push_back({TableCell(tr("common.category")), right_cell(tr("common.total")),
                             right_cell(tr("advisor.expenses.pct_spend")),
                             right_cell(tr("common.monthly_avg"))});
        for (size_t i = 0; i < ctx.cat_sorted.size() && i < kListed; ++i) {
            const auto& [name, total] = ctx.cat_sorted[i];
            // The average spreads the total over all months seen, including those without this
            // category: 600 over 4 months shows 150, even if it was spent in one. The share is
            // measured against all spending, not against the rows listed.
            spec.rows.push_back({TableCell(esc(name)), right_cell(esc(money(total))),
                                 right_cell(forensic::share_text(total, ctx.total_expense)),
                                 right_cell(grouped(total / Decimal(months)))});
        }
        add(table(std::move(spec)));
        add(page_break());
    }

    void recurring() {
        heading1("advisor.recurring.title", kTeal);
        if (ctx.subscriptions.empty()) {
            para("<i>" + tr("advisor.recurring.empty") + "</i>", body());
        } else {
            // The count and the yearly sum cover every subscription found, not only those listed:
            // with 14 of them the text says 14 while the table shows the 10 largest.
            para(tr("advisor.recurring.intro", {{"count", int64_t{ctx.subscription_count}},
                                                {"annual", esc(money(ctx.subscription_annual))}}),
                 body());
            TableSpec spec = zebra({9, 4, 3});
            spec.rows.push_back({TableCell(tr("advisor.recurring.merchant")),
                                 right_cell(tr("common.monthly_avg")),
                                 right_cell(tr("advisor.recurring.months_hit"))});
            for (size_t i = 0; i < ctx.subscriptions.size() && i < kListed; ++i) {
                const auto& sub = ctx.subscriptions[i];
                spec.rows.push_back({TableCell(esc(sub.name)), right_cell(esc(money(sub.average))),
                                     right_cell(std::to_string(sub.months))});
            }
            add(table(std::move(spec)));
        }
        // Takes the minimum number of payments from the detection's own constant, so the printed
        // rule follows any change to it. It is printed even when no subscriptions were found,
        // where it explains the empty result.
        para(tr("advisor.recurring.basis", {{"n", int64_t{forensics::kRecurringMinimumPayments}}}),
             small());
        para(tr("advisor.savings_ops.title"), h2());
        narrative(narratives::advisor_savings_opportunities(ctx, lang),
                  "Savings analysis disabled.");
        add(page_break());
    }

    // The last section to use the builder; unlike the others it ends without a page break of its
    // own.
    void forecast() {
        heading1("advisor.forecast.title", kTeal);
        TableSpec spec = zebra({8, 6});
        spec.rows.push_back({TableCell(tr("advisor.forecast.scenario")),
                             right_cell(tr("advisor.forecast.annual_savings"))});
        spec.rows.push_back({TableCell(tr("advisor.forecast.conservative")),
                             right_cell(esc(money(ctx.forecast_conservative)))});
        // Built as named cells because both are restyled before they are copied into the row;
        // changing them after the push would have no effect on the table.
        TableCell current(tr("advisor.forecast.current")),
            current_value = right_cell(esc(money(ctx.forecast_current)));
        for (auto* c : {&current, &current_value}) {
            // The tags go around text that is already escaped. Escaping afterwards would print the
            // tags themselves.
            c->markup = "<b>" + c->markup + "</b>";
            c->background = kPaleTeal;
        }
        spec.rows.push_back({current, current_value});
        spec.rows.push_back({TableCell(tr("advisor.forecast.optimistic")),
                             right_cell(esc(money(ctx.forecast_optimistic)))});
        spec.space_after = 8;
        add(table(std::move(spec)));
        narrative(narratives::advisor_forecast_narrative(ctx, lang),
                  "Forecast narrative disabled.");
        // The action plan is a section of its own, set off from the forecast's last line.
        add(spacer(0.6 * kCm));
        heading1("advisor.action_plan.title", kGreen);
        narrative(narratives::advisor_action_plan(ctx, lang), "Action plan disabled.");
    }
};

}  // namespace

// An empty list of statements is refused before any figure is computed or file written. The
// language is normalised once and given to both aggregate and the builder, so category labels and
// headings agree.
void build_advisor_report_pdf(const AdvisorReportInput& in) {
    if (in.statements.empty())
        throw std::invalid_argument("No statements supplied for advisor PDF.");
    const std::string lang = i18n::normalise_lang(in.language);
    const AdvisorContext ctx =
        aggregate(in.statements, in.account_types, in.savings_goal_annual, lang);
    const auto& brand = in.branding;

    // The empty braces initialise the StoryBuilder base, and the rest follow the order in which
    // the members are declared.
    Builder b{{}, in, ctx, brand, lang};
    b.cover();
    b.income();
    b.expenses();
    b.recurring();
    b.forecast();
    // The diagram upright under its title, as wide as the frame and at most the rest of a page.
    for (auto& f : sankey_pdf_story(decode_png(in.sankey_image), b.tr("common.cashflow_diagram"),
                                    h1(), kA4Width - 4 * kCm, kA4Height - 7 * kCm))
        b.story.push_back(std::move(f));

    // The title and author go into the document's options, apart from the headings drawn on the
    // pages, and are passed unescaped.
    DocumentOptions options;
    add_page_footer(options, brand, lang, "footer.advisor", accent_colour(brand, kTeal));
    options.title = i18n::t("advisor.title", lang);
    options.author = branding::firm_label(brand);
    // The document is built at the temporary path handed to the callback, not at the output path
    // directly. The callback moves the story out of the builder, so it can produce the document
    // only once, and the options and builder must still be alive when it runs.
    write_report_file(
        in.output_path, ".pdf", ParentFolder::Require,
        [&](const std::filesystem::path& temp) { build_pdf(temp, options, std::move(b.story)); },
        in.modes);
}

}  // namespace kestrova::reports::advisor
