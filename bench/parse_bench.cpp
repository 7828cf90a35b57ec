// POST /parse of a generated 20-page statement (about 670 transactions) against the PDF
// layer's bare word extraction of the same file. Run: build/bin/parse_bench 2>/dev/null
//
// ParseRoute: the whole route in process (validation, password check, authenticity gate,
// cascade, verification, the reply's JSON), as the service answers it.
// BareWords: open the file and build every page's words.
// ColumnEngine: the column-first engine alone, called as the cascade's first strategy calls
// it, to show its share of the route.
// Interleaved: both in turn in every iteration, so load from other processes falls on both
// alike; its "ratio" counter is parse time / word time. Interleaved/100 does the same for a
// 100-page statement: with cost linear in pages its ratio stays that of the 20-page one.
// The *_cpu_ms counters and "cpu_ratio" take the process's processor time instead of the
// clock (the route runs on the service's executor thread while this one waits), which a
// machine busy with other work disturbs less.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "core/http_app.h"
#include "core/json.h"
#include "core/paths.h"
#include "generated_statement.h"
#include "routers/routes.h"
#include "services/forensics/signatures/pdf_signatures.h"
#include "services/ingestion/cascade/extraction_cascade.h"
#include "services/ingestion/ocr/bank_profiles.h"
#include "services/llm/llama_backend.h"
#include "services/llm/local_llm.h"
#include "services/llm/model_downloader.h"
#include "services/pdf/pdf_document.h"
#include "services/settings/settings_store.h"
#include "services/support/support_samples.h"
#include "services/workspace/workspace_db.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The statement of a benchmark: state.range(0) pages (20 unless given).
fs::path statement_path(int pages = 20) {
    return pages == 100 ? kestrova::bench::generated_statement_100_pages()
                        : kestrova::bench::generated_statement();
}

// The settings store the service builds once.
kestrova::settings::SettingsStore& bench_settings() {
    static auto* s = new kestrova::settings::SettingsStore();
    return *s;
}

// The model engine the service builds (it finds no model here, as in the service without one).
kestrova::llm::LocalLLM& model_engine() {
    static auto* e = new kestrova::llm::LocalLLM(
        std::make_unique<kestrova::llm::LlamaBackend>(),
        kestrova::llm::LocalLLMOptions::service_defaults(bench_settings()));
    return *e;
}

kestrova::App& app() {
    static kestrova::App* a = [] {
        auto* made = new kestrova::App();
        auto* downloader = new kestrova::llm::ModelDownloader({});
        auto* user_workspace = new kestrova::workspace::Workspace();
        auto* ctx = new kestrova::ServiceContext{
            made->loop(),
            model_engine(),
            *downloader,
            *new kestrova::ingestion::ocr::BankProfiles(
                kestrova::ingestion::ocr::BankProfiles::shipped_folder()),
            *user_workspace,
            bench_settings(),
            *new kestrova::support::SupportOptions(
                kestrova::support::SupportOptions::service_defaults()),
            *new kestrova::forensics::TrustRoots(kestrova::shipped_data_dir() / "trust"),
            {}};
        kestrova::register_all_routes(*made, *ctx);
        return made;
    }();
    return *a;
}

// The reply's transaction count, read outside the timed part; -1 when the route refused the
// file.
int transactions_of(const std::string& reply_body) {
    const auto reply = kestrova::parse_json(reply_body);
    if (!reply || !(*reply)["statement"].is_object()) return -1;
    return static_cast<int>((*reply)["statement"]["transactions"].size());
}

// One request as the server hands it to the application; the reply's body.
std::string parse_once(int pages = 20) {
    const kestrova::Json body = {{"file_path", statement_path(pages).string()}};
    return app()
        .handle("POST", "/parse",
                {{"Host", "127.0.0.1:" + std::to_string(app().port())},
                 {"Content-Type", "application/json"}},
                body.dump())
        .body;
}

size_t bare_words(int pages = 20) {
    const auto doc = kestrova::pdf::Document::open(statement_path(pages));
    size_t words = 0;
    for (int i = 0; i < doc.page_count(); ++i)
        words += doc.page(i).words().size();
    return words;
}

// A refusal still costs the whole cascade; the counter shows which was timed.
void report(benchmark::State& state, int transactions) {
    state.counters["transactions"] = transactions;
}

void ParseRoute(benchmark::State& state) {
    std::string reply;
    for (auto _ : state)
        reply = parse_once();
    report(state, transactions_of(reply));
}

void BareWords(benchmark::State& state) {
    size_t n = 0;
    for (auto _ : state)
        n += bare_words();
    benchmark::DoNotOptimize(n);
}

void ColumnEngine(benchmark::State& state) {
    const kestrova::ingestion::ColumnEngine engine =
        kestrova::ingestion::default_engines(model_engine()).column_engine;
    kestrova::InteractiveMappingRequest req;
    req.file_path = statement_path().string();
    req.opening_balance = "1000.00";
    req.closing_balance = "30051.78";
    req.date_format = "DD/MM";
    size_t n = 0;
    for (auto _ : state)
        n = engine(req).rows.size();
    state.counters["transactions"] = static_cast<double>(n);
}

// Seconds of processor time the whole process has used.
double process_cpu_seconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void Interleaved(benchmark::State& state) {
    const int pages = static_cast<int>(state.range(0));
    double parse = 0, words = 0, parse_cpu = 0, words_cpu = 0;
    std::string reply;
    size_t w = 0;
    bool parse_first = false;
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            const bool run_parse = (k == 0) == parse_first;
            const auto t0 = Clock::now();
            const double c0 = process_cpu_seconds();
            if (run_parse)
                reply = parse_once(pages);
            else
                w += bare_words(pages);
            const double c = process_cpu_seconds() - c0;
            const double s = std::chrono::duration<double>(Clock::now() - t0).count();
            (run_parse ? parse : words) += s;
            (run_parse ? parse_cpu : words_cpu) += c;
        }
        parse_first = !parse_first;
    }
    benchmark::DoNotOptimize(w);
    const double iterations = static_cast<double>(state.iterations());
    state.counters["parse_ms"] = parse / iterations * 1000;
    state.counters["words_ms"] = words / iterations * 1000;
    state.counters["ratio"] = words > 0 ? parse / words : 0;
    state.counters["parse_cpu_ms"] = parse_cpu / iterations * 1000;
    state.counters["words_cpu_ms"] = words_cpu / iterations * 1000;
    state.counters["cpu_ratio"] = words_cpu > 0 ? parse_cpu / words_cpu : 0;
    state.counters["parse_ms_per_page"] = parse / iterations * 1000 / pages;
    report(state, transactions_of(reply));
}

}  // namespace

BENCHMARK(ParseRoute)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BareWords)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(ColumnEngine)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(Interleaved)
    ->Arg(20)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
