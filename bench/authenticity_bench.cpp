// The authenticity report of a generated 25-page statement, and the verification of a signed
// copy, each against the PDF layer's bare word extraction of the same file.
// Run: build/bin/authenticity_bench 2>/dev/null
//
// BareWords: open the file and build every page's words.
// Analysis: the whole report of the unsigned statement (every check), read by itself.
// AnalysisInParse: the same report given the pages the parse has already read, as /parse
// calls it: what the report adds to the parse.
// SignedVerify: the signature check of the signed copy alone; SignedAnalysis: its whole
// report (a trusted signature ends it).
// Interleaved*: the two in turn in every iteration, so load from other processes falls on
// both alike; "ratio" is report time / word time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <string>

#include "services/forensics/authenticity.h"
#include "services/forensics/signatures/pdf_signatures.h"
#include "services/pdf/pdf_cache.h"
#include "services/pdf/pdf_document.h"
#include "support/signed_pdf.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Files {
    fs::path dir =
        fs::temp_directory_path() / ("kestrova-bench-auth-" + std::to_string(::getpid()));
    fs::path statement, signed_statement;
    kestrova::forensics::TrustStore trust;  // the signing root alone

    Files() {
        fs::create_directories(dir);
        const fs::path layout = dir / "layout.json";
        std::ofstream(layout) << R"({"name": "statement_25_pages", "base": "long_two_lane_nl",
          "statement": {"generate": {"count": 840, "seed": 7, "start": "2024-01-01"}}})";
        const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
        const std::string cmd = (bin / "statement-fixtures").string() + " --layout " +
                                layout.string() + " --out " + dir.string();
        if (std::system(cmd.c_str()) != 0) {
            std::cerr << "cannot generate the statement with " << cmd << "\n";
            std::exit(1);
        }
        statement = dir / "statement_25_pages.pdf";
        std::ifstream in(statement, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        const auto& pki = kestrova::testing::TestPki::get();
        signed_statement = dir / "signed_25_pages.pdf";
        std::ofstream(signed_statement, std::ios::binary)
            << kestrova::testing::sign_pdf(bytes, kestrova::testing::rsa_signing(pki));
        trust = kestrova::forensics::TrustStore::from_pem({kestrova::testing::to_pem(pki.root)});
    }
    ~Files() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

const Files& files() {
    static const Files f;
    return f;
}

size_t bare_words(const fs::path& path) {
    const auto doc = kestrova::pdf::Document::open(path);
    size_t words = 0;
    for (int i = 0; i < doc.page_count(); ++i)
        words += doc.page(i).words().size();
    return words;
}

void check(const kestrova::AuthenticityReport& r, const char* band) {
    if (r.risk_band != band) {
        std::cerr << "unexpected band " << r.risk_band << " (wanted " << band << ")\n";
        std::exit(1);
    }
}

void BareWords(benchmark::State& state) {
    size_t n = 0;
    for (auto _ : state)
        n += bare_words(files().statement);
    benchmark::DoNotOptimize(n);
}

void Analysis(benchmark::State& state) {
    for (auto _ : state)
        check(kestrova::forensics::analyze_authenticity(files().statement, std::nullopt,
                                                        files().trust),
              "clean");
}

void AnalysisInParse(benchmark::State& state) {
    // The document as the parse holds it once it has read the statement.
    const auto doc = kestrova::pdf::open_cached(files().statement);
    for (int i = 0; i < doc->page_count(); ++i) {
        doc->plain_text(i);
        doc->chars(i);
    }
    for (auto _ : state)
        check(kestrova::forensics::analyze_authenticity(files().statement, std::nullopt,
                                                        files().trust, doc.get()),
              "clean");
}

void SignedVerify(benchmark::State& state) {
    for (auto _ : state) {
        if (kestrova::forensics::verify_pdf_file_signatures(files().signed_statement, files().trust)
                .status != "verified")
            std::exit(1);
    }
}

void SignedAnalysis(benchmark::State& state) {
    for (auto _ : state)
        check(kestrova::forensics::analyze_authenticity(files().signed_statement, std::nullopt,
                                                        files().trust),
              "verified");
}

void interleave(benchmark::State& state, const std::function<void()>& report) {
    double report_s = 0, words_s = 0;
    size_t w = 0;
    bool report_first = false;
    for (auto _ : state) {
        for (int k = 0; k < 2; ++k) {
            const bool run_report = (k == 0) == report_first;
            const auto t0 = Clock::now();
            if (run_report)
                report();
            else
                w += bare_words(files().statement);
            const double s = std::chrono::duration<double>(Clock::now() - t0).count();
            (run_report ? report_s : words_s) += s;
        }
        report_first = !report_first;
    }
    benchmark::DoNotOptimize(w);
    const double n = static_cast<double>(state.iterations());
    state.counters["report_ms"] = report_s / n * 1000;
    state.counters["words_ms"] = words_s / n * 1000;
    state.counters["ratio"] = words_s > 0 ? report_s / words_s : 0;
}

void InterleavedAnalysis(benchmark::State& state) {
    interleave(state, [] {
        check(kestrova::forensics::analyze_authenticity(files().statement, std::nullopt,
                                                        files().trust),
              "clean");
    });
}

void InterleavedSigned(benchmark::State& state) {
    interleave(state, [] {
        check(kestrova::forensics::analyze_authenticity(files().signed_statement, std::nullopt,
                                                        files().trust),
              "verified");
    });
}

}  // namespace

BENCHMARK(BareWords)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(Analysis)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(AnalysisInParse)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(SignedVerify)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(SignedAnalysis)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(InterleavedAnalysis)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(InterleavedSigned)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
