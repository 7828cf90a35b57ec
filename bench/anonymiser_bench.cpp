// The support sample's anonymised copy of a generated 10-page statement (a holder with an
// address and an IBAN, 335 rows): every replaced word white-filled and redrawn, the copy written
// and its leak scan over the whole file. Run: build/bin/anonymiser_bench 2>/dev/null
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "services/forensics/anonymiser.h"
#include "services/pdf/pdf_document.h"

namespace {

namespace fs = std::filesystem;

// Times anonymise_pdf() on one statement that statement() generates on first use, by running the
// statement-fixtures program from the benchmark's own folder on this layout. The file is reused by
// every iteration and its folder is removed when the static Statement is destroyed at exit. With
// 34 rows a page, 335 rows fill nine pages and put 29 on the tenth.
constexpr const char* kLayout = R"({
  "name": "ten_page_nl", "base": "two_lane_nl", "rows_per_page": 34,
  "statement": {"account_holder": "Ruben Falk Keizersgracht 123 Amsterdam",
                "iban": "NL91ABNA0417164300", "transactions": null,
                "period_start": "2024-01-01", "period_end": "2024-12-31",
                "generate": {"count": 335, "seed": 11, "start": "2024-01-01"}}
})";

struct Statement {
    fs::path dir =
        fs::temp_directory_path() / ("kestrova-anon-bench-" + std::to_string(::getpid()));
    // Initialised from dir, so it must stay declared after it; the file name must match "name" in
    // the layout.
    fs::path pdf = dir / "ten_page_nl.pdf";
    Statement() {
        const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
        fs::create_directories(dir);
        // The temporary stream closes at the end of this statement, so the layout is complete on
        // disk before the generator reads it.
        std::ofstream(dir / "ten_page_nl.layout.json") << kLayout;
        const std::string cmd = (bin / "statement-fixtures").string() + " --layout " +
                                (dir / "ten_page_nl.layout.json").string() + " --out " +
                                dir.string() + " > /dev/null";
        if (std::system(cmd.c_str()) != 0) {
            std::cerr << "cannot generate the statement with " << cmd << "\n";
            std::exit(1);
        }
    }
    ~Statement() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

const Statement& statement() {
    static const Statement s;
    return s;
}

void TenPageStatement(benchmark::State& state) {
    const fs::path& pdf = statement().pdf;
    size_t bytes = 0;
    for (auto _ : state) {
        auto copy = kestrova::forensics::anonymise_pdf(pdf, std::nullopt);
        // An empty result means no copy was made, so the run is marked failed and left before its
        // counters are set.
        if (!copy) {
            state.SkipWithError("the statement was refused");
            return;
        }
        bytes = copy->size();
        benchmark::DoNotOptimize(copy);
    }
    state.counters["pages"] = static_cast<double>(kestrova::pdf::Document::open(pdf).page_count());
    state.counters["copy_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(TenPageStatement)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
