#include "services/llm/llama_backend.h"

#include <ggml-cpu.h>
#include <llama.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kestrova::llm {

const char* const kJsonObjectGrammar = R"gbnf(root ::= object
value ::= object | array | string | number | ("true" | "false" | "null") ws
object ::= "{" ws ( string ":" ws value ( "," ws string ":" ws value )* )? "}" ws
array ::= "[" ws ( value ( "," ws value )* )? "]" ws
string ::= "\"" ( [^"\\\x7F\x00-\x1F] | "\\" ( ["\\/bfnrt] | "u" [0-9a-fA-F]{4} ) )* "\"" ws
number ::= "-"? ( "0" | [1-9] [0-9]{0,15} ) ( "." [0-9]+ )? ( [eE] [-+]? [0-9]{1,4} )? ws
ws ::= | " " | "\n" [ \t]{0,20}
)gbnf";

namespace {

// The last error line llama.cpp logged on this thread: a failed load says why only there.
thread_local std::string t_last_error;
thread_local bool t_last_was_error = false;

void quiet_log(ggml_log_level level, const char* text, void* /*user_data*/) {
    if (text == nullptr) return;
    if (level == GGML_LOG_LEVEL_ERROR) {
        t_last_error = text;
        t_last_was_error = true;
    } else if (level == GGML_LOG_LEVEL_CONT && t_last_was_error) {
        t_last_error += text;
    } else {
        t_last_was_error = false;
    }
}

std::string trimmed(std::string s) {
    const auto not_space = [](unsigned char c) { return c != ' ' && c != '\n' && c != '\r'; };
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), not_space));
    s.erase(std::find_if(s.rbegin(), s.rend(), not_space).base(), s.end());
    return s;
}

void init_backend() {
    static std::once_flag once;
    std::call_once(once, [] {
        silence_llama_log();
        llama_backend_init();
    });
}

// A small model gains nothing from more threads, and every extra one waits at each step's
// barriers.
constexpr int kMaxInferenceThreads = 8;
// Candidates tested against the answer grammar first when it refuses the model's own choice.
constexpr size_t kFirstWindow = 256;
// Cores left to the service's other work while the model runs.
constexpr int kServiceCores = 1;

// Candidates the temperature chain keeps (its top-k); only these can ever be chosen.
constexpr int kSamplingTopK = 40;
// Of those, the likeliest that together hold this share of the probability (top-p), and none
// below this fraction of the likeliest one's (min-p): the usual settings for short, factual
// answers.
constexpr float kSamplingTopP = 0.95f;
constexpr float kSamplingMinP = 0.05f;
// Room for the chat template's own markup around the two messages, at the first attempt.
constexpr size_t kTemplateSlack = 256;
// Bytes of the longest text piece one token stands for.
constexpr size_t kMaxPieceBytes = 256;

std::string read_line(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Whole CPUs the control group's quota allows ("max" or unreadable: no limit).
int cgroup_cpu_limit() {
    const std::string line = read_line("/sys/fs/cgroup/cpu.max");
    const auto space = line.find(' ');
    if (line.empty() || line.starts_with("max") || space == std::string::npos) return 0;
    try {
        const double quota = std::stod(line.substr(0, space));
        const double period = std::stod(line.substr(space + 1));
        if (quota <= 0 || period <= 0) return 0;
        return std::max(1, static_cast<int>(std::ceil(quota / period)));
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace

int usable_cores() {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) != 0) return 1;
    // One thread per physical core among the CPUs this process may run on: a second hardware
    // thread of a core adds no arithmetic.
    std::set<std::pair<std::string, std::string>> cores;
    int cpus = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &mask)) continue;
        ++cpus;
        const std::string topology =
            "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/topology/";
        const std::string core = read_line(topology + "core_id");
        if (core.empty()) continue;
        cores.emplace(read_line(topology + "physical_package_id"), core);
    }
    int usable = cores.empty() ? cpus : static_cast<int>(cores.size());
    if (const int limit = cgroup_cpu_limit(); limit > 0) usable = std::min(usable, limit);
    return std::max(1, usable);
}

int running_elsewhere() {
    // The fourth field of the load line: scheduling entities runnable now, the reader included.
    std::istringstream line(read_line("/proc/loadavg"));
    std::string one, five, fifteen, running;
    line >> one >> five >> fifteen >> running;
    const auto slash = running.find('/');
    if (slash == std::string::npos) return 0;
    try {
        return std::max(0, std::stoi(running.substr(0, slash)) - 1);
    } catch (const std::exception&) {
        return 0;
    }
}

int free_inference_threads(int usable, int running) {
    // One core stays with the rest of the service (requests, parsing) while a model runs. The
    // threads meet at a barrier after every operation of a step, so one that has to wait for a
    // core holds up all the others: a busy machine gets fewer of them.
    return std::clamp(usable - kServiceCores - running, 1, kMaxInferenceThreads);
}

namespace {

struct SamplerDeleter {
    void operator()(llama_sampler* s) const { llama_sampler_free(s); }
};
using SamplerPtr = std::unique_ptr<llama_sampler, SamplerDeleter>;

// The prompt in the model's chat template; ChatML when it has none or one llama.cpp cannot
// apply.
std::string chat_prompt(llama_model* model, const ChatRequest& request) {
    const llama_chat_message messages[] = {{"system", request.system.c_str()},
                                           {"user", request.user.c_str()}};
    const auto apply = [&](const char* tmpl, std::string& out) {
        out.resize(2 * (request.system.size() + request.user.size()) + kTemplateSlack);
        int32_t n = llama_chat_apply_template(tmpl, messages, 2, true, out.data(),
                                              static_cast<int32_t>(out.size()));
        if (n > static_cast<int32_t>(out.size())) {
            out.resize(static_cast<size_t>(n));
            n = llama_chat_apply_template(tmpl, messages, 2, true, out.data(),
                                          static_cast<int32_t>(out.size()));
        }
        if (n < 0) return false;
        out.resize(static_cast<size_t>(n));
        return true;
    };
    std::string prompt;
    const char* tmpl = llama_model_chat_template(model, nullptr);
    if (tmpl == nullptr || !apply(tmpl, prompt)) {
        if (!apply("chatml", prompt)) throw LlmError("cannot apply the chat template");
    }
    return prompt;
}

std::vector<llama_token> tokenise(const llama_vocab* vocab, const std::string& prompt) {
    const auto prompt_len = static_cast<int32_t>(prompt.size());
    const int32_t n_tokens =
        -llama_tokenize(vocab, prompt.data(), prompt_len, nullptr, 0, true, true);
    if (n_tokens <= 0) throw LlmError("cannot tokenise the prompt");
    std::vector<llama_token> tokens(static_cast<size_t>(n_tokens));
    if (llama_tokenize(vocab, prompt.data(), prompt_len, tokens.data(), n_tokens, true, true) < 0) {
        throw LlmError("cannot tokenise the prompt");
    }
    return tokens;
}

// Greedy at temperature 0, else top-k, top-p, min-p and temperature before a seeded draw.
SamplerPtr sampler_chain(float temperature, uint32_t seed) {
    SamplerPtr chain(llama_sampler_chain_init(llama_sampler_chain_default_params()));
    if (temperature <= 0.0f) {
        llama_sampler_chain_add(chain.get(), llama_sampler_init_greedy());
        return chain;
    }
    llama_sampler_chain_add(chain.get(), llama_sampler_init_top_k(kSamplingTopK));
    llama_sampler_chain_add(chain.get(), llama_sampler_init_top_p(kSamplingTopP, 1));
    llama_sampler_chain_add(chain.get(), llama_sampler_init_min_p(kSamplingMinP, 1));
    llama_sampler_chain_add(chain.get(), llama_sampler_init_temp(temperature));
    llama_sampler_chain_add(chain.get(), llama_sampler_init_dist(seed));
    return chain;
}

// Picks each answer token with the sampler chain, within the answer grammar.
class AnswerSampler {
  public:
    AnswerSampler(llama_context* ctx, const llama_vocab* vocab, const std::string& grammar,
                  float temperature, uint32_t seed)
        : ctx_(ctx),
          grammar_(llama_sampler_init_grammar(vocab, grammar.c_str(), "root")),
          n_vocab_(llama_vocab_n_tokens(vocab)),
          wanted_(temperature <= 0.0f ? 1 : kSamplingTopK) {
        if (!grammar_) throw LlmError("invalid answer grammar");
        chain_ = sampler_chain(temperature, seed);
        candidates_.resize(static_cast<size_t>(n_vocab_));
    }

    // Checking the grammar against the whole vocabulary costs far more than a decode step, so
    // first take the unconstrained choice and test only that token.
    llama_token next() {
        llama_token_data_array cur = fill_candidates();
        llama_sampler_apply(chain_.get(), &cur);
        if (cur.selected < 0) throw LlmError("sampling failed");
        const llama_token choice = cur.data[cur.selected].id;
        llama_token_data single{choice, 1.0f, 0.0f};
        llama_token_data_array one{&single, 1, -1, false};
        llama_sampler_apply(grammar_.get(), &one);
        const llama_token token = std::isinf(single.logit) ? constrained_choice() : choice;
        llama_sampler_accept(grammar_.get(), token);
        llama_sampler_accept(chain_.get(), token);
        return token;
    }

  private:
    llama_token_data_array fill_candidates() {
        const float* logits = llama_get_logits_ith(ctx_, -1);
        for (int32_t t = 0; t < n_vocab_; ++t)
            candidates_[static_cast<size_t>(t)] = {t, logits[t], 0.0f};
        return llama_token_data_array{candidates_.data(), candidates_.size(), -1, false};
    }

    // When the grammar refuses the chain's choice, the candidates are tested best first, in
    // two windows, until as many are allowed as the chain can choose from (one for greedy,
    // its top-k otherwise): the chain then sees the very tokens it would keep from the whole
    // constrained vocabulary.
    llama_token constrained_choice() {
        fill_candidates();
        allowed_.clear();
        size_t tested = 0;
        while (allowed_.size() < wanted_ && tested < candidates_.size())
            tested = test_window(tested);
        if (allowed_.empty()) throw LlmError("the answer grammar allows no next token");
        llama_token_data_array cur{allowed_.data(), allowed_.size(), -1, false};
        llama_sampler_apply(chain_.get(), &cur);
        if (cur.selected < 0) throw LlmError("sampling failed");
        return cur.data[cur.selected].id;
    }

    // Tests the next window of candidates from `tested` against the grammar; gives its end.
    size_t test_window(size_t tested) {
        const auto by_logit = [](const llama_token_data& a, const llama_token_data& b) {
            return a.logit > b.logit;
        };
        // The best few, then all the rest: a real model's allowed token is nearly always
        // among its first choices, and more windows would only add partitioning passes.
        const size_t end =
            tested == 0 ? std::min(candidates_.size(), kFirstWindow) : candidates_.size();
        // Everything in the window outranks everything after it; its own order is the
        // chain's business.
        if (end < candidates_.size()) {
            std::nth_element(candidates_.begin() + static_cast<std::ptrdiff_t>(tested),
                             candidates_.begin() + static_cast<std::ptrdiff_t>(end),
                             candidates_.end(), by_logit);
        }
        llama_token_data_array window{candidates_.data() + tested, end - tested, -1, false};
        llama_sampler_apply(grammar_.get(), &window);
        for (size_t i = tested; i < end; ++i)
            if (!std::isinf(candidates_[i].logit)) allowed_.push_back(candidates_[i]);
        return end;
    }

    llama_context* ctx_;
    SamplerPtr grammar_;
    SamplerPtr chain_;
    int32_t n_vocab_;
    size_t wanted_;
    std::vector<llama_token_data> candidates_;
    std::vector<llama_token_data> allowed_;
};

// Checked before every decode step, so a call ends within one step of its deadline.
void check_time(const ChatRequest& request) {
    if (request.deadline && std::chrono::steady_clock::now() >= *request.deadline)
        throw LlmTimeUp();
}

// Long prompts go in chunks no larger than the batch the context was made for.
void decode_prompt(llama_context* ctx, std::vector<llama_token>& tokens,
                   const ChatRequest& request) {
    const auto n_tokens = static_cast<int32_t>(tokens.size());
    const auto n_batch = static_cast<int32_t>(llama_n_batch(ctx));
    for (int32_t pos = 0; pos < n_tokens; pos += n_batch) {
        check_time(request);
        const int32_t n = std::min(n_batch, n_tokens - pos);
        if (llama_decode(ctx, llama_batch_get_one(tokens.data() + pos, n)) != 0) {
            throw LlmError("decoding the prompt failed");
        }
    }
}

// The answer, token by token, until the end of generation or the request's token limit;
// `token_count` counts the tokens as they come.
std::string generate(llama_context* ctx, const llama_vocab* vocab, AnswerSampler& sampler,
                     const ChatRequest& request, int& token_count) {
    std::string answer;
    for (int i = 0; i < request.max_tokens; ++i) {
        llama_token token = sampler.next();
        if (llama_vocab_is_eog(vocab, token)) break;
        ++token_count;
        char buf[kMaxPieceBytes];
        const int32_t n = llama_token_to_piece(vocab, token, buf, sizeof(buf), 0, false);
        if (n < 0) throw LlmError("cannot decode an answer token");
        answer.append(buf, static_cast<size_t>(n));  // bytes; UTF-8 may span tokens
        check_time(request);
        if (llama_decode(ctx, llama_batch_get_one(&token, 1)) != 0) {
            throw LlmError("decoding the answer failed");
        }
    }
    return answer;
}

}  // namespace

void silence_llama_log() {
    llama_log_set(quiet_log, nullptr);
}

struct LlamaBackend::Model {
    llama_model* model = nullptr;
    llama_context* ctx = nullptr;
    ggml_threadpool* pool = nullptr;
    int most_threads = 1;
    int threads = 0;
    ~Model() {
        if (ctx != nullptr) llama_free(ctx);
        if (pool != nullptr) ggml_threadpool_free(pool);
        if (model != nullptr) llama_model_free(model);
    }
    // One pool for the context's whole life, as large as a completion may ever use; each
    // completion sets how many of its threads take part. A pool replaced between completions
    // stays known to the CPU backend, which pauses it at the next step: a freed pool, whose
    // lock then held the service's model for good. The threads sleep between decode steps:
    // the answer is sampled on the calling thread, and workers polling for the next step
    // meanwhile only take CPU from it and from the service. One thread needs no pool.
    void start_threads(int most) {
        most_threads = std::max(1, most);
        if (most_threads > 1) {
            ggml_threadpool_params params = ggml_threadpool_params_default(most_threads);
            params.poll = 0;
            pool = ggml_threadpool_new(&params);
            if (pool == nullptr) throw LlmError("Failed to start the inference threads");
            llama_attach_threadpool(ctx, pool, pool);
        }
        use_threads(most_threads);
    }
    void use_threads(int n) {
        n = std::clamp(n, 1, most_threads);
        if (n == threads) return;
        llama_set_n_threads(ctx, n, n);
        threads = n;
    }
};

LlamaBackend::LlamaBackend() : LlamaBackend(Options{}) {}

LlamaBackend::LlamaBackend(Options options) : options_(std::move(options)) {
    init_backend();
}

LlamaBackend::~LlamaBackend() = default;

void LlamaBackend::load(const std::string& path) {
    model_.reset();
    t_last_error.clear();

    llama_model_params mparams = llama_model_default_params();
    mparams.n_gpu_layers = -1;  // every layer on the accelerator when there is one
    auto loaded = std::make_unique<Model>();
    loaded->model = llama_model_load_from_file(path.c_str(), mparams);
    if (loaded->model == nullptr) {
        std::string detail = trimmed(t_last_error);
        throw LlmError("Failed to load model from file: " + path +
                       (detail.empty() ? "" : " (" + detail + ")"));
    }

    llama_context_params cparams = llama_context_default_params();
    cparams.n_ctx = options_.n_ctx;
    cparams.n_batch = options_.n_batch;
    cparams.no_perf = true;
    // The most threads any completion may take: the fixed count, or all the cores but the
    // service's own.
    const int n_threads =
        options_.n_threads > 0 ? options_.n_threads : free_inference_threads(usable_cores(), 0);
    cparams.n_threads = n_threads;
    cparams.n_threads_batch = n_threads;
    loaded->ctx = llama_init_from_model(loaded->model, cparams);
    if (loaded->ctx == nullptr) {
        std::string detail = trimmed(t_last_error);
        throw LlmError("Failed to create a context for " + path +
                       (detail.empty() ? "" : " (" + detail + ")"));
    }
    loaded->start_threads(n_threads);
    model_ = std::move(loaded);
}

void LlamaBackend::unload() {
    model_.reset();
}

int LlamaBackend::free_threads_now() const {
    if (options_.free_threads) return options_.free_threads();
    return free_inference_threads(usable_cores(), running_elsewhere());
}

bool LlamaBackend::loaded() const {
    return model_ != nullptr;
}

std::string LlamaBackend::complete(const ChatRequest& request) {
    if (!model_) throw LlmError("no model loaded");
    llama_model* model = model_->model;
    llama_context* ctx = model_->ctx;
    const llama_vocab* vocab = llama_model_get_vocab(model);
    last_token_count_ = 0;
    last_prompt_token_count_ = 0;

    std::vector<llama_token> tokens = tokenise(vocab, chat_prompt(model, request));
    const auto n_tokens = static_cast<int32_t>(tokens.size());
    const int64_t n_ctx = llama_n_ctx(ctx);
    if (n_tokens + static_cast<int64_t>(request.max_tokens) > n_ctx) {
        throw LlmError("prompt of " + std::to_string(n_tokens) +
                       " tokens does not fit the context window of " + std::to_string(n_ctx));
    }
    last_prompt_token_count_ = n_tokens;

    // As many threads as there are cores free now.
    if (options_.n_threads <= 0) model_->use_threads(free_threads_now());

    // A fresh state for every call: nothing from the previous prompt may leak into this one.
    llama_memory_clear(llama_get_memory(ctx), true);

    const std::string grammar =
        options_.grammar_override ? options_.grammar_override(request) : kJsonObjectGrammar;
    AnswerSampler sampler(ctx, vocab, grammar, request.temperature, options_.seed);
    decode_prompt(ctx, tokens, request);
    return generate(ctx, vocab, sampler, request, last_token_count_);
}

}  // namespace kestrova::llm
