// The forensic report of a 10,000-transaction case: the workbook and the PDF, each written to
// disk through the output rules. Run: build/bin/forensic_report_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "../service/tests/report_fixtures.h"
#include "services/reports/forensic/forensic_report.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrova;

constexpr int kStatements = 10;
constexpr int kPerStatement = 1000;

// Ten monthly statements of 1,000 lines, with counterparties, categories and tiers.
reports::forensic::ForensicReportInput input(const std::string& path) {
    static const std::vector<Statement> all = [] {
        const char* categories[] = {"Groceries", "Shopping",    "Cash Withdrawal",
                                    "Crypto",    "Investments", ""};
        std::vector<Statement> out;
        for (int s = 0; s < kStatements; ++s) {
            const std::string month = (s + 1 < 10 ? "0" : "") + std::to_string(s + 1);
            Statement st = testing::statement(
                "stmt" + month + ".pdf", "ING", ("2024-" + month + "-01").c_str(),
                ("2024-" + month + "-28").c_str(), "1000.00", "1000.00");
            for (int i = 0; i < kPerStatement; ++i) {
                const std::string day = std::to_string(1 + i % 28);
                const std::string date = "2024-" + month + "-" + (day.size() < 2 ? "0" + day : day);
                const std::string amount =
                    (i % 3 ? "-" : "") + std::to_string(10 + i % 990) + ".25";
                Transaction t =
                    testing::txn("t" + std::to_string(s) + "_" + std::to_string(i), date.c_str(),
                                 amount.c_str(), "1000.00", "Payment " + std::to_string(i % 300));
                t.counterparty_name = "Counterparty " + std::to_string(i % 300);
                t.category = categories[i % 6];
                if (i % 97 == 0) t.forensic_tier = i % 2 ? "critical" : "suspicious";
                testing::add(st, t);
            }
            out.push_back(st);
        }
        return out;
    }();
    reports::forensic::ForensicReportInput in;
    in.statements = all;
    for (const auto& s : all)
        in.verifications.push_back(testing::clean_verification(s));
    in.output_path = path;
    return in;
}

fs::path out_dir() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("kestrova-bench-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

void ForensicWorkbook10k(benchmark::State& state) {
    const auto in = input((out_dir() / "forensic.xlsx").string());
    for (auto _ : state)
        reports::forensic::build_forensic_report(in);
}
BENCHMARK(ForensicWorkbook10k)->Unit(benchmark::kMillisecond);

void ForensicPdf10k(benchmark::State& state) {
    const auto in = input((out_dir() / "forensic.pdf").string());
    for (auto _ : state)
        reports::forensic::build_forensic_report_pdf(in);
    state.counters["bytes"] = static_cast<double>(fs::file_size(out_dir() / "forensic.pdf"));
}
BENCHMARK(ForensicPdf10k)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(out_dir());
    return 0;
}
