#pragma once
// The llama.cpp inference backend: one model and one context, reused across calls with the
// key-value cache cleared and a fresh sampler (grammar included) for every completion.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "services/llm/llm_backend.h"

namespace kestrova::llm {

// GBNF grammar of one JSON object: the "answer is a JSON object" format of every task.
extern const char* const kJsonObjectGrammar;

class LlamaBackend : public LlmBackend {
  public:
    struct Options {
        uint32_t n_ctx = 32768;
        uint32_t n_batch = 2048;   // longer prompts are decoded in chunks of this size
        uint32_t seed = 20240611;  // fixed, so a low temperature gives repeatable answers
        int n_threads = 0;         // 0: the cores free at each completion
        // With n_threads 0, the threads a completion may use now; unset: the cores left free
        // by the rest of the machine. Tests vary it from one completion to the next.
        std::function<int()> free_threads;
        // Replaces the JSON-object grammar for a request; tests force known answers with it.
        std::function<std::string(const ChatRequest&)> grammar_override;
    };

    LlamaBackend();
    explicit LlamaBackend(Options options);
    ~LlamaBackend() override;
    LlamaBackend(const LlamaBackend&) = delete;
    LlamaBackend& operator=(const LlamaBackend&) = delete;

    void load(const std::string& path) override;
    void unload() override;
    bool loaded() const override;
    std::string complete(const ChatRequest& request) override;

    // Answer and prompt tokens of the last completion (for throughput measurements).
    int last_token_count() const { return last_token_count_; }
    int last_prompt_token_count() const { return last_prompt_token_count_; }

  private:
    struct Model;
    int free_threads_now() const;
    Options options_;
    std::unique_ptr<Model> model_;
    int last_token_count_ = 0;
    int last_prompt_token_count_ = 0;
};

// Physical cores this process may run on (its affinity and control-group quota counted).
int usable_cores();
// Other threads of the machine runnable at this moment.
int running_elsewhere();
// Inference threads for `usable` cores while `running` other threads want one: the cores left
// free, less one for the rest of the service; at least one, at most a small model's use.
int free_inference_threads(int usable, int running);

// Sends llama.cpp's and ggml's own log into a quiet sink; the service's stderr carries only
// our lines. Idempotent.
void silence_llama_log();

}  // namespace kestrova::llm
