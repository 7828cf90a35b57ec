// The advisor report as a condensed A4 PDF: the workbook's figures in five sections, every
// heading, label and narrative in the report language, the cash-flow diagram last.
#include <stdexcept>

#include "core/log.h"
#include "core/text.h"
#include "services/branding/branding.h"
#include "services/reports/advisor/advisor_context.h"
#include "services/reports/advisor/advisor_report.h"
#include "services/reports/common/money_format.h"
#include "services/reports/common/output_file.h"
#include "services/reports/common/report_text.h"
#include "services/reports/engine/pdf/charts.h"
#include "services/reports/engine/pdf/document.h"
#include "services/reports/engine/pdf/flowables.h"
#include "services/reports/engine/pdf/table.h"
#include "services/reports/forensic/forensic_shared.h"
#include "services/reports/i18n/translations.h"
#include "services/reports/images/cashflow_image.h"
#include "services/reports/images/logo_image.h"
#include "services/reports/narratives/advisor_narratives.h"

namespace kestrova::reports::advisor {
namespace {

using namespace kestrova::reports::pdf;

const Logger kLog("kestrova.reports.advisor_pdf");

const Rgb kTeal = Rgb::hex(0x0D9488), kGreen = Rgb::hex(0x059669), kSky = Rgb::hex(0x0EA5E9),
          kAmber = Rgb::hex(0xF59E0B), kSlateDark = Rgb::hex(0x374151), kGrey = Rgb::hex(0x6B7280),
          kSlateLight = Rgb::hex(0xF1F5F9), kPaleTeal = Rgb::hex(0xCCFBF1),
          kPaleGrey = Rgb::hex(0xE5E7EB);

constexpr size_t kListed = 10;  // rows of the income, category and recurring tables
constexpr size_t kPieSlices = 8;

TextStyle style(double size, bool bold, Rgb color, double leading = 0, Align align = Align::Left,
                double before = 0, double after = 0) {
    TextStyle s;
    s.size = size;
    s.bold = bold;
    s.color = color;
    s.leading = leading;
    s.align = align;
    s.space_before = before;
    s.space_after = after;
    return s;
}
TextStyle h1() {
    return style(22, true, kTeal, 0, Align::Left, 0, 10);
}
TextStyle h2() {
    return style(14, true, kTeal, 0, Align::Left, 12, 6);
}
TextStyle h3() {
    return style(11, true, kTeal, 0, Align::Left, 8, 4);
}
TextStyle body() {
    return style(10, false, kSlateDark, 14, Align::Left, 0, 4);
}
TextStyle cell_style(Align align = Align::Left) {
    return style(9, false, kSlateDark, 12, align);
}

std::string esc(std::string_view s) {
    return escape_markup(s);
}

// Escaped first, then the narrative's line breaks become break tags.
std::string narrative_markup(const std::string& text) {
    std::string out;
    for (char c : esc(text)) {
        if (c == '\n') {
            out += "<br/>";
            continue;
        }
        out.push_back(c);
    }
    return out;
}

Rgb accent_of(const branding::ReportBranding& brand) {
    if (!brand.use_custom) return kTeal;
    return Rgb::hex(static_cast<uint32_t>(std::stoul(branding::accent_hex(brand), nullptr, 16)));
}

struct Builder {
    const AdvisorReportInput& in;
    const AdvisorContext& ctx;
    const branding::ReportBranding& brand;
    std::string lang;
    Story story;

    std::string tr(std::string_view key, const FormatArgs& args = {}) const {
        return i18n::t(key, lang, args);
    }
    std::string money(const Decimal& v) const {
        return format_money(v, MoneyStyle::CurrencyFirst, ctx.currency);
    }
    void add(std::unique_ptr<Flowable> f) {
        if (f) story.push_back(std::move(f));
    }
    void para(std::string markup, TextStyle s) { add(paragraph(std::move(markup), s)); }
    void narrative(const std::string& text, const char* disabled) {
        para(in.use_ai_narrative ? narrative_markup(text) : std::string(disabled), body());
    }
    void heading1(std::string_view key, Rgb rule_colour) {
        para(tr(key), h1());
        add(rule(1.0, rule_colour, 0, 6));
    }

    TableSpec zebra(std::vector<double> widths_cm, Rgb header = kTeal) const {
        TableSpec spec;
        for (double w : widths_cm)
            spec.column_widths.push_back(w * kCm);
        spec.header_rows = 1;
        spec.style.text = cell_style();
        spec.style.padding = {4, 4, 5, 5};
        spec.style.valign = VAlignment::Middle;
        spec.style.zebra = kSlateLight;
        spec.style.header_text = style(9, true, kWhite);
        spec.style.header_background = header;
        return spec;
    }
    static TableCell right_cell(std::string markup) {
        TableCell c(std::move(markup));
        c.text = cell_style(Align::Right);
        return c;
    }

    void cover() {
        add(spacer(1 * kCm));
        if (const auto logo = branding::effective_logo_path(brand)) {
            try {
                auto img = image(read_logo(*logo), 2.2 * kCm, 2.2 * kCm, Align::Center);
                if (!img) throw std::runtime_error("unreadable image " + logo->string());
                add(std::move(img));
            } catch (const std::exception& e) {
                kLog.warning(std::string("Could not embed branding logo on advisor PDF cover: ") +
                             e.what());
            }
        }
        const std::string firm = branding::firm_label(brand);
        para(esc(text::to_upper(firm)), style(16, true, accent_of(brand), 0, Align::Center, 0, 4));
        if (!text::strip(brand.firm_tagline).empty())
            para(esc(brand.firm_tagline), style(9, false, kGrey, 0, Align::Center, 0, 4));
        else
            add(spacer(0.4 * kCm));
        const TextStyle title = style(30, false, kTeal, 36, Align::Center);
        para(tr("advisor.title_two_lines.l1"), title);
        para(tr("advisor.title_two_lines.l2"), title);
        const std::string holder = in.holder_name && !text::strip(*in.holder_name).empty()
                                       ? esc(*in.holder_name)
                                       : tr("advisor.you");
        para(tr("advisor.prepared_for") + " " + holder,
             style(12, false, kGreen, 0, Align::Center, 6, 14));

        const std::string period =
            ctx.period_start && ctx.period_end
                ? ctx.period_start->to_string() + " – " + ctx.period_end->to_string()
                : "—";
        TableSpec summary;
        summary.column_widths = {5 * kCm, 11 * kCm};
        summary.style.text = style(10, false, kSlateDark);
        summary.style.padding = {5, 5, 6, 6};
        summary.style.line_below_rows = Line{0.5, kPaleGrey};
        const std::vector<std::pair<std::string, std::string>> rows = {
            {tr("common.period"), period},
            {tr("advisor.months_analysed"), std::to_string(ctx.months_count)},
            {tr("common.generated"), now_minutes(true) + " UTC"},
        };
        for (const auto& [name, value] : rows) {
            TableCell label(name);
            label.text = style(10, true, kTeal);
            label.background = kSlateLight;
            summary.rows.push_back({label, TableCell(value)});
        }
        add(table(std::move(summary)));

        para(tr("advisor.glance.title"), h2());
        tiles();
        para(tr("advisor.health.title"), h3());
        narrative(narratives::advisor_health_assessment(ctx, lang), "Health assessment disabled.");
        if (!ctx.joint_holders.empty()) {
            para(tr("advisor.joint.title"), h3());
            para(tr("advisor.joint.body",
                    {{"joint_list", esc(forensic::join_texts(ctx.joint_holders, ", "))}}),
                 body());
        }
        add(page_break());
    }

    void tiles() {
        const std::vector<std::pair<std::string, std::string>> figures = {
            {"advisor.kpi.income", money(ctx.total_income)},
            {"advisor.kpi.expenses", money(ctx.total_expense)},
            {"advisor.kpi.savings", money(ctx.total_savings)},
            {"advisor.kpi.income_monthly", money(ctx.avg_monthly_income)},
            {"advisor.kpi.spend_monthly", money(ctx.avg_monthly_expenses)},
            {"advisor.kpi.savings_rate", fixed(ctx.savings_rate, 1) + "%"},
        };
        TableSpec grid;
        grid.column_widths = {5.5 * kCm, 5.5 * kCm, 5.5 * kCm};
        grid.style.background = kPaleTeal;
        grid.style.padding = {6, 6, 4, 4};
        grid.style.valign = VAlignment::Middle;
        grid.style.box = Line{0.5, kPaleGrey};
        grid.style.inner_grid = Line{0.5, kWhite};
        grid.align = Align::Center;
        const TextStyle value = style(14, true, kTeal, 18, Align::Center);
        const TextStyle label = style(8, false, kGrey, 0, Align::Center);
        for (size_t row = 0; row < 2; ++row) {
            std::vector<TableCell> cells;
            for (size_t c = 0; c < 3; ++c) {
                const auto& [key, figure] = figures[row * 3 + c];
                TableCell cell;
                cell.content.push_back(paragraph(esc(figure), value));
                cell.content.push_back(paragraph(tr(key), label));
                cells.push_back(std::move(cell));
            }
            grid.rows.push_back(std::move(cells));
        }
        add(table(std::move(grid)));
    }

    void income() {
        heading1("advisor.income.title", kGreen);
        para(tr("advisor.income.trend"), h3());
        auto drawing = std::make_unique<Drawing>(15 * kCm, 5.5 * kCm);
        if (!ctx.monthly_rows.empty()) {
            LineChart chart;
            chart.box = {40, 25, 14 * kCm, 4.5 * kCm};
            Series line{"income", {}, kGreen, 1.5};
            for (const auto& m : ctx.monthly_rows) {
                chart.categories.push_back(forensic::year_month(m.year, m.month));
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
            for (size_t i = 0; i < ctx.top_in.size() && i < kListed; ++i)
                spec.rows.push_back({TableCell(std::to_string(i + 1)),
                                     TableCell(esc(shorten(ctx.top_in[i].name, 50))),
                                     right_cell(esc(money(ctx.top_in[i].total)))});
            add(table(std::move(spec)));
        }
        add(page_break());
    }

    void expenses() {
        heading1("advisor.expenses.title", kTeal);
        const int months = std::max(1, ctx.months_count);
        para(tr("advisor.expenses.intro", {{"total", esc(money(ctx.total_expense))},
                                           {"months", int64_t{months}},
                                           {"largest", esc(ctx.largest_category)},
                                           {"pct", ctx.largest_category_pct}}),
             body());
        const Rgb slice_colours[] = {kTeal,
                                     kGreen,
                                     kSky,
                                     kAmber,
                                     kSlateDark,
                                     Rgb::hex(0x7C3AED),
                                     Rgb::hex(0xDC2626),
                                     Rgb::hex(0x65A30D)};
        auto drawing = std::make_unique<Drawing>(17 * kCm, 7.5 * kCm);
        if (!ctx.cat_sorted.empty()) {
            PieChart pie;
            pie.diameter = 6.5 * kCm;
            pie.x = (17 - 6.5) / 2 * kCm;
            pie.y = 7.5 * kCm - 0.5 * kCm - pie.diameter;
            for (size_t i = 0; i < ctx.cat_sorted.size() && i < kPieSlices; ++i)
                pie.slices.push_back({shorten(ctx.cat_sorted[i].first, 18),
                                      ctx.cat_sorted[i].second.to_double(), slice_colours[i]});
            drawing->add(pie);
        }
        add(std::move(drawing));
        TableSpec spec = zebra({9.5, 3, 2, 2.5});
        spec.rows.push_back({TableCell(tr("common.category")), right_cell(tr("common.total")),
                             right_cell(tr("advisor.expenses.pct_spend")),
                             right_cell(tr("common.monthly_avg"))});
        for (size_t i = 0; i < ctx.cat_sorted.size() && i < kListed; ++i) {
            const auto& [name, total] = ctx.cat_sorted[i];
            spec.rows.push_back({TableCell(esc(shorten(name, 50))), right_cell(esc(money(total))),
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
            para(tr("advisor.recurring.intro", {{"count", int64_t{ctx.subscription_count}},
                                                {"annual", esc(money(ctx.subscription_annual))}}),
                 body());
            TableSpec spec = zebra({9, 4, 3});
            spec.rows.push_back({TableCell(tr("advisor.recurring.merchant")),
                                 right_cell(tr("common.monthly_avg")),
                                 right_cell(tr("advisor.recurring.months_hit"))});
            for (size_t i = 0; i < ctx.subscriptions.size() && i < kListed; ++i) {
                const auto& sub = ctx.subscriptions[i];
                spec.rows.push_back({TableCell(esc(shorten(sub.name, 40))),
                                     right_cell(esc(money(sub.average))),
                                     right_cell(std::to_string(sub.months))});
            }
            add(table(std::move(spec)));
        }
        para(tr("advisor.savings_ops.title"), h2());
        narrative(narratives::advisor_savings_opportunities(ctx, lang),
                  "Savings analysis disabled.");
        add(page_break());
    }

    void forecast() {
        heading1("advisor.forecast.title", kTeal);
        TableSpec spec = zebra({8, 6});
        spec.rows.push_back({TableCell(tr("advisor.forecast.scenario")),
                             right_cell(tr("advisor.forecast.annual_savings"))});
        spec.rows.push_back({TableCell(tr("advisor.forecast.conservative")),
                             right_cell(esc(money(ctx.forecast_conservative)))});
        TableCell current(tr("advisor.forecast.current")),
            current_value = right_cell(esc(money(ctx.forecast_current)));
        for (auto* c : {&current, &current_value}) {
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
        heading1("advisor.action_plan.title", kGreen);
        narrative(narratives::advisor_action_plan(ctx, lang), "Action plan disabled.");
    }
};

}  // namespace

void build_advisor_report_pdf(const AdvisorReportInput& in) {
    if (in.statements.empty())
        throw std::invalid_argument("No statements supplied for advisor PDF.");
    const std::string lang = i18n::normalise_lang(in.language);
    const AdvisorContext ctx =
        aggregate(in.statements, in.account_types, in.savings_goal_annual, lang);
    const auto brand = branding::get_branding();

    Builder b{in, ctx, brand, lang, {}};
    b.cover();
    b.income();
    b.expenses();
    b.recurring();
    b.forecast();
    for (auto& f : sankey_pdf_story(decode_png(in.sankey_image)))
        b.story.push_back(std::move(f));

    std::string footer = i18n::t("footer.advisor", lang);
    if (brand.use_custom) footer = branding::firm_label(brand) + " · " + footer;
    const std::string page_label = i18n::t("common.page_label", lang);
    const Rgb accent = accent_of(brand);

    DocumentOptions options;
    options.margin_top = options.margin_bottom = 1.6 * kCm;
    options.title = i18n::t("advisor.title", lang);
    options.author = branding::firm_label(brand);
    options.on_page = [footer, page_label, accent](cairo_t* cr, const PageInfo& page) {
        TextStyle s = style(8, false, kGrey);
        draw_text(cr,
                  escape_markup(footer + " · " + page_label + " " + std::to_string(page.number)), s,
                  page.width / 2, page.height - 1.2 * kCm - s.size, Align::Center);
        cairo_set_source_rgb(cr, accent.r, accent.g, accent.b);
        cairo_set_line_width(cr, 1.0);
        cairo_move_to(cr, 2 * kCm, 1.0 * kCm);
        cairo_line_to(cr, page.width - 2 * kCm, 1.0 * kCm);
        cairo_stroke(cr);
    };
    write_report_file(
        in.output_path, ".pdf", ParentFolder::Require,
        [&](const std::filesystem::path& temp) { build_pdf(temp, options, std::move(b.story)); });
    kLog.info("Advisor PDF (lang=" + lang + ") written to " + in.output_path);
}

}  // namespace kestrova::reports::advisor
