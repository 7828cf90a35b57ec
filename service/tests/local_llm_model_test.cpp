// Every model task through the real llama.cpp path (chat template, tokeniser, decode,
// grammar, answer parsing and validation) on the tiny model, with grammars that force known
// answers, and model swaps while inferences run.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "services/llm/llama_backend.h"
#include "services/llm/local_llm.h"
#include "support/sidecar_process.h"
#include "support/tiny_model.h"

namespace kestrova::llm {
namespace {

namespace fs = std::filesystem;

// A grammar that accepts exactly `text`.
std::string literal(const std::string& text) {
    // dump() adds the surrounding quotes and escapes inner quotes and backslashes, which is also
    // how a grammar string literal is written: {"a": 1} becomes root ::= "{\"a\": 1}".
    return "root ::= " + Json(text).dump();
}

// The answers the grammar forces, one per task. The engine's callback shares this object by
// pointer and reads a field when a request arrives, so a test fills in the fields it needs before
// calling the task.
struct Forced {
    std::string merchant, year, layout, repair, category;
};

// Builds an engine whose answers are known in advance: the callback recognises the task by the
// opening words of its user prompt and returns a grammar for that task's answer. Rewording a
// prompt in the engine means changing the matching prefix here.
std::unique_ptr<LocalLLM> engine(std::shared_ptr<Forced> forced, fs::path model) {
    LlamaBackend::Options backend;
    backend.n_ctx = 4096;   // enough for these prompts; keeps the test light
    backend.n_threads = 1;  // the tiny model gains nothing from more, and tests run side by side
    // rfind with position 0 can match only at the start, so this is a starts-with test; the same
    // words further into a page of text don't count. The pointer is captured by value because the
    // callback outlives this function.
    backend.grammar_override = [forced](const ChatRequest& r) {
        if (r.user.rfind("Description: ", 0) == 0) return literal(forced->merchant);
        if (r.user.rfind("Header Text: ", 0) == 0) return literal(forced->year);
        if (r.user.rfind("Classify each row", 0) == 0) return literal(forced->layout);
        if (r.user.rfind("The mathematical discrepancy", 0) == 0) return literal(forced->repair);
        // A categorisation prompt that names a merchant opens with "Merchant (extracted): ",
        // matches none of the prefixes above and ends up here.
        return literal(forced->category);
    };
    LocalLLMOptions options;
    options.active_model_path = [model] { return model; };
    // Layout and repair take their system prompts from files in this directory; without them those
    // two tasks return empty and ask the model nothing.
    options.skills_dir = fs::path(KESTROVA_BIN_DIR) / "data" / "skills";
    options.taxonomy = [] {
        return Json::parse(R"({"categories": [{"key": "Shopping",
                              "subcategories": [{"key": "Retail"}]}]})");
    };
    return std::make_unique<LocalLLM>(std::make_unique<LlamaBackend>(backend), options);
}

TEST(LocalLLMOnTinyModel, EveryTaskParsesAndValidatesAForcedAnswer) {
    auto forced = std::make_shared<Forced>();
    forced->merchant = R"({"entity": " Albert Heijn ", "method": "BEA"})";
    forced->year = R"({"starting_year": 2023})";
    // Four labels go in and two come out: "COLUMN_HEADER" is lower-cased for row 0, "body" is kept
    // for row 1, "x" is no row number, and "table" is no known label, so row 2 gets none.
    forced->layout =
        R"({"labels": {"0": "COLUMN_HEADER", "1": "body", "x": "body", "2": "table"}})";
    forced->repair = R"({"transactions": [{"date": "2024-03-01", "description": "KOFFIE", )"
                     R"("amount": -3.5, "page": 1}]})";
    forced->category = R"({"category": "Shopping", "subcategory": "Retail", "confidence": 0.97, )"
                       R"("reasoning": "Naam van een winkel: café"})";
    auto llm = engine(forced, testing::tiny_model_path());

    EXPECT_EQ(llm->extract_merchant_details("BEA ALBERT HEIJN 1234"),
              (MerchantDetails{"Albert Heijn", "BEA"}));
    EXPECT_EQ(llm->extract_starting_year("Periode 01-01-2023 t/m 31-01-2023"), 2023);
    EXPECT_EQ(llm->classify_page_layout({{0, "Datum Omschrijving Bedrag", 1.0},
                                         {1, "01-03 KOFFIE 3,50", 2.0},
                                         {2, "Saldo 100,00", 3.0}}),
              (PageLabels{{0, "column_header"}, {1, "body"}}));
    const auto recovered = llm->repair_transactions_forensically("01-03 KOFFIE 3,50", 3.5);
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_EQ(recovered[0]["description"], "KOFFIE");
    EXPECT_EQ(recovered[0]["amount"], -3.5);
    const auto category =
        llm->categorise_transaction("HEMA UTRECHT", Decimal::from_string("-12.50"), "hema");
    ASSERT_TRUE(category.has_value());
    EXPECT_EQ((*category)["confidence"], 0.97);
    EXPECT_EQ((*category)["reasoning"], "Naam van een winkel: café");  // UTF-8 across tokens
    EXPECT_EQ(llm->loaded_path(), testing::tiny_model_path());
}

TEST(LocalLLMOnTinyModel, MalformedAnswersGiveTheEmptyResult) {
    auto forced = std::make_shared<Forced>();
    // Valid JSON objects whose contents fail validation ...
    forced->year = R"({"starting_year": "2023"})";
    forced->layout = R"({"labels": ["body"]})";
    forced->repair = R"({"transactions": "none"})";
    // ... and answers that are not JSON at all.
    forced->category = R"([)";
    forced->merchant = R"({"entity": "AH")";
    // The grammars themselves are well formed; what is broken is the text they force, so decoding
    // succeeds and the failure arises in parsing or validation.
    auto llm = engine(forced, testing::tiny_model_path());
    EXPECT_EQ(llm->extract_merchant_details("BEA X"), MerchantDetails{});
    EXPECT_EQ(llm->extract_starting_year("Period 2023"), std::nullopt);
    EXPECT_TRUE(llm->classify_page_layout({{0, "x", 0.0}}).empty());
    EXPECT_TRUE(llm->repair_transactions_forensically("x", 1.0).empty());
    EXPECT_EQ(llm->categorise_transaction("X", Decimal(-1)), std::nullopt);
}

TEST(LocalLLMOnTinyModel, ReloadingWhileInferencesRunIsSafe) {
    // Two files to swap between, so each reload really frees one model and loads another.
    const fs::path dir = testing::make_temp_dir("kestrova-reload-");
    const fs::path copy = dir / "tiny-copy.gguf";
    fs::copy_file(testing::tiny_model_path(), copy);
    auto forced = std::make_shared<Forced>();
    forced->merchant = R"({"entity": "AH", "method": "POS"})";
    forced->year = R"({"starting_year": 2001})";
    // Counts the requests for the active path: even counts give the original file, odd ones the
    // copy. It is atomic because a task that loads the model may ask from a worker thread.
    std::atomic<int> which{0};

    LlamaBackend::Options backend;
    backend.n_ctx = 1024;
    backend.n_threads = 1;
    backend.grammar_override = [forced](const ChatRequest& r) {
        return literal(r.user.rfind("Description: ", 0) == 0 ? forced->merchant : forced->year);
    };
    LocalLLMOptions options;
    options.active_model_path = [&which, copy] {
        return which.fetch_add(1) % 2 == 0 ? fs::path(testing::tiny_model_path()) : copy;
    };
    LocalLLM llm(std::make_unique<LlamaBackend>(backend), options);

    std::atomic<bool> stop{false};
    // An empty result counts as wrong too, so a task that ran into a half-finished swap would show
    // up here.
    std::atomic<int> answered{0}, wrong{0};
    std::vector<std::thread> workers;
    workers.emplace_back([&] {
        while (!stop) {
            auto d = llm.extract_merchant_details("POS AH");
            (d == MerchantDetails{"AH", "POS"} ? answered : wrong)++;
            // Without a pause the loop could take the model lock again at once and keep reload()
            // waiting.
            std::this_thread::yield();
        }
    });
    workers.emplace_back([&] {
        while (!stop) {
            auto y = llm.extract_starting_year("2001");
            (y == 2001 ? answered : wrong)++;
            std::this_thread::yield();
        }
    });
    // A bounded number of swaps, each one waiting for the inference it interrupts.
    for (int i = 0; i < 6; ++i) {
        // EXPECT rather than ASSERT: returning early would destroy threads that are still
        // joinable, which terminates the whole program.
        EXPECT_TRUE(llm.reload());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop = true;
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(wrong, 0);
    // Guards the check above, which would also pass if no worker had finished a single call.
    EXPECT_GT(answered, 0);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace kestrova::llm
