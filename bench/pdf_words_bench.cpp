// Word extraction of the PDF layer against MuPDF's own structured-text extraction of the
// same generated 20-page statement. Run: build/bin/pdf_words_bench
//
// MupdfStext: load each page and build MuPDF's structured text (what `mutool draw -F
// stext` computes, without writing it out), on a plain single-threaded context.
// LayerWords: the layer's words (tolerance 2) of each page, on its per-thread context.
// Interleaved: both in turn in every iteration, so that load from other processes falls on
// both alike; its "ratio" counter is layer time / MuPDF time.
// CachedChars/N: every page's characters of a freshly opened N-page statement, read page
// after page by chars() (serial:1) or at once on the layer's threads by read_all_chars()
// (serial:0), as a parse first reads them.
#include <benchmark/benchmark.h>
#include <mupdf/fitz.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "generated_statement.h"
#include "services/pdf/pdf_cache.h"
#include "services/pdf/pdf_document.h"
#include "services/pdf/pdf_types.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path statement_path() {
    return kestrova::bench::generated_statement();
}

class MupdfReader {
  public:
    MupdfReader() : ctx_(fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT)) {
        fz_register_document_handlers(ctx_);
        doc_ = fz_open_document(ctx_, statement_path().c_str());
        pages_ = fz_count_pages(ctx_, doc_);
    }
    ~MupdfReader() {
        fz_drop_document(ctx_, doc_);
        fz_drop_context(ctx_);
    }
    int pages() const { return pages_; }
    size_t extract() {
        size_t chars = 0;
        fz_stext_options opts{};
        for (int i = 0; i < pages_; ++i) {
            fz_page* page = fz_load_page(ctx_, doc_, i);
            fz_stext_page* text = fz_new_stext_page_from_page(ctx_, page, &opts);
            for (fz_stext_block* b = text->first_block; b != nullptr; b = b->next) {
                if (b->type != FZ_STEXT_BLOCK_TEXT) continue;
                for (fz_stext_line* l = b->u.t.first_line; l != nullptr; l = l->next) {
                    for (fz_stext_char* c = l->first_char; c != nullptr; c = c->next)
                        ++chars;
                }
            }
            fz_drop_stext_page(ctx_, text);
            fz_drop_page(ctx_, page);
        }
        return chars;
    }

  private:
    fz_context* ctx_;
    fz_document* doc_ = nullptr;
    int pages_ = 0;
};

size_t layer_words(const kestrova::pdf::Document& doc) {
    const kestrova::pdf::WordOptions options{2, 2, false};
    size_t words = 0;
    for (int i = 0; i < doc.page_count(); ++i)
        words += doc.page(i).words(options).size();
    return words;
}

void MupdfStext(benchmark::State& state) {
    MupdfReader reader;
    size_t n = 0;
    for (auto _ : state)
        n += reader.extract();
    benchmark::DoNotOptimize(n);
    state.counters["pages"] = reader.pages();
}

void LayerWords(benchmark::State& state) {
    const auto doc = kestrova::pdf::Document::open(statement_path());
    size_t n = 0;
    for (auto _ : state)
        n += layer_words(doc);
    benchmark::DoNotOptimize(n);
    state.counters["pages"] = doc.page_count();
}

void Interleaved(benchmark::State& state) {
    MupdfReader reader;
    const auto doc = kestrova::pdf::Document::open(statement_path());
    double mupdf = 0, layer = 0;
    size_t n = 0;
    bool layer_first = false;
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            const bool run_layer = (k == 0) == layer_first;
            const auto t0 = Clock::now();
            n += run_layer ? layer_words(doc) : reader.extract();
            const double s = std::chrono::duration<double>(Clock::now() - t0).count();
            (run_layer ? layer : mupdf) += s;
        }
        layer_first = !layer_first;
    }
    benchmark::DoNotOptimize(n);
    const double iterations = static_cast<double>(state.iterations());
    state.counters["mupdf_ms"] = mupdf / iterations * 1000;
    state.counters["layer_ms"] = layer / iterations * 1000;
    state.counters["ratio"] = mupdf > 0 ? layer / mupdf : 0;
}

void CachedChars(benchmark::State& state) {
    const fs::path path =
        state.range(0) == 100 ? kestrova::bench::generated_statement_100_pages() : statement_path();
    const bool serial = state.range(1) != 0;
    size_t n = 0;
    for (auto _ : state) {
        const auto doc = kestrova::pdf::open_cached(path);
        if (!serial) doc->read_all_chars();
        for (int i = 0; i < doc->page_count(); ++i)
            n += doc->chars(i).chars.size();
    }
    benchmark::DoNotOptimize(n);
}

// The minimum over repetitions is the least disturbed by other work on a shared machine.
double fastest(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

}  // namespace

BENCHMARK(MupdfStext)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(LayerWords)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(Interleaved)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", fastest);
BENCHMARK(CachedChars)
    ->ArgsProduct({{20, 100}, {1, 0}})
    ->ArgNames({"pages", "serial"})
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", fastest);

BENCHMARK_MAIN();
