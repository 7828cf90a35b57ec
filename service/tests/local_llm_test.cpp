// The model engine's prompts, answer handling, lazy loading, repair time-out and locking,
// against a scripted backend (no model involved).
#include "services/llm/local_llm.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "core/time_budget.h"

namespace kestrova::llm {
namespace {

using namespace std::chrono_literals;

// What the test and the backend share. The engine owns the backend, so the test keeps its own
// pointer to this object to set answers and look at calls. The backend holds the mutex while it
// appends to requests and loads and while it picks an answer.
struct Script {
    std::vector<ChatRequest> requests;
    std::vector<std::string> answers;  // handed out in order; the last one repeats
    std::string load_error;            // non-empty: load fails with it
    // Atomic so that a test can change it while a call runs; a call reads it once at its start, so
    // a sleep already begun keeps its length.
    std::atomic<int> delay_ms{0};
    // How many threads are inside load, unload or complete at this moment. One that enters while
    // another is inside sets overlapped, which is never cleared, so a test can check it once at
    // the end.
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::vector<std::string> loads;
    std::mutex mutex;
};

// Stands in for the model and checks the engine's locking: load, unload and complete each run
// between enter() and leave(), which take no lock themselves and so record an overlap instead of
// preventing it.
class ScriptedBackend : public LlmBackend {
  public:
    explicit ScriptedBackend(std::shared_ptr<Script> script) : s_(std::move(script)) {}
    void load(const std::string& path) override {
        enter();
        {
            std::lock_guard lock(s_->mutex);
            s_->loads.push_back(path);
        }
        leave();
        // Thrown after the path is recorded and after leave(), so a failed attempt still counts in
        // loads and does not leave inside at 1, which would make the next call look like an
        // overlap.
        if (!s_->load_error.empty()) throw LlmError(s_->load_error);
        loaded_ = true;
    }
    void unload() override {
        enter();
        loaded_ = false;
        leave();
    }
    bool loaded() const override { return loaded_; }
    std::string complete(const ChatRequest& request) override {
        enter();
        // The sleep lies between enter() and leave(), so a longer delay gives a second caller more
        // time to be caught. It also comes before the request is recorded: a call still sleeping
        // is not yet in requests.
        std::this_thread::sleep_for(std::chrono::milliseconds(s_->delay_ms.load()));
        std::string answer;
        {
            std::lock_guard lock(s_->mutex);
            s_->requests.push_back(request);
            // The request was just added, so the first call gets index 0. With two answers the
            // third call gets min(3, 2) - 1 = 1, the last one again. With no answers the
            // subtraction wraps round, but the next line then doesn't use the index.
            const size_t i = std::min(s_->requests.size(), s_->answers.size()) - 1;
            answer = s_->answers.empty() ? "{}" : s_->answers[i];
        }
        leave();
        // The answer "THROW" stands for a decode that fails. The request has been recorded by
        // then, so last() shows it even after a failure.
        if (answer == "THROW") throw LlmError("decode failed");
        return answer;
    }

  private:
    void enter() {
        // fetch_add returns the count before the addition: 0 means this thread is alone, anything
        // else that another is still inside.
        if (s_->inside.fetch_add(1) != 0) s_->overlapped = true;
    }
    void leave() { s_->inside.fetch_sub(1); }
    std::shared_ptr<Script> s_;
    bool loaded_ = false;
};

// Gives each test its own directory with a model file, two prompt files and a fresh script. The
// learning store and community rules are not created here; a test that wants examples writes them
// itself.
class LocalLLMTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process id and test name together keep test programs that run side by side out of each
        // other's files.
        dir_ = fs::path(::testing::TempDir()) /
               ("llm-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "skills");
        model_ = dir_ / "model.gguf";
        // The scripted backend never opens this file, so its contents don't matter; it has to
        // exist because the engine asks the backend nothing when the selected file is absent.
        std::ofstream(model_) << "weights";
        write(dir_ / "skills" / "forensic_transaction_recovery.md", "Recover transactions.");
        write(dir_ / "skills" / "forensic_layout_classifier.md",
              "# Layout\n\nIntro.\n\n## System Prompt\n\n```text\nLabel the rows.\n```\n\nMore.\n");
        script_ = std::make_shared<Script>();
    }
    void TearDown() override { fs::remove_all(dir_); }

    static void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

    // Builds an engine on the fixture's script. A second engine made in the same test records into
    // the same script, so last() sees its requests as well.
    std::unique_ptr<LocalLLM> make(std::chrono::milliseconds repair_timeout = 60s) {
        LocalLLMOptions o;
        // Reads model_ at each call rather than copying it, so assigning to model_ acts as the
        // user choosing another model.
        o.active_model_path = [this] { return model_; };
        o.skills_dir = dir_ / "skills";
        o.cache_db = dir_ / "cache.db";
        o.community_rules_file = dir_ / "community_rules.json";
        o.taxonomy = [] {
            return Json::parse(R"({"categories": [
                {"key": "Shopping", "subcategories": [{"key": "Retail"}, {"key": "Groceries"}]},
                {"key": "Transfer", "subcategories": []}]})");
        };
        o.repair_timeout = repair_timeout;
        return std::make_unique<LocalLLM>(std::make_unique<ScriptedBackend>(script_), o);
    }
    // Replaces the list but not the count of requests behind the index: after five requests, a new
    // list of two would start at its second answer. A list of one works at any point.
    void answers(std::vector<std::string> a) { script_->answers = std::move(a); }
    // Needs at least one recorded request. The reference points into the vector, so it must not be
    // used after another request has been added.
    const ChatRequest& last() { return script_->requests.back(); }

    fs::path dir_;
    fs::path model_;
    std::shared_ptr<Script> script_;
};

// The absent file stops each task before the backend: neither a load nor a request is recorded,
// and reload() reports false instead of throwing.
TEST_F(LocalLLMTest, WithoutAModelEveryTaskIsEmptyAndTheBackendIsNeverAsked) {
    model_ = dir_ / "absent.gguf";
    auto llm = make();
    EXPECT_EQ(llm->extract_merchant_details("BEA AH 123"), MerchantDetails{});
    EXPECT_EQ(llm->extract_starting_year("Period 01-01-2023"), std::nullopt);
    EXPECT_TRUE(llm->classify_page_layout({{0, "Date Description Amount", 10.0}}).empty());
    EXPECT_TRUE(llm->repair_transactions_forensically("12,50 COFFEE", 12.5).empty());
    EXPECT_EQ(llm->categorise_transaction("AH 123", Decimal::from_string("-4.50")), std::nullopt);
    EXPECT_FALSE(llm->reload());
    EXPECT_TRUE(script_->requests.empty());
    EXPECT_TRUE(script_->loads.empty());
}

TEST_F(LocalLLMTest, LoadsLazilyOnceAndReloadsTheNewSelection) {
    auto llm = make();
    EXPECT_FALSE(llm->is_loaded());
    answers({R"({"entity": "AH", "method": "BEA"})"});
    llm->extract_merchant_details("a");
    llm->extract_merchant_details("b");
    // Two tasks, one load: the first loads the model and the second finds it there.
    EXPECT_EQ(script_->loads, std::vector<std::string>{model_.string()});
    EXPECT_EQ(llm->loaded_path(), model_.string());

    const fs::path other = dir_ / "other.gguf";
    std::ofstream(other) << "w";
    model_ = other;
    EXPECT_TRUE(llm->reload());
    EXPECT_EQ(llm->loaded_path(), other.string());

    // The error stays set, so the reload here and the task after it both fail. The failed reload
    // clears the loaded path instead of leaving the previous model's name there.
    script_->load_error = "bad magic";
    EXPECT_FALSE(llm->reload());
    EXPECT_EQ(llm->loaded_path(), "");
    // A failed load is tried again by the next task, and that task stays empty.
    const size_t loads = script_->loads.size();
    EXPECT_EQ(llm->extract_merchant_details("c"), MerchantDetails{});
    EXPECT_EQ(script_->loads.size(), loads + 1);
}

TEST_F(LocalLLMTest, MerchantAnswers) {
    auto llm = make();
    struct Case {
        std::string answer;
        MerchantDetails expected;
    };
    // A missing or null entity becomes "" and a missing or null method "unknown"; text is trimmed
    // and the number 42 is taken as "42". An answer that can't be parsed, or a call that throws,
    // gives a default MerchantDetails.
    const std::vector<Case> cases = {
        {R"({"entity": "  Albert Heijn ", "method": " BEA\n"})", {"Albert Heijn", "BEA"}},
        {R"({"entity": "Netflix"})", {"Netflix", "unknown"}},
        {R"({"method": "POS"})", {"", "POS"}},
        {R"({"entity": null, "method": null})", {"", "unknown"}},
        {R"({"entity": 42, "method": "VDP"})", {"42", "VDP"}},
        {R"({"entity": "AH", "method": )", {}},  // cut short
        {"THROW", {}},
    };
    for (const auto& c : cases) {
        answers({c.answer});
        EXPECT_EQ(llm->extract_merchant_details("BEA ALBERT HEIJN 1234"), c.expected) << c.answer;
    }
    EXPECT_EQ(last().user, "Description: BEA ALBERT HEIJN 1234");
    EXPECT_FLOAT_EQ(last().temperature, 0.1f);
    EXPECT_NE(last().system.find("'BETALPAAS'"), std::string::npos);
    EXPECT_NE(last().system.find("\"entity\""), std::string::npos);
}

TEST_F(LocalLLMTest, YearAnswers) {
    auto llm = make();
    // Accepted are JSON integers from 1900 to 2100, both ends included. 2023.0, "2024" and true
    // are refused for their type, although each could be converted to a number.
    const std::vector<std::pair<std::string, std::optional<int>>> cases = {
        {R"({"starting_year": 2023})", 2023},
        {R"({"starting_year": 1900})", 1900},
        {R"({"starting_year": 2100})", 2100},
        {R"({"starting_year": 2101})", std::nullopt},
        {R"({"starting_year": 1899})", std::nullopt},
        {R"({"starting_year": "2024"})", std::nullopt},
        {R"({"starting_year": 2023.0})", std::nullopt},
        {R"({"starting_year": true})", std::nullopt},
        {R"({"starting_year": null})", std::nullopt},
        {R"({"year": 2023})", std::nullopt},
        {R"({"starting_year": 20)", std::nullopt},
    };
    for (const auto& [answer, expected] : cases) {
        answers({answer});
        EXPECT_EQ(llm->extract_starting_year("Period"), expected) << answer;
    }
    // The header is cut after 1,000 characters, not bytes.
    std::string header;
    // Each "é" takes two bytes in UTF-8, so a cut at 1,000 bytes would keep 500 of them where the
    // expected prompt has 1,000.
    for (int i = 0; i < 1200; ++i)
        header += "é";
    llm->extract_starting_year(header);
    std::string expected = "Header Text: ";
    for (int i = 0; i < 1000; ++i)
        expected += "é";
    EXPECT_EQ(last().user, expected);
    EXPECT_FLOAT_EQ(last().temperature, 0.0f);
}

TEST_F(LocalLLMTest, LayoutPromptMasksNumbersAndAnswerKeepsOnlyValidLabels) {
    auto llm = make();
    // Rows 3 and 5 survive: "BODY" is lower-cased, and the key " 5 " is trimmed before it is read
    // as a number. The others fall away: "x" and "-" are no numbers, "table" is no known label and
    // the label 1 is not text.
    answers({R"({"labels": {"3": "BODY", "x": "body", "4": "table", " 5 ": "Footer",
                 "6": 1, "-": "header"}})"});
    const auto labels = llm->classify_page_layout(
        {{3, "  12-03-2024 COFFEE 1.234,50 ", 1.0}, {4, "Saldo 10", 2.0}, {5, "Page 1 of 2", 3.0}});
    EXPECT_EQ(labels, (PageLabels{{3, "body"}, {5, "footer"}}));
    EXPECT_EQ(last().system, "Label the rows.");
    // Row text is trimmed and its numbers masked. The hyphens split 12-03-2024 into three masks,
    // while 1.234,50 is a single run and gives one. The third value of each row does not reach the
    // prompt.
    EXPECT_EQ(last().user,
              "Classify each row of this bank statement page. Return ONLY the JSON object "
              "described in the system prompt.\n\nROWS:\n3: X,XX-X,XX-X,XX COFFEE X,XX\n"
              "4: Saldo X,XX\n5: Page X,XX of X,XX");
    EXPECT_EQ(last().max_tokens, 1024);
    EXPECT_FLOAT_EQ(last().temperature, 0.0f);

    for (const std::string bad : {R"({"labels": ["body"]})", R"({"rows": {}})", "{", "THROW"}) {
        answers({bad});
        EXPECT_TRUE(llm->classify_page_layout({{1, "x", 0.0}}).empty()) << bad;
    }
}

TEST_F(LocalLLMTest, LayoutPromptFile) {
    auto llm = make();
    answers({R"({"labels": {"0": "header"}})"});
    // Without a "## System Prompt" block the whole file is the prompt.
    write(dir_ / "skills" / "forensic_layout_classifier.md", "\n  Whole file prompt.\n");
    llm->classify_page_layout({{0, "Bank", 0.0}});
    EXPECT_EQ(last().system, "Whole file prompt.");

    // The prompt was used successfully just before, so an empty result now shows that the file is
    // read again for each call and not kept in memory.
    fs::remove(dir_ / "skills" / "forensic_layout_classifier.md");
    const size_t asked = script_->requests.size();
    EXPECT_TRUE(llm->classify_page_layout({{0, "Bank", 0.0}}).empty());
    EXPECT_EQ(script_->requests.size(), asked);
}

TEST_F(LocalLLMTest, RepairPromptAndAnswers) {
    auto llm = make();
    // Only objects in the list are kept: the first answer has three elements, "junk" is dropped
    // and 2 remain, although {"amount": 2} has neither date nor description. Anything but a list
    // under "transactions" gives nothing.
    const std::vector<std::pair<std::string, size_t>> cases = {
        {R"({"transactions": [{"date": "2024-03-01", "description": "COFFEE", "amount": -3.5,
             "page": 1}, "junk", {"amount": 2}]})",
         2},
        {R"({"transactions": []})", 0},
        {R"({"missing": []})", 0},
        {R"({"transactions": {"amount": 1}})", 0},
        {"not json", 0},
    };
    for (const auto& [answer, count] : cases) {
        answers({answer});
        EXPECT_EQ(llm->repair_transactions_forensically("COFFEE 3,50", 3.5).size(), count)
            << answer;
    }
    EXPECT_EQ(last().system, "Recover transactions.");
    EXPECT_EQ(last().user,
              "The mathematical discrepancy is 3.5. Find the missing transactions in this raw "
              "text stream: \nCOFFEE 3,50");
    EXPECT_EQ(last().max_tokens, 2048);
    // A whole amount keeps its decimal: 100.0 appears in the prompt as "100.0", not "100".
    llm->repair_transactions_forensically("x", 100.0);
    EXPECT_NE(last().user.find("discrepancy is 100.0."), std::string::npos);

    fs::remove(dir_ / "skills" / "forensic_transaction_recovery.md");
    const size_t asked = script_->requests.size();
    EXPECT_TRUE(llm->repair_transactions_forensically("x", 1.0).empty());
    EXPECT_EQ(script_->requests.size(), asked);
}

// The repair runs on a worker thread and the caller waits at most 150 ms for it, while the backend
// takes 400 ms. The caller gives up at about 150 ms, the second repair at about 300 ms, and the
// first call holds the model until about 400 ms.
TEST_F(LocalLLMTest, RepairThatOutlivesItsTimeoutGivesNothingAndTheNextOneWaitsBehindIt) {
    auto llm = make(150ms);
    answers({R"({"transactions": [{"amount": 1}]})"});
    script_->delay_ms = 400;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(llm->repair_transactions_forensically("x", 1.0).empty());
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 150ms);
    // Less than the backend's 400 ms: the caller went away on its own time-out and did not wait
    // for the call to end.
    EXPECT_LT(waited, 400ms);
    // The first call still runs in the worker; the next repair queues behind it and also
    // times out, while a task on this thread waits for the model lock and then succeeds.
    EXPECT_TRUE(llm->repair_transactions_forensically("y", 1.0).empty());
    // Shortens later calls only; the one in progress has already begun its 400 ms sleep, so the
    // merchant task below still has to wait for it.
    script_->delay_ms = 0;
    answers({R"({"entity": "AH", "method": "BEA"})"});
    EXPECT_EQ(llm->extract_merchant_details("z").entity, "AH");
    EXPECT_FALSE(script_->overlapped);
}

// Every task serves the budget of the request on its thread: a spent one asks nothing (not
// even a load), a live one bounds each call, and a repair on the worker ends with it too.
TEST_F(LocalLLMTest, EveryTaskEndsWithTheRequestsBudget) {
    auto llm = make(60s);
    const Decimal amount = Decimal::from_string("-1.00");
    {
        // The budget applies to this thread until the block ends, so the tasks after the block run
        // without one again.
        const BudgetScope spent{TimeBudget(0ms)};
        EXPECT_EQ(llm->extract_merchant_details("AH 1234").entity, "");
        EXPECT_FALSE(llm->extract_starting_year("Period 2023").has_value());
        EXPECT_TRUE(llm->classify_page_layout({{0, "Date", 1.0}}).empty());
        EXPECT_TRUE(llm->repair_transactions_forensically("x", 1.0).empty());
        EXPECT_FALSE(llm->categorise_transaction("HEMA", amount).has_value());
    }
    EXPECT_TRUE(script_->requests.empty());
    EXPECT_TRUE(script_->loads.empty());

    answers({R"({"starting_year": 2023})"});
    llm->extract_starting_year("Period 2023");
    EXPECT_FALSE(last().deadline.has_value()) << "no request, no deadline";

    const TimeBudget hour(1h);
    // Holds until the end of the test, so the two repairs below are bounded by the same hour,
    // although their inference runs on the worker.
    const BudgetScope scope(hour);
    llm->extract_merchant_details("AH 1234");
    llm->extract_starting_year("Period 2023");
    llm->classify_page_layout({{0, "Date", 1.0}});
    llm->categorise_transaction("HEMA", amount);
    // One request from before the scope plus four inside it. The loop below starts at 1 to skip
    // the first, which has no deadline. The answer suits only the year task, but the others are
    // recorded all the same.
    ASSERT_EQ(script_->requests.size(), 5u);
    for (size_t i = 1; i < script_->requests.size(); ++i)
        EXPECT_EQ(script_->requests[i].deadline, hour.deadline()) << script_->requests[i].user;
    // The repair's own time-out comes first here; with a longer one the request's end does.
    llm->repair_transactions_forensically("x", 1.0);
    ASSERT_TRUE(last().deadline.has_value());
    // The earlier of two ends applies: now plus the 60 s time-out falls well before the hour. With
    // 2 h below, the hour comes first and the deadline equals it exactly.
    EXPECT_LT(*last().deadline, hour.deadline());
    EXPECT_GT(*last().deadline, std::chrono::steady_clock::now());
    make(2h)->repair_transactions_forensically("x", 1.0);
    EXPECT_EQ(last().deadline, hour.deadline());
}

TEST_F(LocalLLMTest, CategorisationPromptAndAnswer) {
    auto llm = make();
    answers({R"({"category": "Shopping", "subcategory": "Retail", "confidence": 0.9,
                 "reasoning": "A shop.", "extra": [1]})"});
    auto answer =
        llm->categorise_transaction("HEMA UTRECHT", Decimal::from_string("-12.50"), "hema");
    ASSERT_TRUE(answer.has_value());
    // Returned unchanged, key order included; validation belongs to the categoriser.
    EXPECT_EQ(dump_compact(*answer),
              R"({"category":"Shopping","subcategory":"Retail","confidence":0.9,)"
              R"("reasoning":"A shop.","extra":[1]})");
    // The merchant line appears only when a merchant is passed; the SALARY call below starts with
    // its description. The amount keeps its two decimals, -12.50 and not -12.5.
    EXPECT_EQ(last().user,
              "Merchant (extracted): \"hema\"\nDescription: \"HEMA UTRECHT\"\n"
              "Amount: -12.50 — money out (debit)");
    EXPECT_EQ(last().max_tokens, 256);
    EXPECT_FLOAT_EQ(last().temperature, 0.1f);
    // One line per category with its subcategories joined by commas; a category without any still
    // gets its line, with nothing after the colon.
    EXPECT_NE(last().system.find("- Shopping: Retail, Groceries\n- Transfer: "), std::string::npos);
    EXPECT_EQ(last().system.find("### From"), std::string::npos);  // no examples

    llm->categorise_transaction("SALARY", Decimal::from_string("2500.00"));
    EXPECT_EQ(last().user, "Description: \"SALARY\"\nAmount: 2500.00 — money in (credit)");
    // Zero counts as money out: only an amount above zero is described as a credit.
    llm->categorise_transaction("ZERO", Decimal::from_string("0.00"));
    EXPECT_NE(last().user.find("money out (debit)"), std::string::npos);

    // "[1]" is valid JSON but not an object, the second is cut short and the third fails in the
    // backend; all three end in nullopt and none throws.
    for (const std::string bad : {"[1]", "{\"category\": ", "THROW"}) {
        answers({bad});
        EXPECT_EQ(llm->categorise_transaction("X", Decimal(1)), std::nullopt) << bad;
    }
}

TEST_F(LocalLLMTest, ExamplesComeFromTheLearningStoreThenCommunityPatterns) {
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dir_ / "cache.db").c_str(), &db), SQLITE_OK);
        // For "BEA Albert Heijn 99" the words searched are Albert and Heijn. Rows 1 to 4 contain
        // "albert" in some mix of cases, one more than the limit of three; row 5 does not match
        // and is there for the wildcard check below.
        const char* sql =
            "CREATE TABLE category_cache (description_hash TEXT PRIMARY KEY, category TEXT, "
            "subcategory TEXT, confidence REAL, source TEXT, description_text TEXT NOT NULL "
            "DEFAULT '', keyword TEXT NOT NULL DEFAULT '');"
            "INSERT INTO category_cache VALUES ('1','Shopping','Groceries',1,'manual',"
            "'albert heijn 1234','');"
            "INSERT INTO category_cache VALUES ('2','Shopping','Groceries',1,'manual',"
            "'ALBERT HEIJN AMSTERDAM','');"
            "INSERT INTO category_cache VALUES ('3','Leisure','Cinema',1,'manual','PATHE "
            "ALBERT','');"
            "INSERT INTO category_cache VALUES ('4','Shopping','Retail',1,'manual','ALBERT "
            "CUYP MARKET','');"
            "INSERT INTO category_cache VALUES ('5','Transfer','Person',1,'manual','X1000Y','');";
        ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    // "netflix" does not occur in the description. The second pattern matches through "ALBERT",
    // whatever its case, and "heijn" is next; "albert" would match too, but two community examples
    // have been found by then, so file order decides.
    write(dir_ / "community_rules.json", R"({"patterns": [
        {"match": ["netflix"], "category": "Leisure", "subcategory": "Streaming"},
        {"match": ["spotify", "ALBERT"], "category": "Shopping", "subcategory": "Groceries"},
        {"match": ["heijn"], "category": "Shopping", "subcategory": "Supermarket"},
        {"match": ["albert"], "category": "Shopping", "subcategory": "Third"}]})");
    auto llm = make();
    auto examples = llm->get_relevant_examples("BEA Albert Heijn 99");
    ASSERT_EQ(examples.size(), 5u);  // at most 3 personal, then at most 2 community
    // Only the source is checked: four rows match and three are returned, and this test does not
    // fix which.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(examples[static_cast<size_t>(i)].src, "Personal");
    EXPECT_EQ(examples[3],
              (FewShotExample{"spotify, ALBERT", "Shopping", "Groceries", "Community"}));
    EXPECT_EQ(examples[4], (FewShotExample{"heijn", "Shopping", "Supermarket", "Community"}));

    // Words of 3 characters or fewer are not searched; "%" and "_" match only themselves.
    EXPECT_TRUE(llm->get_relevant_examples("BEA 99 AH").empty());
    // As SQL wildcards both words would find X1000Y: "_" would stand for one of its zeros and "%"
    // for whatever follows. Both have four characters, so they are long enough to be searched, and
    // the empty result comes from matching them literally.
    EXPECT_TRUE(llm->get_relevant_examples("1_0% 100%").empty());

    answers({R"({"category": "Shopping"})"});
    llm->categorise_transaction("BEA Albert Heijn 99", Decimal(-5));
    const std::string& system = last().system;
    const auto personal = system.find("### From your Personal Training:\n- \"");
    const auto community = system.find(
        "\n\n### From Community Learning:\n- Pattern: \"spotify, ALBERT\" -> Shopping / Groceries\n"
        "- Pattern: \"heijn\" -> Shopping / Supermarket");
    ASSERT_NE(personal, std::string::npos) << system;
    ASSERT_NE(community, std::string::npos) << system;
    EXPECT_LT(personal, community);
}

TEST_F(LocalLLMTest, BrokenExampleSourcesDoNotStopCategorisation) {
    // SQLite reads the file's header at the first access, not on opening, so the error can surface
    // as late as the query. "Albert" and "Heijn" are both long enough to be searched, so the store
    // really is consulted.
    write(dir_ / "cache.db", "this is not a database");
    write(dir_ / "community_rules.json", "{broken");
    auto llm = make();
    answers({R"({"category": "Shopping"})"});
    EXPECT_TRUE(llm->categorise_transaction("Albert Heijn", Decimal(-5)).has_value());
}

TEST_F(LocalLLMTest, OneInferenceAtATimeAcrossTasksReloadsAndRepairs) {
    auto llm = make(5s);
    script_->delay_ms = 2;
    // One answer that suits all the tasks: each reads its own keys and ignores the rest, so the
    // threads needn't agree on whose turn it is.
    answers({R"({"entity": "AH", "method": "BEA", "starting_year": 2020, "labels": {},
                 "transactions": [], "category": "Shopping"})"});
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        while (!stop)
            llm->extract_merchant_details("a");
    });
    threads.emplace_back([&] {
        while (!stop)
            llm->extract_starting_year("b");
    });
    threads.emplace_back([&] {
        while (!stop)
            llm->repair_transactions_forensically("c", 1.0);
    });
    threads.emplace_back([&] {
        while (!stop)
            llm->categorise_transaction("d", Decimal(1));
    });
    threads.emplace_back([&] {
        // The pause lets the tasks get at the model between reloads. Each reload passes through
        // the backend's load, so an overlap with an inference would be noticed.
        while (!stop) {
            llm->reload();
            std::this_thread::sleep_for(1ms);
        }
    });
    std::this_thread::sleep_for(500ms);
    stop = true;
    for (auto& t : threads)
        t.join();
    EXPECT_FALSE(script_->overlapped);
    // At 2 ms or more per call, one at a time, 500 ms leave room for about 250 requests. The low
    // bound of 20 allows for a slow machine and still shows that the threads did not block each
    // other.
    EXPECT_GT(script_->requests.size(), 20u);
}

TEST(MaskNumbers, RunsStartingWithADigit) {
    // A run starts at a digit and goes on through digits, dots and commas, and the whole run
    // becomes one "X,XX". A dot or comma before the first digit stays, so ".5" gives ".X,XX"; a
    // hyphen ends the run. Digits of other scripts count too: the two Arabic-Indic ones form one
    // run.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"12-03-2024", "X,XX-X,XX-X,XX"},    {"1.234,56 EUR", "X,XX EUR"},
        {"v2.0 .5 ,3", "vX,XX .X,XX ,X,XX"}, {"٣٤ Arabic-Indic digits", "X,XX Arabic-Indic digits"},
        {"no numbers", "no numbers"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(mask_numbers(in), out) << in;
}

}  // namespace
}  // namespace kestrova::llm
