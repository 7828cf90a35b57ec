// The forensic report of a 10,000-transaction case: the workbook and the PDF, each written to
// disk through the output rules. Run: build/bin/forensic_report_bench
#include <benchmark/benchmark.h>

#include "report_case.h"
#include "services/reports/forensic/forensic_report.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrova;

// Times the two report builders on the same case. input() gathers the statements, adds one clean
// verification for each in the same order, and sets the output path; this happens before the loop,
// so only the building and writing are timed. Each iteration writes to the same path in the run's
// folder.
reports::forensic::ForensicReportInput input(const std::string& path) {
    reports::forensic::ForensicReportInput in;
    in.statements = bench::ten_thousand_lines();
    for (const auto& s : in.statements)
        in.verifications.push_back(testing::clean_verification(s));
    in.output_path = path;
    return in;
}

void ForensicWorkbook10k(benchmark::State& state) {
    const auto in = input((bench::run_folder() / "forensic.xlsx").string());
    for (auto _ : state)
        reports::forensic::build_forensic_report(in);
}
BENCHMARK(ForensicWorkbook10k)->Unit(benchmark::kMillisecond);

void ForensicPdf10k(benchmark::State& state) {
    const auto in = input((bench::run_folder() / "forensic.pdf").string());
    for (auto _ : state)
        reports::forensic::build_forensic_report_pdf(in);
    // Read after the loop, so it is the size of the last PDF written.
    state.counters["bytes"] =
        static_cast<double>(fs::file_size(bench::run_folder() / "forensic.pdf"));
}
BENCHMARK(ForensicPdf10k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
