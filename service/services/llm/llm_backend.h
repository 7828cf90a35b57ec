#pragma once
// What the model engine needs from an inference library: load a model file and run one
// chat completion whose answer is a JSON object. The real one is llama.cpp; tests of prompts
// and answer handling use a scripted fake.
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

namespace kestrova::llm {

struct ChatRequest {
    std::string system;
    std::string user;
    float temperature = 0.0f;
    int max_tokens = 256;
    // When set, the completion stops with LlmTimeUp once this moment has passed.
    std::optional<std::chrono::steady_clock::time_point> deadline;
};

class LlmError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The request's time budget ended before the answer did.
class LlmTimeUp : public LlmError {
  public:
    LlmTimeUp() : LlmError("the request's time budget ran out") {}
};

// Not thread-safe: the engine calls it under its own lock.
class LlmBackend {
  public:
    virtual ~LlmBackend() = default;
    // Loads the file in place of any loaded model; throws LlmError on failure (then nothing
    // is loaded).
    virtual void load(const std::string& path) = 0;
    virtual void unload() = 0;
    virtual bool loaded() const = 0;
    // The answer text of one completion, constrained to a JSON object. Throws LlmError, and
    // LlmTimeUp past the request's deadline.
    virtual std::string complete(const ChatRequest& request) = 0;
};

}  // namespace kestrova::llm
