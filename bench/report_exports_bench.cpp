// The plain exports of 10,000 transactions (the workbook and the CSV file, each written to
// disk through the output rules) and the integrity certificate of 50 statements (a page each).
// Run: build/bin/report_exports_bench
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "report_fixtures.h"
#include "run_folder.h"
#include "services/reports/certificate/integrity_certificate.h"
#include "services/reports/exports/plain_exports.h"

namespace {

using namespace kestrova;

// Times three report writers on data from statements(), each writing to one fixed path in the
// run's folder in every iteration. The workbook and CSV benchmarks pass the shared list as it is,
// while the certificate benchmark cuts its fifty smaller statements from copies of it. The
// verification results are prepared before the timed loops.
constexpr int kStatements = 10;
constexpr int kPerStatement = 1000;

// Ten monthly statements of 1,000 lines each, every tenth flagged, half categorised.
const std::vector<Statement>& statements() {
    static const std::vector<Statement> all = [] {
        std::vector<Statement> out;
        for (int s = 0; s < kStatements; ++s) {
            const std::string month = (s + 1 < 10 ? "0" : "") + std::to_string(s + 1);
            Statement st = testing::statement(
                "stmt" + month + ".pdf", "ING", ("2024-" + month + "-01").c_str(),
                ("2024-" + month + "-28").c_str(), "1000.00", "1000.00");
            for (int i = 0; i < kPerStatement; ++i) {
                const std::string day = std::to_string(1 + i % 28);
                const std::string date = "2024-" + month + "-" + (day.size() < 2 ? "0" + day : day);
                const std::string amount = (i % 3 ? "-" : "") + std::to_string(10 + i % 90) + ".25";
                Transaction t = testing::txn(
                    "t" + std::to_string(s) + "_" + std::to_string(i), date.c_str(), amount.c_str(),
                    "1000.00", "SEPA overboeking " + std::to_string(i) + ", Albert Heijn");
                // Odd lines alternate between Shopping (1, 5, 9) and Groceries (3, 7, 11). Flagged
                // lines are multiples of ten and so even, which means that no line has both a
                // category and a flag.
                if (i % 2) t.category = i % 4 == 1 ? "Shopping" : "Groceries";
                if (i % 10 == 0)
                    t.flags.push_back(
                        TransactionFlag::make(FlagType::ROUND_NUMBER_RETAIL, "info", "round"));
                testing::add(st, t);
            }
            out.push_back(st);
        }
        return out;
    }();
    return all;
}

void PlainWorkbook10k(benchmark::State& state) {
    // Holds one result per statement, in the order of statements(), as the two lists are passed
    // side by side.
    std::vector<std::optional<VerificationResult>> v;
    for (const auto& s : statements())
        v.emplace_back(std::in_place, testing::clean_verification(s));
    const std::string path = (bench::run_folder() / "plain.xlsx").string();
    for (auto _ : state)
        reports::exports::export_excel(statements(), v, path, std::nullopt);
}
BENCHMARK(PlainWorkbook10k)->Unit(benchmark::kMillisecond)->MinTime(3);

void Csv10k(benchmark::State& state) {
    const std::string path = (bench::run_folder() / "plain.csv").string();
    for (auto _ : state)
        reports::exports::export_csv(statements(), path, std::nullopt);
}
BENCHMARK(Csv10k)->Unit(benchmark::kMillisecond)->MinTime(3);

// Fifty statements of 200 lines each, verified, every other one signed and verified.
void Certificate50(benchmark::State& state) {
    std::vector<Statement> fifty;
    std::vector<std::optional<VerificationResult>> v;
    for (int i = 0; i < 50; ++i) {
        // Takes a copy, so the changes below leave the shared list alone. With i % 10 each of the
        // ten statements is used five times, told apart by the file name.
        Statement s = statements()[static_cast<size_t>(i % kStatements)];
        s.file_name = "statement-" + std::to_string(i) + ".pdf";
        s.transactions.resize(200);
        // Odd numbers get an authenticity report, 25 of the 50; the others keep what the copy
        // brought.
        if (i % 2) {
            s.authenticity = AuthenticityReport{};
            s.authenticity->risk_band = "verified";
        }
        // Must come after the resize, so that the result is computed from the 200 lines kept, and
        // before the move below, which empties s.
        v.emplace_back(std::in_place, testing::clean_verification(s));
        fifty.push_back(std::move(s));
    }
    const std::string path = (bench::run_folder() / "certificate.pdf").string();
    for (auto _ : state)
        reports::certificate::build_integrity_certificates(fifty, v, path, "nl");
}
BENCHMARK(Certificate50)->Unit(benchmark::kMillisecond)->MinTime(3);

}  // namespace

// Initialize comes first because it reads the library's options, such as the filter, that the run
// then follows. Returning from main destroys the static run folder, which deletes the written
// reports.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
