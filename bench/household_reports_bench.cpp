// The advisor and expenses reports of a 10,000-transaction case: both workbooks and both PDFs,
// each written to disk through the output rules. Run: build/bin/household_reports_bench
#include <benchmark/benchmark.h>

#include "report_case.h"
#include "services/reports/advisor/advisor_report.h"
#include "services/reports/expenses/expenses_report.h"

namespace {

using namespace kestrova;

// Both advisor benchmarks get the same case, folder and savings goal and differ only in the file
// name, so their times can be compared.
reports::advisor::AdvisorReportInput advisor_input(const char* file) {
    reports::advisor::AdvisorReportInput in;
    in.statements = bench::ten_thousand_lines();
    in.output_path = (bench::run_folder() / file).string();
    in.savings_goal_annual = Decimal(5000);
    return in;
}

void AdvisorWorkbook10k(benchmark::State& state) {
    // Made outside the timed loop, so filling the input is not measured. The library may call this
    // function several times while it settles on an iteration count, and the input is then made
    // again.
    const auto in = advisor_input("advisor.xlsx");
    for (auto _ : state)
        reports::advisor::build_advisor_report(in);
}
BENCHMARK(AdvisorWorkbook10k)->Unit(benchmark::kMillisecond);

void AdvisorPdf10k(benchmark::State& state) {
    const auto in = advisor_input("advisor.pdf");
    for (auto _ : state)
        reports::advisor::build_advisor_report_pdf(in);
}
BENCHMARK(AdvisorPdf10k)->Unit(benchmark::kMillisecond);

void ExpensesWorkbook10k(benchmark::State& state) {
    // Bound by reference, so no copy of the case is made here; the expenses builders take the
    // statements and the path as separate arguments.
    const auto& statements = bench::ten_thousand_lines();
    const auto path = (bench::run_folder() / "expenses.xlsx").string();
    for (auto _ : state)
        reports::expenses::build_expenses_report(statements, path);
}
BENCHMARK(ExpensesWorkbook10k)->Unit(benchmark::kMillisecond);

void ExpensesPdf10k(benchmark::State& state) {
    const auto& statements = bench::ten_thousand_lines();
    const auto path = (bench::run_folder() / "expenses.pdf").string();
    for (auto _ : state)
        reports::expenses::build_expenses_report_pdf(statements, path);
}
BENCHMARK(ExpensesPdf10k)->Unit(benchmark::kMillisecond);

}  // namespace

// A run can be narrowed by name: --benchmark_filter=Pdf picks the two PDF benchmarks.
BENCHMARK_MAIN();
