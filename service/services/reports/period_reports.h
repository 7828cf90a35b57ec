#pragma once
// Figures of one calendar month, one calendar year or a case's whole period: debits, credits,
// balances, totals per category, subcategory and payment method, flagged lines, the statement
// files that contributed and a month-by-month breakdown. Labels are Dutch. Pure computation.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/date.h"
#include "models/exchange_records.h"

namespace kestrova::reports {

PeriodReport monthly_report(const std::vector<Statement>& statements, int year, int month);
PeriodReport yearly_report(const std::vector<Statement>& statements, int year);
// Every transaction; "Volledig overzicht" and the empty report when there is none.
PeriodReport multi_year_report(const std::vector<Statement>& statements);

std::vector<MonthSummary> build_monthly_breakdown(const std::vector<Statement>& statements,
                                                  std::optional<int> year = std::nullopt,
                                                  std::optional<int> month = std::nullopt);

std::vector<int> available_years(const std::vector<Statement>& statements);
// The months of `year` that have a transaction, ascending, each with its label.
std::vector<std::pair<int, std::string>> available_months(const std::vector<Statement>& statements,
                                                          int year);

}  // namespace kestrova::reports
