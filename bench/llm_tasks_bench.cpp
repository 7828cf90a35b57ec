// Answer tokens per second of the categorisation task on the tiny random-weight model, through
// the whole engine path (prompt building, chat template, decode, JSON grammar, parsing).
// The tiny model is made next to this program by kestrova-tiny-model.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "services/llm/llama_backend.h"
#include "services/llm/local_llm.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace kestrova;

fs::path tiny_model() {
    static const fs::path path = [] {
        const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
        std::string dir = (fs::temp_directory_path() / "kestrova-bench-XXXXXX").string();
        if (mkdtemp(dir.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        const fs::path out = fs::path(dir) / "tiny-qwen2.gguf";
        const std::string tool = (bin / "kestrova-tiny-model").string();
        std::string out_arg = out.string();
        char* argv[] = {const_cast<char*>(tool.c_str()), out_arg.data(), nullptr};
        pid_t pid = 0;
        int status = 0;
        if (posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv, environ) != 0 ||
            waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            throw std::runtime_error("cannot make the tiny model with " + tool);
        }
        static struct Cleanup {
            fs::path dir;
            ~Cleanup() {
                std::error_code ec;
                fs::remove_all(dir, ec);
            }
        } cleanup{dir};
        return out;
    }();
    return path;
}

// state.range(0): 0 = the service's JSON-object grammar (the random model closes the object
// almost at once, so this mostly measures the prompt); 1 = a grammar forcing a realistic
// 40-token answer, where the grammar turns down the model's own choice at every step (the
// slowest sampling path).
void BM_CategoriseTransaction(benchmark::State& state) {
    llm::LlamaBackend::Options backend_options;  // the service's context size
    if (state.range(0) == 1) {
        backend_options.grammar_override = [](const llm::ChatRequest&) {
            return std::string("root ::= ") +
                   Json(R"({"category": "Shopping", "subcategory": "Groceries", )"
                        R"("confidence": 0.82, "reasoning": "Albert Heijn is a Dutch )"
                        R"(supermarket chain."})")
                       .dump();
        };
    }
    auto backend = std::make_unique<llm::LlamaBackend>(backend_options);
    llm::LlamaBackend* raw = backend.get();
    llm::LocalLLMOptions options;
    options.active_model_path = [] { return tiny_model(); };
    options.taxonomy = [] {
        return Json::parse(R"({"categories": [
            {"key": "Shopping", "subcategories": [{"key": "Retail"}, {"key": "Groceries"}]},
            {"key": "Transport", "subcategories": [{"key": "Fuel"}, {"key": "Public Transport"}]},
            {"key": "Transfer", "subcategories": [{"key": "Person"}]}]})");
    };
    llm::LocalLLM engine(std::move(backend), options);
    if (!engine.reload()) {
        state.SkipWithError("tiny model did not load");
        return;
    }
    const Decimal amount = Decimal::from_string("-23.45");
    int64_t answer_tokens = 0, prompt_tokens = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine.categorise_transaction("BEA ALBERT HEIJN 1234 AMSTERDAM",
                                                               amount, "albert heijn"));
        answer_tokens += raw->last_token_count();
        prompt_tokens += raw->last_prompt_token_count();
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["tokens_per_s"] = benchmark::Counter(
        static_cast<double>(answer_tokens + prompt_tokens), benchmark::Counter::kIsRate);
    state.counters["answer_tokens_per_s"] =
        benchmark::Counter(static_cast<double>(answer_tokens), benchmark::Counter::kIsRate);
    state.counters["prompt_tokens"] = benchmark::Counter(static_cast<double>(prompt_tokens) / n);
    state.counters["answer_tokens"] = benchmark::Counter(static_cast<double>(answer_tokens) / n);
}
BENCHMARK(BM_CategoriseTransaction)
    ->ArgName("forced_answer")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
