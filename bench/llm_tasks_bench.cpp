// Answer tokens per second of the categorisation task on the tiny random-weight model, through
// the whole engine path (prompt building, chat template, decode, JSON grammar, parsing), and
// one completion through the engine's backend beside the same completion in plain llama.cpp
// (its default threads, the grammar as a sampler of the chain), with and without the grammar.
// cpu_per_wall is the process's CPU time over the wall time: threads that spin raise it.
// The tiny model is made next to this program by kestrova-tiny-model.
#include <benchmark/benchmark.h>
#include <llama.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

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

double process_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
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
    const double cpu0 = process_cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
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
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.counters["cpu_per_wall"] = benchmark::Counter((process_cpu_seconds() - cpu0) / seconds);
}
BENCHMARK(BM_CategoriseTransaction)
    ->ArgName("forced_answer")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The completion both sides run: one chat, and an answer the grammar forces token by token (the
// random model's own choice is turned down at nearly every step).
const char* const kSystem = "You are a bank statement analyst. Answer with one JSON object.";
const char* const kUser = "Description: \"BEA ALBERT HEIJN 1234 AMSTERDAM\"\nAmount: -23.45";
std::string forced_grammar() {
    return std::string("root ::= ") +
           Json(R"({"category": "Shopping", "subcategory": "Groceries", "confidence": 0.82, )"
                R"("reasoning": "Albert Heijn is a Dutch supermarket chain."})")
               .dump();
}
// Answer tokens without a grammar: the random model never ends on its own.
constexpr int kFreeTokens = 48;
constexpr int kMaxAnswerTokens = 96;

struct RawRun {
    int tokens = 0;
};

// Plain llama.cpp: default context threads, the grammar (when asked) in the sampler chain and
// so applied to the whole vocabulary at every step.
RawRun raw_completion(llama_model* model, bool grammar, int threads) {
    llama_context_params cparams = llama_context_default_params();
    cparams.n_ctx = 4096;
    if (threads > 0) cparams.n_threads = cparams.n_threads_batch = threads;
    cparams.no_perf = true;
    llama_context* ctx = llama_init_from_model(model, cparams);
    if (ctx == nullptr) throw std::runtime_error("no context");
    const llama_vocab* vocab = llama_model_get_vocab(model);
    const llama_chat_message messages[] = {{"system", kSystem}, {"user", kUser}};
    std::string prompt(8192, '\0');
    const int32_t n = llama_chat_apply_template("chatml", messages, 2, true, prompt.data(),
                                                static_cast<int32_t>(prompt.size()));
    prompt.resize(static_cast<size_t>(n));
    std::vector<llama_token> tokens(prompt.size() + 8);
    const int32_t count =
        llama_tokenize(vocab, prompt.data(), static_cast<int32_t>(prompt.size()), tokens.data(),
                       static_cast<int32_t>(tokens.size()), true, true);
    tokens.resize(static_cast<size_t>(count));
    llama_sampler* chain = llama_sampler_chain_init(llama_sampler_chain_default_params());
    const std::string rules = forced_grammar();
    if (grammar)
        llama_sampler_chain_add(chain, llama_sampler_init_grammar(vocab, rules.c_str(), "root"));
    llama_sampler_chain_add(chain, llama_sampler_init_greedy());
    RawRun run;
    if (llama_decode(ctx, llama_batch_get_one(tokens.data(), count)) != 0)
        throw std::runtime_error("prompt decode failed");
    for (int i = 0; i < (grammar ? kMaxAnswerTokens : kFreeTokens); ++i) {
        llama_token token = llama_sampler_sample(chain, ctx, -1);
        if (grammar && llama_vocab_is_eog(vocab, token)) break;
        ++run.tokens;
        if (llama_decode(ctx, llama_batch_get_one(&token, 1)) != 0)
            throw std::runtime_error("decode failed");
    }
    llama_sampler_free(chain);
    llama_free(ctx);
    return run;
}

void set_counters(benchmark::State& state, int64_t tokens, double seconds, double cpu) {
    state.counters["answer_tokens"] =
        benchmark::Counter(static_cast<double>(tokens) / static_cast<double>(state.iterations()));
    state.counters["answer_tokens_per_s"] =
        benchmark::Counter(static_cast<double>(tokens) / seconds);
    state.counters["cpu_per_wall"] = benchmark::Counter(cpu / seconds);
}

// state.range(0): 0 = plain llama.cpp, 1 = the engine's backend; state.range(1): the grammar;
// state.range(2), plain llama.cpp only: 0 = its default threads, 1 = as many as the engine
// would take now.
void BM_Completion(benchmark::State& state) {
    const bool engine = state.range(0) == 1;
    const bool grammar = state.range(1) == 1;
    const int threads = state.range(2) == 1 ? llm::free_inference_threads(llm::usable_cores(),
                                                                          llm::running_elsewhere())
                                            : 0;
    state.counters["threads"] = threads;
    if (engine && !grammar) {
        state.SkipWithError("the engine's answers always follow a grammar");
        return;
    }
    llama_model_params mparams = llama_model_default_params();
    llama_model* model =
        engine ? nullptr : llama_model_load_from_file(tiny_model().c_str(), mparams);
    llm::LlamaBackend::Options options;
    options.n_ctx = 4096;
    options.grammar_override = [](const llm::ChatRequest&) { return forced_grammar(); };
    llm::LlamaBackend backend(options);
    if (engine) backend.load(tiny_model().string());
    llm::ChatRequest request;
    request.system = kSystem;
    request.user = kUser;
    request.max_tokens = kMaxAnswerTokens;
    int64_t tokens = 0;
    const double cpu0 = process_cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (engine) {
            benchmark::DoNotOptimize(backend.complete(request));
            tokens += backend.last_token_count();
        } else {
            tokens += raw_completion(model, grammar, threads).tokens;
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    set_counters(state, tokens, seconds, process_cpu_seconds() - cpu0);
    if (model != nullptr) llama_model_free(model);
}
BENCHMARK(BM_Completion)
    ->ArgNames({"engine", "grammar", "engine_threads"})
    ->Args({0, 0, 0})
    ->Args({0, 1, 0})
    ->Args({0, 0, 1})
    ->Args({0, 1, 1})
    ->Args({1, 1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
