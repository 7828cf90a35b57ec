// The llama.cpp backend on the tiny random-weight model: loading, chat template, chunked
// prompt decoding, grammar-constrained sampling and the state reset between calls.
#include "services/llm/llama_backend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "support/tiny_model.h"

namespace kestrova::llm {
namespace {

// One thread: the tiny model gains nothing from more, and test programs run side by side.
LlamaBackend::Options one_thread() {
    LlamaBackend::Options o;
    o.n_threads = 1;
    return o;
}

ChatRequest request(std::string user, float temperature = 0.0f, int max_tokens = 48) {
    return ChatRequest{"You are a test.", std::move(user), temperature, max_tokens};
}

TEST(LlamaBackend, GrammarForcesTheAnswerAtBothTemperatures) {
    LlamaBackend::Options options = one_thread();
    options.grammar_override = [](const ChatRequest&) {
        return std::string(R"(root ::= "{\"entity\": \"Albert Heijn\", \"method\": \"BEA\"}")");
    };
    LlamaBackend backend(options);
    backend.load(testing::tiny_model_path());
    ASSERT_TRUE(backend.loaded());
    for (float temperature : {0.0f, 0.1f}) {
        EXPECT_EQ(backend.complete(request("Description: BEA AH 1234", temperature)),
                  R"({"entity": "Albert Heijn", "method": "BEA"})");
    }
}

TEST(LlamaBackend, AnswersKeepToAGrammarOfManyChoicesAtBothTemperatures) {
    // The model's own first choice is nearly always refused here, and the allowed tokens lie
    // all over its ranking: the constrained choice must still come from the grammar.
    LlamaBackend::Options options;  // the engine's own thread choice
    options.grammar_override = [](const ChatRequest&) {
        return std::string(R"(root ::= "{\"code\": \"" [a-z0-9]{1,12} "\"}")");
    };
    LlamaBackend backend(options);
    backend.load(testing::tiny_model_path());
    const std::regex shape(R"(\{"code": "[a-z0-9]{1,12}"\})");
    for (float temperature : {0.0f, 0.1f, 0.9f}) {
        const std::string answer = backend.complete(request("Code?", temperature));
        EXPECT_TRUE(std::regex_match(answer, shape)) << temperature << ": " << answer;
    }
}

TEST(LlamaBackend, InferenceThreadsFollowTheCoresLeftFree) {
    struct Case {
        int usable, running, threads;
    };
    for (const Case& c : std::initializer_list<Case>{
             {8, 0, 7},   // one core stays with the service
             {8, 3, 4},   // busy cores are not counted
             {8, 22, 1},  // a machine busier than its cores still gets one thread
             {1, 0, 1},   // a single core
             {2, 0, 1},   //
             {64, 0, 8},  // more than a small model can use
         }) {
        EXPECT_EQ(free_inference_threads(c.usable, c.running), c.threads)
            << c.usable << " usable, " << c.running << " running";
    }
    EXPECT_GE(usable_cores(), 1);
    EXPECT_GE(running_elsewhere(), 0);
}

// The threads a completion may use follow the machine's load, so they change from one call to
// the next; every call still answers. (A pool replaced between calls left the backend holding a
// freed one, and the next call waited on its lock for ever.)
TEST(LlamaBackend, ThreadCountsThatChangeBetweenCallsKeepAnswering) {
    // More threads, one, others: each change freed the pool before the mend.
    const std::vector<int> counts{3, 1, 2};
    size_t next = 0;
    LlamaBackend::Options options;
    options.free_threads = [&] { return counts[next++ % counts.size()]; };
    LlamaBackend backend(options);
    backend.load(testing::tiny_model_path());
    for (const int count : counts) {
        const std::string answer = backend.complete(request("Period 2023", 0.0f, 8));
        ASSERT_FALSE(answer.empty()) << count << " threads";
        EXPECT_EQ(answer.front(), '{') << count << " threads";
    }
}

TEST(LlamaBackend, EveryCallStartsFromAnEmptyState) {
    // Greedy decoding of the same prompt must give the same answer each time; a cache left
    // over from the previous call would shift positions and change it.
    LlamaBackend backend(one_thread());
    backend.load(testing::tiny_model_path());
    const std::string first = backend.complete(request("Header Text: Period 2023"));
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.front(), '{');
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(backend.complete(request("Header Text: Period 2023")), first);
    }
    EXPECT_LE(backend.last_token_count(), 48);
}

TEST(LlamaBackend, LongPromptsAreDecodedInChunks) {
    LlamaBackend::Options options = one_thread();
    options.n_ctx = 4096;
    options.n_batch = 64;
    options.grammar_override = [](const ChatRequest&) {
        return std::string(R"(root ::= "{\"transactions\": []}")");
    };
    LlamaBackend backend(options);
    backend.load(testing::tiny_model_path());
    std::string page;
    for (int i = 0; i < 200; ++i)
        page += "12-03 GROCERY STORE 12,50 ";
    EXPECT_EQ(backend.complete(request(page)), R"({"transactions": []})");
}

TEST(LlamaBackend, PromptLargerThanTheContextFailsCleanly) {
    LlamaBackend::Options options = one_thread();
    options.n_ctx = 256;
    LlamaBackend backend(options);
    backend.load(testing::tiny_model_path());
    std::string page;
    for (int i = 0; i < 400; ++i)
        page += "word ";
    EXPECT_THROW(backend.complete(request(page)), LlmError);
    // The backend stays usable afterwards.
    EXPECT_NO_THROW(backend.complete(request("short")));
}

// A call whose deadline has passed decodes nothing and says why; one whose deadline lies
// ahead answers as a call without one does.
TEST(LlamaBackend, DeadlineStopsTheCall) {
    LlamaBackend backend(one_thread());
    backend.load(testing::tiny_model_path());
    const std::string unbounded = backend.complete(request("Header Text: Period 2023"));

    ChatRequest late = request("Header Text: Period 2023");
    late.deadline = std::chrono::steady_clock::now() - std::chrono::milliseconds(1);
    EXPECT_THROW(backend.complete(late), LlmTimeUp);
    EXPECT_EQ(backend.last_token_count(), 0);

    ChatRequest ahead = request("Header Text: Period 2023");
    ahead.deadline = std::chrono::steady_clock::now() + std::chrono::hours(1);
    EXPECT_EQ(backend.complete(ahead), unbounded);
}

TEST(LlamaBackend, UnloadableFilesLeaveNothingLoaded) {
    const std::string dir = ::testing::TempDir();
    const std::string garbage = dir + "/garbage.gguf";
    {
        std::ofstream out(garbage, std::ios::binary);
        std::mt19937 rng(7);
        for (int i = 0; i < 4096; ++i)
            out.put(static_cast<char>(rng() & 0xff));
    }
    LlamaBackend backend(one_thread());
    backend.load(testing::tiny_model_path());
    for (const std::string& path : {garbage, dir + "/missing.gguf"}) {
        try {
            backend.load(path);
            FAIL() << path << " loaded";
        } catch (const LlmError& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
        EXPECT_FALSE(backend.loaded());
        EXPECT_THROW(backend.complete(request("x")), LlmError);
    }
}

}  // namespace
}  // namespace kestrova::llm
