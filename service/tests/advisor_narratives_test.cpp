// The advisor narratives over hand-made contexts: the English edition's bands and formulas,
// the translated edition's own thresholds and items.
#include <gtest/gtest.h>

#include "services/reports/i18n/translations.h"
#include "services/reports/narratives/advisor_narratives.h"

namespace kestrova::reports::narratives {
namespace {

using advisor::AdvisorContext;

// Amounts come from text, so the expected figures are exact decimals with no binary rounding.
Decimal d(const char* s) {
    return Decimal::from_string(s);
}

bool has(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

// The rate and the amounts are set separately and nothing here ties them together. The default
// savings of 100 on an income of 1000 fit a rate of 10 only, so a test that reads amounts passes a
// matching pair, such as 12.5 with "125". Expenses follow from the savings: "-300" gives 1300.
AdvisorContext with_rate(double rate, const char* avg_savings = "100") {
    AdvisorContext ctx;
    ctx.savings_rate = rate;
    ctx.avg_monthly_income = d("1000");
    ctx.avg_monthly_savings = d(avg_savings);
    ctx.avg_monthly_expenses = ctx.avg_monthly_income - ctx.avg_monthly_savings;
    ctx.largest_category = "Housing";
    ctx.largest_category_pct = 57.1;
    return ctx;
}

TEST(AdvisorNarratives, EnglishHealthBands) {
    // The values sit on both sides of the band edges. A lower bound belongs to its own band: 20.0
    // is Excellent but 19.9 is Strong, and -10.0 is still Tight while -10.1 is Stressed.
    const std::vector<std::pair<double, const char*>> cases = {
        {20.0, "Excellent"}, {19.9, "Strong"}, {10.0, "Strong"},   {0.0, "Steady"},
        {-0.1, "Tight"},     {-10.0, "Tight"}, {-10.1, "Stressed"}};
    for (const auto& [rate, score] : cases) {
        const auto text = advisor_health_assessment(with_rate(rate));
        EXPECT_TRUE(text.ends_with("[" + std::string(score) + "]")) << rate << ": " << text;
    }
    AdvisorContext ctx = with_rate(12.5, "125");
    ctx.subscription_count = 2;
    ctx.subscription_annual = d("240");
    // An empty merchant name must be printed as "not identified", not as a blank after the colon.
    ctx.most_frequent_merchant = "";
    const auto text = advisor_health_assessment(ctx);
    EXPECT_TRUE(
        text.starts_with("Over the analysed period your finances look strong — saving "
                         "10–20% of income is sound"));
    // The line breaks on both sides pin this as a complete line, with the rate shown to one
    // decimal.
    EXPECT_TRUE(has(text, "\n  • Net savings (avg/month): EUR 125.00  ·  savings rate 12.5%\n"));
    EXPECT_TRUE(has(text, "  • Largest category: Housing (57.1% of spending)"));
    EXPECT_TRUE(has(text, "  • Most frequent merchant: not identified"));
    // No cash amount was set on this context, so the cash line has to be left out altogether.
    EXPECT_FALSE(has(text, "Cash withdrawn"));
    EXPECT_TRUE(has(text,
                    "  • Recurring commitments detected: 2 subscription(s) costing EUR "
                    "240.00/year"));
}

TEST(AdvisorNarratives, TranslatedHealthThresholds) {
    // The same 12.5 that counts as strong in the English text falls under the low-rate message
    // here, while 15.0 below already gets the positive one.
    const auto low = advisor_health_assessment(with_rate(12.5), "nl");
    // Expected text is built from the translation table, so these checks cover which key is chosen
    // and which values fill it, not the wording. Rewording a translation does not break them, but
    // renaming a key or parameter can.
    EXPECT_TRUE(has(low, i18n::t("nar.advisor.health.savings_rate_low", "nl", {{"rate", 12.5}})));
    EXPECT_TRUE(has(low, "12.5%"));
    const auto healthy = advisor_health_assessment(with_rate(15.0, "150"), "nl");
    EXPECT_TRUE(has(healthy, i18n::t("nar.advisor.health.savings_rate_pos", "nl",
                                     {{"rate", 15.0}, {"savings", std::string("EUR 150,00")}})));
    // Savings of -30 are reported as a gap of EUR 30,00: the sign is dropped because the message
    // itself states the shortfall.
    const auto gap = advisor_health_assessment(with_rate(-3.0, "-30"), "nl");
    EXPECT_TRUE(has(gap, i18n::t("nar.advisor.health.savings_rate_neg", "nl",
                                 {{"gap", std::string("EUR 30,00")}})));
    EXPECT_FALSE(has(gap, "\n")) << "one paragraph";
}

TEST(AdvisorNarratives, SavingsOpportunities) {
    // No subscriptions, dining, shopping or cash are set, so the largest category is the one
    // remaining trigger. At exactly 25.0 it stays silent and the fallback advice is all that is
    // printed.
    AdvisorContext lean = with_rate(30);
    lean.largest_category_pct = 25.0;  // not above a quarter
    EXPECT_EQ(advisor_savings_opportunities(lean),
              "1. Your spending pattern is already lean. Set up a regular automated transfer to "
              "a separate savings or investment account so the surplus compounds.");
    EXPECT_EQ(advisor_savings_opportunities(lean, "de"),
              i18n::t("nar.advisor.savings.intro", "de"));

    // Each amount set here triggers one item, and the 57.1% housing share from with_rate adds the
    // fifth. The numbers in the checks below therefore also fix the order: subscriptions, dining,
    // shopping, cash, largest category.
    AdvisorContext busy = with_rate(5);
    busy.subscription_count = 3;
    busy.subscription_annual = d("400");
    busy.dining_monthly = d("100");
    busy.shopping_monthly = d("50");
    busy.avg_monthly_cash = d("80");
    const auto en = advisor_savings_opportunities(busy);
    // 30% of 400.00 is 120.00.
    EXPECT_TRUE(has(en,
                    "1. Audit your 3 recurring subscription(s), costing EUR 400.00/year "
                    "combined. Cancelling unused ones (typically 30%) would recover about EUR "
                    "120.00/year."));
    EXPECT_TRUE(has(en, "\n2. Eating out currently averages EUR 100.00/month. A 25% reduction"));
    EXPECT_TRUE(has(en, "would save EUR 300.00/year."));
    // Shopping: 50.00 a month is 600.00 a year, and the stated saving is a fifth of that.
    EXPECT_TRUE(has(en, "saving around EUR 120.00/year."));
    EXPECT_TRUE(has(en, "\n4. EUR 80.00/month in cash withdrawals"));
    // Cash: 80.00 a month is 960.00 a year, and the stated saving is an eighth of that.
    EXPECT_TRUE(has(en, "roughly EUR 120.00/year."));
    // The share of 57.1 is printed as a whole percentage here, unlike in the health assessment.
    EXPECT_TRUE(has(en, "\n5. Your largest spending category (Housing) accounts for 57% of total"));
    const auto nl = advisor_savings_opportunities(busy, "nl");
    // The translated edition uses bullets instead of numbers and takes a quarter of the
    // subscription cost, 400 × 0.25 = 100, where the English one takes 30%.
    EXPECT_TRUE(has(nl, "\n• " + i18n::t("nar.advisor.savings.subs", "nl",
                                         {{"count", int64_t{3}},
                                          {"annual", std::string("EUR 400,00")},
                                          {"qsave", std::string("EUR 100,00")}})));
    EXPECT_TRUE(has(nl, "EUR 300,00"));  // dining: 100 × 0.25 × 12
}

TEST(AdvisorNarratives, ActionPlans) {
    // Negative savings switch the first step from a transfer to closing the shortfall, which is
    // printed without its sign.
    const auto shortfall = advisor_action_plan(with_rate(-30, "-300"));
    EXPECT_TRUE(shortfall.starts_with("1. This month, close the EUR 300.00 monthly shortfall"));
    // Below 10 %: the larger of 50 and 10 % of income less savings (100 − 20 = 80).
    EXPECT_TRUE(advisor_action_plan(with_rate(2, "20"))
                    .starts_with("1. Set up an automatic transfer of EUR 80.00 to a separate"));
    // Income less savings leaves a gap of only 100 − 90 = 10, so the minimum of 50 decides.
    EXPECT_TRUE(advisor_action_plan(with_rate(9, "90"))
                    .starts_with("1. Set up an automatic transfer of EUR 50.00"));
    // From 10 %: the larger of 100 and half the savings.
    EXPECT_TRUE(has(advisor_action_plan(with_rate(30, "300")), "route at least EUR 150.00 of"));
    // Half of 120 is 60, so the minimum of 100 decides; with savings of 300 above, the half wins
    // at 150.
    EXPECT_TRUE(has(advisor_action_plan(with_rate(12, "120")), "route at least EUR 100.00 of"));
    const auto en = advisor_action_plan(with_rate(12, "120"));
    EXPECT_TRUE(has(en,
                    "\n2. Set a 10% reduction target on your largest category (Housing, "
                    "currently 57% of spending)"));
    EXPECT_TRUE(
        en.ends_with("\n3. Re-import your statements in 60–90 days and compare the new "
                     "Monthly Cash Flow chart against this one. What gets measured gets "
                     "managed."));

    AdvisorContext ctx = with_rate(-3, "-30");
    // The tightening item takes its amount from this list: 10% of 500 is the 50,00 expected below.
    ctx.cat_sorted = {{"Housing", d("500")}};
    const auto nl = advisor_action_plan(ctx, "nl");
    EXPECT_TRUE(nl.starts_with(i18n::t("nar.advisor.action.intro", "nl") + "\n• "));
    EXPECT_TRUE(has(
        nl, i18n::t("nar.advisor.action.close_gap", "nl", {{"gap", std::string("EUR 30,00")}})));
    EXPECT_TRUE(has(nl, i18n::t("nar.advisor.action.tighten_largest", "nl",
                                {{"category", std::string("Housing")},
                                 {"pct", 57.1},
                                 {"savings", std::string("EUR 50,00")}})));
    // The annual figure is twelve times the monthly amount: 50 × 12 = 600.
    EXPECT_TRUE(has(nl, i18n::t("nar.advisor.action.boost_savings", "nl",
                                {{"amount", std::string("EUR 50,00")},
                                 {"annual", std::string("EUR 600,00")}})));
}

TEST(AdvisorNarratives, Forecast) {
    AdvisorContext ctx = with_rate(12.5, "125");
    // A currency other than the EUR seen in the tests above shows that the text takes it from the
    // context.
    ctx.currency = "GBP";
    // The three forecasts agree with savings of 125 a month: 125 × 12 = 1500, then 80% and 130% of
    // that.
    ctx.forecast_current = d("1500");
    ctx.forecast_conservative = d("1200");
    ctx.forecast_optimistic = d("1950");
    EXPECT_EQ(advisor_forecast_narrative(ctx),
              "At your current rate of GBP 125.00 saved per month, you would accumulate GBP "
              "1,500.00 over the next twelve months. The conservative scenario assumes a 20% "
              "smaller savings margin and yields GBP 1,200.00. The optimistic scenario — "
              "achievable if you act on the Savings Opportunities in this report — would deliver "
              "GBP 1,950.00.");
    // French amounts put the currency last, use a decimal comma and group thousands with a
    // no-break space. An ordinary space in the expected text would not match.
    EXPECT_EQ(advisor_forecast_narrative(ctx, "fr"),
              i18n::t("nar.advisor.forecast.body", "fr",
                      {{"current", std::string("1\u00A0500,00 GBP")},
                       {"conservative", std::string("1\u00A0200,00 GBP")},
                       {"optimistic", std::string("1\u00A0950,00 GBP")}}));
}

}  // namespace
}  // namespace kestrova::reports::narratives
