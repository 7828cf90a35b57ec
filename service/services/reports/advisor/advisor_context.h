#pragma once
// The figures of one personal financial advisor report, aggregated once from a case's
// statements. The workbook, the PDF and the narratives read the same context, so every edition
// shows the same numbers. Money stays exact: averages and forecasts are full-precision decimal
// quotients and products, rounded to cents only where they are shown. Only the two percentages
// (savings rate, largest share) are floating point.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"
#include "core/record.h"
#include "models/statement_records.h"

namespace kestrova::reports::advisor {

struct AdvisorMonth {
    int year = 0;
    int month = 0;
    Decimal income, expense, net;
};

struct NamedTotal {
    std::string name;
    Decimal total;
};

struct NamedCount {
    std::string name;
    int count = 0;
};

struct Subscription {
    std::string name;
    Decimal average;  // the typical (median) magnitude of the payments
    int months = 0;   // distinct calendar months
};

struct AdvisorContext {
    std::string currency = "EUR";
    std::string currency_position = "prefix";  // "suffix": written after the amount
    int months_count = 1;
    std::vector<std::string> joint_holders;
    std::vector<AdvisorMonth> monthly_rows;
    Decimal total_income, total_expense, total_savings;
    Decimal avg_monthly_income, avg_monthly_expenses, avg_monthly_savings;
    double savings_rate = 0.0;                                // a percentage: 12.5 for 12.5 %
    std::vector<std::pair<std::string, Decimal>> cat_sorted;  // labels in the report language
    std::string largest_category;
    double largest_category_pct = 0.0;
    std::vector<NamedTotal> top_in, top_by_total;
    std::vector<NamedCount> top_by_freq;
    std::string most_frequent_merchant = "—";
    std::vector<Subscription> subscriptions;
    int subscription_count = 0;
    Decimal subscription_annual;
    Decimal avg_monthly_cash, dining_monthly, shopping_monthly;
    std::vector<const Transaction*> largest_outflows;
    std::vector<std::pair<std::string, Decimal>> by_type;  // in first-seen order
    Decimal forecast_current, forecast_conservative, forecast_optimistic;
    std::optional<Decimal> savings_goal_annual;
    std::optional<Date> period_start, period_end;
};

// The context over the given statements. Pointers in the result point into the transactions
// of `statements`, which must outlive it. `language` only chooses the category labels.
AdvisorContext aggregate(const std::vector<Statement>& statements,
                         const TextMap<std::string>& account_types,
                         const std::optional<Decimal>& savings_goal_annual = std::nullopt,
                         const std::string& language = "en");

// An amount as shown: rounded half-even to cents.
Decimal cents(const Decimal& value);

}  // namespace kestrova::reports::advisor
