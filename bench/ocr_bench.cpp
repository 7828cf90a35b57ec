// OCR seconds per page: the scanned-statement reader at its row resolution (300 dpi), with
// orientation detection and the two-column split, on a generated scan.
#include <benchmark/benchmark.h>

#include "fixture_run.h"
#include "services/ingestion/ocr/ocr_parser.h"
#include "services/pdf/pdf_document.h"

namespace {

void BM_OcrPerPage(benchmark::State& state) {
    const auto file = kestrova::bench::fixture_for_run("ocr_hybrid", "ocr_hybrid");
    const int pages = kestrova::pdf::Document::open(file).page_count();
    if (!kestrova::ingestion::ocr::ocr_available()) {
        state.SkipWithError("OCR is not available");
        return;
    }
    for (auto _ : state) {
        auto result = kestrova::ingestion::ocr::parse_scanned_pdf(file);
        benchmark::DoNotOptimize(result.segments.size());
    }
    // Seconds per page, from the mean time of one document.
    state.counters["s_per_page"] =
        benchmark::Counter(static_cast<double>(pages) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_OcrPerPage)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
