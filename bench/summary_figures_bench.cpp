// The header-figure finder on number-dense headers with no labels and no dates: 120 distinct
// amounts, and 300 (near the search bound). The finder logs its input on stdout, so run by hand
// with the table written elsewhere:
//   build/bin/summary_figures_bench --benchmark_out=/dev/stderr >/dev/null
#include <benchmark/benchmark.h>

#include <string>

#include "services/ingestion/harvesters/summary_figures.h"

using namespace kestrova::ingestion;

namespace {

std::string dense_header(int count) {
    std::string text = "Fee schedule";
    uint32_t state = 12345;
    for (int i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        // Distinct by construction: the index sets the thousands, the state the rest.
        const unsigned units = 1000u * static_cast<unsigned>(i + 1) + state % 1000u;
        const unsigned cents = (state >> 10) % 100u;
        text += " " + std::to_string(units) + "," + (cents < 10 ? "0" : "") + std::to_string(cents);
        if (i % 8 == 7) text += "\n";
    }
    return text;
}

void BM_DenseHeader(benchmark::State& state) {
    const std::string text = dense_header(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(discover_metadata(text));
}
BENCHMARK(BM_DenseHeader)->Arg(120)->Arg(300)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
