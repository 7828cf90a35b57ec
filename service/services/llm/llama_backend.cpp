#include "services/llm/llama_backend.h"

#include <llama.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>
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

struct SamplerDeleter {
    void operator()(llama_sampler* s) const { llama_sampler_free(s); }
};
using SamplerPtr = std::unique_ptr<llama_sampler, SamplerDeleter>;

}  // namespace

void silence_llama_log() {
    llama_log_set(quiet_log, nullptr);
}

struct LlamaBackend::Model {
    llama_model* model = nullptr;
    llama_context* ctx = nullptr;
    ~Model() {
        if (ctx != nullptr) llama_free(ctx);
        if (model != nullptr) llama_model_free(model);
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
    if (options_.n_threads > 0) {
        cparams.n_threads = options_.n_threads;
        cparams.n_threads_batch = options_.n_threads;
    }
    loaded->ctx = llama_init_from_model(loaded->model, cparams);
    if (loaded->ctx == nullptr) {
        std::string detail = trimmed(t_last_error);
        throw LlmError("Failed to create a context for " + path +
                       (detail.empty() ? "" : " (" + detail + ")"));
    }
    model_ = std::move(loaded);
}

void LlamaBackend::unload() {
    model_.reset();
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

    // Chat template from the file; ChatML when it has none or one llama.cpp cannot apply.
    const llama_chat_message messages[] = {{"system", request.system.c_str()},
                                           {"user", request.user.c_str()}};
    const auto apply = [&](const char* tmpl, std::string& out) {
        out.resize(2 * (request.system.size() + request.user.size()) + 256);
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

    const auto prompt_len = static_cast<int32_t>(prompt.size());
    int32_t n_tokens = -llama_tokenize(vocab, prompt.data(), prompt_len, nullptr, 0, true, true);
    if (n_tokens <= 0) throw LlmError("cannot tokenise the prompt");
    std::vector<llama_token> tokens(static_cast<size_t>(n_tokens));
    if (llama_tokenize(vocab, prompt.data(), prompt_len, tokens.data(), n_tokens, true, true) < 0) {
        throw LlmError("cannot tokenise the prompt");
    }
    const int64_t n_ctx = llama_n_ctx(ctx);
    if (n_tokens + static_cast<int64_t>(request.max_tokens) > n_ctx) {
        throw LlmError("prompt of " + std::to_string(n_tokens) +
                       " tokens does not fit the context window of " + std::to_string(n_ctx));
    }

    last_prompt_token_count_ = n_tokens;

    // A fresh state for every call: nothing from the previous prompt may leak into this one.
    llama_memory_clear(llama_get_memory(ctx), true);

    const std::string grammar =
        options_.grammar_override ? options_.grammar_override(request) : kJsonObjectGrammar;
    SamplerPtr grammar_sampler(llama_sampler_init_grammar(vocab, grammar.c_str(), "root"));
    if (!grammar_sampler) throw LlmError("invalid answer grammar");
    SamplerPtr chain(llama_sampler_chain_init(llama_sampler_chain_default_params()));
    if (request.temperature <= 0.0f) {
        llama_sampler_chain_add(chain.get(), llama_sampler_init_greedy());
    } else {
        llama_sampler_chain_add(chain.get(), llama_sampler_init_top_k(40));
        llama_sampler_chain_add(chain.get(), llama_sampler_init_top_p(0.95f, 1));
        llama_sampler_chain_add(chain.get(), llama_sampler_init_min_p(0.05f, 1));
        llama_sampler_chain_add(chain.get(), llama_sampler_init_temp(request.temperature));
        llama_sampler_chain_add(chain.get(), llama_sampler_init_dist(options_.seed));
    }
    const int32_t n_vocab = llama_vocab_n_tokens(vocab);
    std::vector<llama_token_data> candidates(static_cast<size_t>(n_vocab));
    const auto fill_candidates = [&] {
        const float* logits = llama_get_logits_ith(ctx, -1);
        for (int32_t t = 0; t < n_vocab; ++t)
            candidates[static_cast<size_t>(t)] = {t, logits[t], 0.0f};
        return llama_token_data_array{candidates.data(), candidates.size(), -1, false};
    };
    // Checking the grammar against the whole vocabulary costs far more than a decode step, so
    // first take the unconstrained choice and test only that token; constrain the whole
    // distribution only when the grammar refuses it. Greedy answers are the same either way.
    const auto sample = [&]() -> llama_token {
        llama_token_data_array cur = fill_candidates();
        llama_sampler_apply(chain.get(), &cur);
        if (cur.selected < 0) throw LlmError("sampling failed");
        const llama_token choice = cur.data[cur.selected].id;
        llama_token_data single{choice, 1.0f, 0.0f};
        llama_token_data_array one{&single, 1, -1, false};
        llama_sampler_apply(grammar_sampler.get(), &one);
        llama_token token = choice;
        if (std::isinf(single.logit)) {
            cur = fill_candidates();
            llama_sampler_apply(grammar_sampler.get(), &cur);
            llama_sampler_apply(chain.get(), &cur);
            if (cur.selected < 0 || std::isinf(cur.data[cur.selected].logit)) {
                throw LlmError("the answer grammar allows no next token");
            }
            token = cur.data[cur.selected].id;
        }
        llama_sampler_accept(grammar_sampler.get(), token);
        llama_sampler_accept(chain.get(), token);
        return token;
    };

    // Checked before every decode step, so a call ends within one step of its deadline.
    const auto check_time = [&request] {
        if (request.deadline && std::chrono::steady_clock::now() >= *request.deadline)
            throw LlmTimeUp();
    };

    // Long prompts go in chunks no larger than the batch the context was made for.
    const auto n_batch = static_cast<int32_t>(llama_n_batch(ctx));
    for (int32_t pos = 0; pos < n_tokens; pos += n_batch) {
        check_time();
        const int32_t n = std::min(n_batch, n_tokens - pos);
        if (llama_decode(ctx, llama_batch_get_one(tokens.data() + pos, n)) != 0) {
            throw LlmError("decoding the prompt failed");
        }
    }

    std::string answer;
    for (int i = 0; i < request.max_tokens; ++i) {
        llama_token token = sample();
        if (llama_vocab_is_eog(vocab, token)) break;
        ++last_token_count_;
        char buf[256];
        const int32_t n = llama_token_to_piece(vocab, token, buf, sizeof(buf), 0, false);
        if (n < 0) throw LlmError("cannot decode an answer token");
        answer.append(buf, static_cast<size_t>(n));  // bytes; UTF-8 may span tokens
        check_time();
        if (llama_decode(ctx, llama_batch_get_one(&token, 1)) != 0) {
            throw LlmError("decoding the answer failed");
        }
    }
    return answer;
}

}  // namespace kestrova::llm
