#pragma once
// The expenses report's figures per bank account, aggregated once and shared by the workbook
// and the PDF so both agree to the cent, with the report's own seven-language text table,
// month labels and category labels. Expenses are the debits (as magnitudes); income is the
// credits. Money stays exact; budgets are divided at full precision and rounded when shown.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"
#include "models/statement_records.h"
#include "services/reports/i18n/translations.h"

namespace kestrova::reports::expenses {

using YearMonth = std::pair<int, int>;

struct Flow {
    Decimal exp, inc;
};

// The figures of one account, or of all accounts together.
struct ExpenseFigures {
    Decimal total_expenses, total_income, net;
    Decimal avg_monthly_expense;  // total expenses ÷ months holding a debit or credit (≥ 1)
    int txn_count = 0;
    std::vector<std::pair<std::string, Decimal>> categories;  // keys, largest first
    std::map<YearMonth, Flow> months;
    std::map<int, Flow> years;
    std::map<std::string, std::map<YearMonth, Decimal>> cat_by_month;
    std::map<std::string, std::map<int, Decimal>> cat_by_year;
    std::optional<Date> period_start, period_end;  // from the transactions' dates

    // Months that hold data, at least 1: the divisor of the budgets.
    int data_months() const;
};

struct AccountExpenseSummary : ExpenseFigures {
    std::string key;
    std::string holder;
    std::string number;
    std::string label;
};

struct ExpensesAggregate {
    std::string currency_symbol = "EUR";
    std::string currency_position = "prefix";
    std::string currency_code = "EUR";
    std::vector<AccountExpenseSummary> accounts;  // largest expenses first
    ExpenseFigures combined;
    std::vector<YearMonth> all_months;
    std::vector<int> all_years;
};

ExpensesAggregate aggregate_expenses(const std::vector<Statement>& statements);

// The report's text of `key` in `lang`: that language, else English, else the key itself.
std::string tr(std::string_view key, std::string_view lang);
// "Mar 2024", "mrt 2024"; languages outside the table use English.
std::string month_label(int year, int month, std::string_view lang);
// Category keys to labels in `lang`; "" and "Uncategorised" to the report's own text.
i18n::CategoryLocalizer expenses_category_localizer(std::string_view lang);

// The sub-line's currency entry ("currency EUR", "currency €"): the code, else the symbol the
// amounts carry; empty when there is neither, and the entry is then left out.
std::string currency_entry(const ExpensesAggregate& agg, std::string_view lang);

// An amount as the report's language writes it with the statements' currency symbol
// ("€ 1,234.50" in English, "1.234,50 €" in German); the workbook's cells keep the statements'
// symbol position in their number format.
std::string money_text(const Decimal& value, const ExpensesAggregate& agg,
                       std::string_view lang = "en");
// The workbook's number format for money cells: "\"€ \"#,##0.00" or "#,##0.00\" €\"".
std::string money_number_format(const ExpensesAggregate& agg);

}  // namespace kestrova::reports::expenses
