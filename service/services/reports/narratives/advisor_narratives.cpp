/*
 * Writes the prose of the advisor report from the figures in an AdvisorContext: health assessment,
 * savings opportunities, action plan and forecast. Each public function normalises the language
 * and then takes one of two routes: English sentences are composed here, other languages are
 * filled in from the translation table. The two editions are separate texts with their own
 * thresholds, percentages and conditions, so a change to one does not carry over to the other.
 * Nothing is stored between calls, and amounts go through Money so that currency, symbol position
 * and language are applied alike.
 */
#include "services/reports/narratives/advisor_narratives.h"

#include <algorithm>
#include <vector>

#include "core/money_format.h"
#include "core/text.h"
#include "services/reports/i18n/translations.h"
#include "services/reports/narratives/forensic_narratives.h"

namespace kestrova::reports::narratives {
namespace {

using advisor::AdvisorContext;

// English health score bands, by savings rate (percent).
constexpr double kExcellentRate = 20, kStrongRate = 10, kSteadyRate = 0, kTightRate = -10;
// The translated edition calls a rate from this one healthy.
constexpr double kHealthyRateTranslated = 15;
// A largest category above this share (percent) is worth a targeted cut.
constexpr double kLargestShareWorthCutting = 25;
// Below this savings rate the English plan proposes an automatic transfer toward it.
constexpr double kTargetRate = 10;

// Made from strings so that the shares are exact decimals; 0.1 or 0.3 as a double would not be.
// kPct125 is 12.5 percent, the middle of the 10–15% that the cash advice quotes.
const Decimal kPct30 = Decimal::from_string("0.3"), kPct25 = Decimal::from_string("0.25"),
              kPct20 = Decimal::from_string("0.2"), kPct125 = Decimal::from_string("0.125"),
              kPct10 = Decimal::from_string("0.1"), kPct5 = Decimal::from_string("0.05"),
              kHalf = Decimal::from_string("0.5");
// Turns monthly averages into yearly amounts.
const Decimal kTwelve(12);

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}

// Numbers are given after the list is complete, so they run from 1 without gaps whichever items
// were left out.
std::string numbered(const std::vector<std::string>& items) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < items.size(); ++i)
        lines.push_back(std::to_string(i + 1) + ". " + items[i]);
    return join(lines, "\n");
}

// Formats amounts for one context and language. It holds a reference, so the context must outlive
// it; the functions here keep it as a local. The language must already be normalised, and is
// English when left out.
struct Money {
    const AdvisorContext& ctx;
    std::string lang = "en";
    std::string operator()(const Decimal& v) const {
        return narrative_money(v, ctx.currency, lang, ctx.currency_position);
    }
};

std::string or_default(const std::string& value, std::string_view fallback) {
    return value.empty() ? std::string(fallback) : value;
}

// An empty name is how the context says that there is no largest category.
bool has_largest(const AdvisorContext& ctx) {
    return !ctx.largest_category.empty();
}

// Bounds are inclusive and tested from the top down, so the order matters: 10 is "Strong", 0 is
// "Steady", -10 is "Tight" and -10.1 is "Stressed".
std::string score_of(double rate) {
    if (rate >= kExcellentRate) return "Excellent";
    if (rate >= kStrongRate) return "Strong";
    if (rate >= kSteadyRate) return "Steady";
    if (rate >= kTightRate) return "Tight";
    return "Stressed";
}

// Matches the exact names that score_of returns. A band renamed there but not here would fall
// through to the last text, the one meant for "Stressed".
std::string commentary(const std::string& score) {
    if (score == "Excellent")
        return "saving more than 20% of income is a healthy long-term position.";
    if (score == "Strong")
        return "saving 10–20% of income is sound — you have a buffer for unexpected costs.";
    if (score == "Steady")
        return "you are saving a positive amount, but there is room to build a stronger buffer.";
    if (score == "Tight")
        return "you are spending slightly more than you earn — small adjustments would move you "
               "back to positive.";
    // Worded for both editions: the workbook's sheets and the PDF's sections share these names.
    return "expenses materially exceed income; the savings opportunities identify the biggest "
           "reductions available.";
}

// The score is used twice: in lower case within the opening sentence, and unchanged in square
// brackets at the very end. A rate of 12 gives "look strong" and "[Strong]".
std::string english_health(const AdvisorContext& ctx) {
    const Money money{ctx};
    const std::string score = score_of(ctx.savings_rate);
    std::vector<std::string> highlights = {
        "Income (avg/month): " + money(ctx.avg_monthly_income),
        "Expenses (avg/month): " + money(ctx.avg_monthly_expenses),
        "Net savings (avg/month): " + money(ctx.avg_monthly_savings) + "  ·  savings rate " +
            fixed(ctx.savings_rate, 1) + "%",
        "Largest category: " + or_default(ctx.largest_category, "unspecified") + " (" +
            fixed(ctx.largest_category_pct, 1) + "% of spending)",
        "Most frequent merchant: " + or_default(ctx.most_frequent_merchant, "not identified"),
    };
    // Unlike the five lines above, which are always shown, the cash and subscription lines appear
    // only when there is something to report.
    if (!ctx.avg_monthly_cash.is_zero())
        highlights.push_back("Cash withdrawn (avg/month, untracked): " +
                             money(ctx.avg_monthly_cash));
    if (ctx.subscription_count != 0)
        highlights.push_back(
            "Recurring commitments detected: " + std::to_string(ctx.subscription_count) +
            " subscription(s) costing " + money(ctx.subscription_annual) + "/year");
    std::vector<std::string> lines;
    for (const auto& h : highlights)
        lines.push_back("  • " + h);
    return "Over the analysed period your finances look " + text::to_lower(score) + " — " +
           commentary(score) + "\n\nHighlights:\n" + join(lines, "\n") +
           "\n\nThe sections that follow break each of these down and show specific actions you "
           "can take. [" +
           score + "]";
}

// Builds one paragraph of sentences joined by spaces, with no bullet list and no score name. Cash
// and the most frequent merchant are not mentioned in this edition.
std::string translated_health(const AdvisorContext& ctx, const std::string& lang) {
    const Money money{ctx, lang};
    std::vector<std::string> sentences = {i18n::t("nar.advisor.health.intro", lang,
                                                  {{"months", int64_t{ctx.months_count}},
                                                   {"income", money(ctx.avg_monthly_income)},
                                                   {"expense", money(ctx.avg_monthly_expenses)}})};
    // Three cases: from 15 up, below 0, and everything between. A rate of 12 therefore gets the
    // low-savings sentence, although the English edition calls it "Strong".
    if (ctx.savings_rate >= kHealthyRateTranslated)
        sentences.push_back(
            i18n::t("nar.advisor.health.savings_rate_pos", lang,
                    {{"rate", ctx.savings_rate}, {"savings", money(ctx.avg_monthly_savings)}}));
    else if (ctx.savings_rate < 0)
        sentences.push_back(i18n::t("nar.advisor.health.savings_rate_neg", lang,
                                    {{"gap", money(ctx.avg_monthly_savings.abs())}}));
    else
        sentences.push_back(
            i18n::t("nar.advisor.health.savings_rate_low", lang, {{"rate", ctx.savings_rate}}));
    // The category is inserted exactly as the context holds it; no label lookup happens here, so
    // any localising has to come before.
    if (has_largest(ctx))
        sentences.push_back(
            i18n::t("nar.advisor.health.largest_cat", lang,
                    {{"category", ctx.largest_category}, {"pct", ctx.largest_category_pct}}));
    if (ctx.subscription_count != 0)
        sentences.push_back(i18n::t("nar.advisor.health.subs", lang,
                                    {{"count", int64_t{ctx.subscription_count}},
                                     {"amount", money(ctx.subscription_annual)}}));
    return join(sentences, " ");
}

// Each item depends on its own figure, and the saving it quotes is worked out from that figure: a
// yearly cost of 240 in subscriptions suggests recovering 240 × 0.3 = 72.
std::string english_savings(const AdvisorContext& ctx) {
    const Money money{ctx};
    std::vector<std::string> items;
    // Tested on the cost, not the count, so a cost with a count of zero still gives an item,
    // worded with "multiple".
    if (!ctx.subscription_annual.is_zero()) {
        const std::string count =
            ctx.subscription_count ? std::to_string(ctx.subscription_count) : "multiple";
        items.push_back("Audit your " + count + " recurring subscription(s), costing " +
                        money(ctx.subscription_annual) +
                        "/year combined. Cancelling unused ones (typically 30%) would recover "
                        "about " +
                        money(ctx.subscription_annual * kPct30) + "/year.");
    }
    // A year's spending times the share saved: 200 a month gives 200 × 12 × 0.25 = 600 a year.
    if (!ctx.dining_monthly.is_zero())
        items.push_back(
            "Eating out currently averages " + money(ctx.dining_monthly) +
            "/month. A 25% reduction (roughly one fewer meal out per week) would save " +
            money(ctx.dining_monthly * kTwelve * kPct25) + "/year.");
    // Same pattern with a fifth: 150 a month gives 150 × 12 × 0.2 = 360 a year.
    if (!ctx.shopping_monthly.is_zero())
        items.push_back("Shopping & retail averages " + money(ctx.shopping_monthly) +
                        "/month — applying a 48-hour wait rule to non-essential purchases "
                        "typically cuts impulse spend by 20%, saving around " +
                        money(ctx.shopping_monthly * kTwelve * kPct20) + "/year.");
    // 100 a month gives 100 × 12 × 0.125 = 150 a year.
    if (!ctx.avg_monthly_cash.is_zero())
        items.push_back(money(ctx.avg_monthly_cash) +
                        "/month in cash withdrawals leaves no trace once it's spent. Switching to "
                        "card brings this into next month's report and typically reveals 10–15% "
                        "of leakage that can be cut — roughly " +
                        money(ctx.avg_monthly_cash * kTwelve * kPct125) + "/year.");
    // The comparison is strict, so a category at exactly 25 percent gets no item.
    if (has_largest(ctx) && ctx.largest_category_pct > kLargestShareWorthCutting)
        items.push_back("Your largest spending category (" + ctx.largest_category +
                        ") accounts for " + fixed(ctx.largest_category_pct, 0) +
                        "% of total outflows. Cutting it by 10% would deliver immediate, visible "
                        "monthly savings without touching anywhere else.");
    // Must stay after all the other items: it fills the list only when none of them applied, so
    // the section is never empty.
    if (items.empty())
        items.push_back(
            "Your spending pattern is already lean. Set up a regular automated "
            "transfer to a separate savings or investment account so the surplus "
            "compounds.");
    return numbered(items);
}

// The introduction always comes first, and without usable figures it is the whole text. Large
// categories and shopping have no line in this edition.
std::string translated_savings(const AdvisorContext& ctx, const std::string& lang) {
    const Money money{ctx, lang};
    std::vector<std::string> lines = {i18n::t("nar.advisor.savings.intro", lang)};
    // Tested on the count here, and the suggested saving is a quarter of the cost rather than the
    // English 30 percent: 240 a year gives 60.
    if (ctx.subscription_count != 0)
        lines.push_back("• " + i18n::t("nar.advisor.savings.subs", lang,
                                       {{"count", int64_t{ctx.subscription_count}},
                                        {"annual", money(ctx.subscription_annual)},
                                        {"qsave", money(ctx.subscription_annual * kPct25)}}));
    // "annual" is the yearly saving here, not the yearly spending: 200 a month gives 200 × 0.25 ×
    // 12 = 600. In the subscription line above, the same placeholder carries the full cost.
    if (ctx.dining_monthly.is_positive())
        lines.push_back("• " + i18n::t("nar.advisor.savings.dining", lang,
                                       {{"monthly", money(ctx.dining_monthly)},
                                        {"annual", money(ctx.dining_monthly * kPct25 * kTwelve)}}));
    // Only the monthly amount is given; no saving is estimated.
    if (ctx.avg_monthly_cash.is_positive())
        lines.push_back("• " + i18n::t("nar.advisor.savings.cash", lang,
                                       {{"monthly", money(ctx.avg_monthly_cash)}}));
    return join(lines, "\n");
}

// The first item follows from the savings rate, the middle ones depend on the data and the last is
// always added, so the plan has at least two steps.
std::string english_action_plan(const AdvisorContext& ctx) {
    const Money money{ctx};
    std::vector<std::string> items;
    // Savings are expected to be negative in this branch, so the sign is turned to print the
    // shortfall as a positive amount: -120 reads as 120.
    if (ctx.savings_rate < 0) {
        items.push_back("This month, close the " + money(-ctx.avg_monthly_savings) +
                        " monthly shortfall by capping discretionary spending — start with the "
                        "top 3 categories of the expense breakdown.");
    } else if (ctx.savings_rate < kTargetRate) {
        // The amount still missing to save 10 percent of income, but at least 50 in the report's
        // currency. Income 3000 with savings of 150 gives 300 - 150 = 150; income 2000 with
        // savings of 180 gives 20, raised to 50.
        const Decimal target =
            std::max(Decimal(50), ctx.avg_monthly_income * kPct10 - ctx.avg_monthly_savings);
        items.push_back("Set up an automatic transfer of " + money(target) +
                        " to a separate savings account on payday — this lifts you toward a 10% "
                        "savings rate without daily willpower.");
    } else {
        // Half of the monthly savings, but at least 100: savings of 800 give 400, savings of 150
        // give 75 and are raised to 100.
        const Decimal amount = std::max(Decimal(100), ctx.avg_monthly_savings * kHalf);
        items.push_back(
            "Open a separate high-yield savings or investment account and route at "
            "least " +
            money(amount) + " of your monthly margin there automatically.");
    }
    // Uses the same 30 percent as english_savings, so both sections quote one figure; keep the two
    // in step.
    if (ctx.subscription_count != 0)
        items.push_back("Audit the " + std::to_string(ctx.subscription_count) +
                        " recurring commitments found (" + money(ctx.subscription_annual) +
                        "/year combined) — cancelling unused ones could recover " +
                        money(ctx.subscription_annual * kPct30) +
                        "/year with no lifestyle change.");
    // No minimum share applies here, so a category too small for the savings section still gets
    // its step in the plan.
    if (has_largest(ctx))
        items.push_back("Set a 10% reduction target on your largest category (" +
                        ctx.largest_category + ", currently " + fixed(ctx.largest_category_pct, 0) +
                        "% of spending) — review it line by line in the expense breakdown and "
                        "identify one or two avoidable items.");
    if (!ctx.avg_monthly_cash.is_zero())
        items.push_back("Switch as much of your " + money(ctx.avg_monthly_cash) +
                        "/month cash spending to card or transfer as practical — once it's "
                        "traceable, the next Kestrova report will show exactly where it goes.");
    items.push_back(
        "Re-import your statements in 60–90 days and compare the new Monthly Cash "
        "Flow chart against this one. What gets measured gets managed.");
    return numbered(items);
}

// A rate of zero or more gets no item of its own here; the suggestion to save more depends on
// income alone.
std::string translated_action_plan(const AdvisorContext& ctx, const std::string& lang) {
    const Money money{ctx, lang};
    std::vector<std::string> lines = {i18n::t("nar.advisor.action.intro", lang)};
    if (ctx.savings_rate < 0)
        lines.push_back("• " + i18n::t("nar.advisor.action.close_gap", lang,
                                       {{"gap", money(ctx.avg_monthly_savings.abs())}}));
    if (ctx.subscription_count != 0)
        lines.push_back("• " + i18n::t("nar.advisor.action.review_subs", lang,
                                       {{"count", int64_t{ctx.subscription_count}},
                                        {"annual", money(ctx.subscription_annual)}}));
    if (has_largest(ctx)) {
        // The amount comes from the first entry of cat_sorted, while the name and percentage come
        // from their own fields. They describe one category only as long as that list has the
        // largest first. An empty list gives a default Decimal.
        const Decimal largest = ctx.cat_sorted.empty() ? Decimal() : ctx.cat_sorted.front().second;
        lines.push_back("• " + i18n::t("nar.advisor.action.tighten_largest", lang,
                                       {{"category", ctx.largest_category},
                                        {"pct", ctx.largest_category_pct},
                                        {"savings", money(largest * kPct10)}}));
    }
    if (ctx.avg_monthly_income.is_positive()) {
        // Five percent of income whatever the current rate: 3000 a month gives 150, shown with its
        // yearly total of 1800.
        const Decimal amount = ctx.avg_monthly_income * kPct5;
        lines.push_back("• " +
                        i18n::t("nar.advisor.action.boost_savings", lang,
                                {{"amount", money(amount)}, {"annual", money(amount * kTwelve)}}));
    }
    return join(lines, "\n");
}

}  // namespace

// Normalising first is what makes the comparison with "en" reliable: "EN-gb" becomes "en", and so
// does a language the reports do not have.
std::string advisor_health_assessment(const AdvisorContext& ctx, std::string_view language) {
    const auto lang = i18n::normalise_lang(language);
    return lang == "en" ? english_health(ctx) : translated_health(ctx, lang);
}

std::string advisor_savings_opportunities(const AdvisorContext& ctx, std::string_view language) {
    const auto lang = i18n::normalise_lang(language);
    return lang == "en" ? english_savings(ctx) : translated_savings(ctx, lang);
}

std::string advisor_action_plan(const AdvisorContext& ctx, std::string_view language) {
    const auto lang = i18n::normalise_lang(language);
    return lang == "en" ? english_action_plan(ctx) : translated_action_plan(ctx, lang);
}

// The three forecast totals are taken from the context and only worded here. The 20 percent in the
// English text is fixed wording, so it has to be kept in line with the calculation behind the
// conservative figure.
std::string advisor_forecast_narrative(const AdvisorContext& ctx, std::string_view language) {
    const auto lang = i18n::normalise_lang(language);
    const Money money{ctx, lang};
    // The translated text receives just the three totals, not the monthly savings that open the
    // English one.
    if (lang != "en")
        return i18n::t("nar.advisor.forecast.body", lang,
                       {{"current", money(ctx.forecast_current)},
                        {"conservative", money(ctx.forecast_conservative)},
                        {"optimistic", money(ctx.forecast_optimistic)}});
    return "At your current rate of " + money(ctx.avg_monthly_savings) +
           " saved per month, you would accumulate " + money(ctx.forecast_current) +
           " over the next twelve months. The conservative scenario assumes a 20% smaller savings "
           "margin and yields " +
           money(ctx.forecast_conservative) +
           ". The optimistic scenario — achievable if you act on the Savings Opportunities in "
           "this report — would deliver " +
           money(ctx.forecast_optimistic) + ".";
}

}  // namespace kestrova::reports::narratives
