/*
 * Puts questions about bank statements to a local language model and turns its JSON answers into
 * plain values. The merchant, year, layout, repair and categorising calls build a prompt and send
 * it through ask(), which applies the current time budget, loads the model when needed and runs
 * the completion under mutex_. Repairs make that trip on repair_worker_, so that their caller can
 * stop waiting. The task methods log an exception from the model and give back an empty result, so
 * callers see "no answer". The last part picks the model file, from the settings' selection down
 * to a search for the default one.
 */
#include "services/llm/local_llm.h"

#include <unicode/uchar.h>

#include <future>
#include <mutex>
#include <set>
#include <system_error>

#include "core/executor.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "core/time_budget.h"
#include "services/llm/llama_backend.h"
#include "services/llm/model_settings.h"

namespace kestrova::llm {
namespace {

const Logger kLog("local_llm");

constexpr int kShortAnswerTokens = 128;  // merchant and year answers are one small object

// The two key names asked for here are the ones extract_merchant_details() looks up, so prompt and
// reader have to change together.
const char* const kMerchantSystem =
    "You are a forensic bank analyst. You read one bank transaction description.\n"
    "1. Name the specific merchant or person the payment is with (for example 'Albert Heijn' "
    "for a supermarket purchase, 'Netflix' for a streaming subscription).\n"
    "2. Recognise the payment-method code in the description, such as 'BEA', 'BETALPAAS', "
    "'BONIFICO', 'INCASSO', 'GIROCARD', 'POS' or 'VDP'.\n"
    "3. For a card payment that names no brand, give an empty entity; never a placeholder "
    "such as 'Retailer', 'Shop' or 'Unknown'.\n"
    "4. Answer only with a JSON object with the keys \"entity\" and \"method\".";

// The null offered for an unsure answer fails the integer test in extract_starting_year() and so
// ends as no year.
const char* const kYearSystem =
    "You read the header of a bank statement and find the chronological starting year "
    "(\"date from\") of its transactions. Several dates may appear; period words such as "
    "'Period', 'From', 'Van' or 'Tot' mark the start of the statement period. Ignore the date "
    "on which the statement was printed or generated. Answer only with a JSON object with the "
    "one key \"starting_year\" holding the year as an integer, or null when you are unsure.";

const char* const kLayoutUser =
    "Classify each row of this bank statement page. Return ONLY the JSON object described in "
    "the system prompt.";

// Kept in lower case because an answer's label is lowered before it is looked up here; a label
// outside the set is dropped.
const std::set<std::string> kRowLabels = {"column_header", "header", "footer", "body", "unknown"};

// Splits on runs of white space, as str.split() does.
std::vector<std::string> split_words(const std::string& s) {
    std::vector<std::string> words;
    std::u32string word;
    for (char32_t c : text::to_u32(s)) {
        if (text::is_space(c)) {
            if (!word.empty()) words.push_back(text::to_utf8(word));
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    // A word that ends the text has no blank after it to push it out inside the loop.
    if (!word.empty()) words.push_back(text::to_utf8(word));
    return words;
}

// Text of a JSON value as the answer gave it: strings as they are, other values as JSON.
std::string json_text(const Json& value) {
    return value.is_string() ? value.get<std::string>() : dump_compact(value);
}

// A row index written as text: optional blanks and sign, then decimal digits of any script,
// single underscores between them allowed (what int() accepts).
std::optional<int> parse_index(const std::string& key) {
    const std::u32string s = text::to_u32(text::strip(key));
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[0] == U'+' || s[0] == U'-')) {
        negative = s[0] == U'-';
        ++i;
    }
    int64_t value = 0;
    int digits = 0;
    bool after_underscore = false;
    for (; i < s.size(); ++i) {
        const char32_t c = s[i];
        // An underscore counts only straight after a digit: "1_0" reads as 10, while "_1", "1__0"
        // and "1_" give nothing. The last of these is caught after the loop by after_underscore.
        if (c == U'_' && digits > 0 && !after_underscore) {
            after_underscore = true;
            continue;
        }
        if (!text::is_digit(c)) return std::nullopt;
        value = value * 10 + u_charDigitValue(static_cast<UChar32>(c));
        // Tested after each digit, so the 64-bit value cannot overflow however long the key is.
        // The sign is applied only at the end, so the lowest result is -2147483647.
        if (value > INT32_MAX) return std::nullopt;
        ++digits;
        after_underscore = false;
    }
    if (digits == 0 || after_underscore) return std::nullopt;
    return static_cast<int>(negative ? -value : value);
}

std::string seconds_text(std::chrono::milliseconds d) {
    // Whole seconds are written without a fraction: 60000 ms gives "60s", 1500 ms falls through to
    // the line below and gives "1.5s".
    if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + "s";
    return Json(static_cast<double>(d.count()) / 1000.0).dump() + "s";
}

// Makes a word match literally inside a LIKE pattern: "50%_a" becomes "50\%\_a". The backslash is
// the character named by the ESCAPE clause in personal_examples(), so the two belong together.
// Going byte by byte is fine for UTF-8, as these three ASCII bytes do not occur inside longer
// characters.
std::string escape_like(const std::string& word) {
    std::string out;
    for (char c : word) {
        if (c == '%' || c == '_' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// Rows of the learning store whose description holds any of the words (letter case ignored).
std::vector<FewShotExample> personal_examples(const fs::path& db_path,
                                              const std::vector<std::string>& words, int limit) {
    std::vector<FewShotExample> out;
    std::error_code ec;
    if (!fs::exists(db_path, ec)) return out;  // nothing learned yet
    sqlite::OpenOptions options;
    // A lookup must neither create the learning store nor change it.
    options.create = false;
    options.read_only = true;
    sqlite::Database db = sqlite::Database::open(db_path.string(), options);
    // A store without the table yet counts as nothing learned; preparing the SELECT below would
    // fail on it.
    if (!db.query_integer("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?",
                          "category_cache"))
        return out;
    // Needs at least one word, since an empty list would leave WHERE without a condition;
    // get_relevant_examples() checks this before calling.
    std::string sql = "SELECT description_text, category, subcategory FROM category_cache WHERE ";
    // One condition per word, joined by OR. The words themselves are bound as parameters, so
    // quotes in a description cannot break the statement.
    for (size_t i = 0; i < words.size(); ++i) {
        sql += (i > 0 ? " OR " : "");
        sql += "description_text LIKE ? ESCAPE '\\'";
    }
    sql += " LIMIT ?";
    sqlite::Statement stmt = db.prepare(sql);
    // SQLite numbers its parameters from 1. After the loop index stands on the last one, the
    // LIMIT: with two words the patterns are 1 and 2 and the limit is 3.
    int index = 1;
    for (const auto& word : words)
        stmt.bind(index++, "%" + escape_like(word) + "%");
    stmt.bind(index, limit);
    while (stmt.step())
        out.push_back({stmt.text(0), stmt.text(1), stmt.text(2), "Personal"});
    return out;
}

}  // namespace

LocalLLM::LocalLLM(std::unique_ptr<LlmBackend> backend, LocalLLMOptions options)
    : backend_(std::move(backend)),
      options_(std::move(options)),
      // The one worker of forensic repairs: a caller that gives up waiting leaves its call
      // running there, and the next repair queues behind it.
      repair_worker_(std::make_unique<Executor>("ai-forensic-rep")) {}

// The worker goes first: a repair still running uses the backend.
LocalLLM::~LocalLLM() {
    repair_worker_.reset();
}

// Does not throw when the file is missing or fails to load: it logs and leaves the backend
// unloaded, so callers test loaded() afterwards. A failed attempt is not remembered, and the next
// call tries again.
void LocalLLM::ensure_model_locked() {
    // A loaded model is kept even if the selection has changed since; only reload() swaps it.
    if (backend_->loaded()) return;
    fs::path path;
    try {
        path = options_.active_model_path ? options_.active_model_path() : fs::path();
    } catch (const std::exception&) {
        // No path: reported below as a model not found.
    }
    std::error_code ec;
    if (path.empty() || !fs::exists(path, ec)) {
        kLog.warning("AI model not found at " + path.string() +
                     ". Install or select a model from Settings → AI Model to enable local AI.");
        return;
    }
    try {
        backend_->load(path.string());
        loaded_path_ = path.string();
    } catch (const std::exception& e) {
        loaded_path_.clear();
        kLog.error(std::string("Failed to load Local AI: ") + e.what());
    }
}

bool LocalLLM::reload() {
    // Unloading and loading happen under one hold of the lock, so no other call can find the model
    // missing halfway.
    std::lock_guard lock(mutex_);
    backend_->unload();
    // Cleared here because ensure_model_locked() returns early when there is no file and leaves
    // the path as it was.
    loaded_path_.clear();
    ensure_model_locked();
    return backend_->loaded();
}

bool LocalLLM::is_loaded() {
    std::lock_guard lock(mutex_);
    return backend_->loaded();
}

std::string LocalLLM::loaded_path() {
    std::lock_guard lock(mutex_);
    return loaded_path_;
}

std::optional<Json> LocalLLM::ask(const ChatRequest& request) {
    // The call ends with the budget of the request it serves.
    ChatRequest bounded = request;
    // The earlier of the two deadlines wins; a request without a deadline takes over that of the
    // budget.
    if (const std::optional<TimeBudget> budget = current_budget()) {
        // Checked before the lock is taken, so a request whose time has run out does not queue
        // behind a running inference.
        if (budget->spent()) throw LlmTimeUp();
        if (!bounded.deadline || budget->deadline() < *bounded.deadline)
            bounded.deadline = budget->deadline();
    }
    std::string answer;
    {
        // Held for loading and inference together, so a reload cannot take the model away in
        // between. Parsing needs no model and runs after the lock is released.
        std::lock_guard lock(mutex_);
        ensure_model_locked();
        if (!backend_->loaded()) return std::nullopt;
        answer = backend_->complete(bounded);
    }
    auto parsed = parse_json(answer);
    // Only the start of the answer goes into the message, which ends up in the log.
    if (!parsed) throw LlmError("the answer is not valid JSON: " + text::truncate(answer, 80));
    return parsed;
}

// A key that is missing or null leaves its field as MerchantDetails sets it up, and a value that
// is not a string is kept as its JSON text, so an entity of 7 becomes "7".
MerchantDetails LocalLLM::extract_merchant_details(const std::string& description) {
    MerchantDetails details;
    try {
        auto answer =
            ask({kMerchantSystem, "Description: " + description, 0.1f, kShortAnswerTokens});
        if (!answer) return details;
        if (!answer->is_object()) throw LlmError("the answer is not a JSON object");
        auto entity = answer->find("entity");
        if (entity != answer->end() && !entity->is_null())
            details.entity = text::strip(json_text(*entity));
        auto method = answer->find("method");
        if (method != answer->end() && !method->is_null())
            details.method = text::strip(json_text(*method));
    } catch (const std::exception& e) {
        kLog.warning(std::string("AI Merchant Extraction failed: ") + e.what());
        // A fresh object, so that an entity already read does not come back without its method
        // when a later step throws.
        return MerchantDetails{};
    }
    return details;
}

std::optional<int> LocalLLM::extract_starting_year(const std::string& header_text) {
    try {
        // Only the first 1000 characters are sent, which keeps the prompt short; a date further
        // down is not seen.
        auto answer = ask({kYearSystem, "Header Text: " + text::truncate(header_text, 1000), 0.0f,
                           kShortAnswerTokens});
        if (!answer || !answer->is_object()) return std::nullopt;
        auto year = answer->find("starting_year");
        // Only a JSON integer is taken: 2023 passes, the string "2023" and the fraction 2023.5 do
        // not.
        if (year == answer->end() || !year->is_number_integer()) return std::nullopt;
        // Read as 64 bits and checked against the range before it is narrowed, so a huge number
        // cannot wrap round into a believable year. Both 1900 and 2100 are accepted.
        const auto value = year->get<int64_t>();
        if (value < 1900 || value > 2100) return std::nullopt;
        log_stderr("[sidecar] AI YEAR DETECTION: Extracted starting year " + std::to_string(value));
        return static_cast<int>(value);
    } catch (const std::exception& e) {
        kLog.warning(std::string("AI Year Extraction failed: ") + e.what());
        return std::nullopt;
    }
}

std::string mask_numbers(const std::string& input) {
    std::u32string out;
    bool in_run = false;
    for (char32_t c : text::to_u32(input)) {
        // A dot or comma is swallowed only inside a run, and any other character ends it.
        // "1.234,56 EUR" becomes "X,XX EUR", "12-03-2024" becomes "X,XX-X,XX-X,XX", and ".50"
        // becomes ".X,XX" because the dot comes before the first digit. In "10, paid" the comma
        // goes with the number.
        if (text::is_digit(c) || (in_run && (c == U'.' || c == U','))) {
            if (!in_run) out += U"X,XX";
            in_run = true;
            continue;
        }
        in_run = false;
        out.push_back(c);
    }
    return text::to_utf8(out);
}

PageLabels LocalLLM::classify_page_layout(const std::vector<LayoutRow>& rows) {
    PageLabels labels;
    // Both this test and the model check below come before any file is read, so a call that cannot
    // be answered ends early.
    if (budget_spent()) return labels;
    {
        // The lock is given up at the end of this block because ask() takes it again; mutex_ is
        // not recursive, and holding it on would deadlock.
        std::lock_guard lock(mutex_);
        ensure_model_locked();
        if (!backend_->loaded()) return labels;
    }
    const fs::path skill = options_.skills_dir / "forensic_layout_classifier.md";
    std::string system;
    std::error_code ec;
    if (!fs::exists(skill, ec)) {
        kLog.warning("Layout classifier skill not found at " + skill.string());
        return labels;
    }
    try {
        const std::string content = read_file(skill);
        // The whole file serves as the prompt unless a complete fenced block is found after the
        // heading.
        system = text::strip(content);
        const auto heading = content.find("## System Prompt");
        if (heading != std::string::npos) {
            const auto open = content.find("```", heading);
            if (open != std::string::npos) {
                // The block starts at the line break after the opening fence, so a language tag on
                // the fence line stays out of the prompt. Looking for the closing fence from there
                // also keeps the opening one from being found twice.
                const auto body = content.find('\n', open);
                const auto close =
                    body == std::string::npos ? std::string::npos : content.find("```", body);
                if (close != std::string::npos)
                    system = text::strip(content.substr(body, close - body));
            }
        }
    } catch (const std::exception& e) {
        kLog.warning(std::string("Failed to load layout classifier skill: ") + e.what());
        return labels;
    }

    std::string user = std::string(kLayoutUser) + "\n\nROWS:";
    for (const auto& row : rows) {
        // The row number stays readable because the answer refers to rows by it, while the digits
        // in the row's own text are masked. A row 3 with "Saldo 12,50" is sent as "3: Saldo X,XX".
        user += "\n" + std::to_string(row.index) + ": " + mask_numbers(text::strip(row.text));
    }
    log_stderr("[sidecar] LAYOUT CLASSIFIER: Submitting " + std::to_string(rows.size()) +
               " masked rows to AI.");
    try {
        auto answer = ask({system, user, 0.0f, 1024});
        if (!answer) return labels;
        if (answer->is_object()) {
            // The expected shape is {"labels": {"0": "header", "1": "body"}}. Another shape is not
            // an error; it yields no labels.
            auto member = answer->find("labels");
            if (member != answer->end() && member->is_object()) {
                for (auto it = member->begin(); it != member->end(); ++it) {
                    // JSON object keys are strings, so the row number has to be parsed back. A bad
                    // key or label costs only its own row, and the others are kept.
                    auto index = parse_index(it.key());
                    if (!index || !it->is_string()) continue;
                    const std::string label = text::to_lower(it->get<std::string>());
                    // Different keys can stand for one row, such as "1" and "+1"; the one met
                    // later replaces the earlier.
                    if (kRowLabels.count(label) > 0) labels.insert_or_assign(*index, label);
                }
            }
        }
        log_stderr("[sidecar] LAYOUT CLASSIFIER: AI returned " + std::to_string(labels.size()) +
                   " valid labels.");
    } catch (const std::exception& e) {
        kLog.warning(std::string("Layout classification failed: ") + e.what());
        return PageLabels{};
    }
    return labels;
}

// Runs on the repair worker's thread and may throw; the exception travels through the future to
// repair_transactions_forensically(). The answer may be a bare array or an object with a
// "transactions" array, and anything else counts as no rows found.
std::vector<Json> LocalLLM::run_repair(const std::string& system, const std::string& user) {
    auto answer = ask({system, user, 0.0f, 2048});
    std::vector<Json> found;
    if (!answer) return found;
    // Points into answer, so answer has to stay alive and unchanged until the rows are copied out.
    const Json* list = nullptr;
    if (answer->is_array()) {
        list = &*answer;
    } else if (answer->is_object()) {
        auto member = answer->find("transactions");
        if (member != answer->end() && member->is_array()) list = &*member;
    }
    if (list == nullptr) return found;
    for (const auto& item : *list) {
        if (item.is_object()) found.push_back(item);  // rows are read as objects
    }
    return found;
}

std::vector<Json> LocalLLM::repair_transactions_forensically(const std::string& trash_text,
                                                             double target_discrepancy) {
    // The repair ends with the request's budget, and at its own time-out before that.
    TimeBudget budget(options_.repair_timeout);
    // With a repair time-out of 60 s and 20 s left in the request, the repair gets the 20 s.
    if (const std::optional<TimeBudget> request = current_budget();
        request && request->deadline() < budget.deadline())
        budget = *request;
    if (budget.spent()) return {};
    {
        std::lock_guard lock(mutex_);
        ensure_model_locked();
        if (!backend_->loaded()) return {};
    }
    std::string system;
    try {
        // Read on the caller's thread, so a prompt file that cannot be read ends the repair before
        // anything is queued.
        system = read_file(options_.skills_dir / "forensic_transaction_recovery.md");
    } catch (const std::exception& e) {
        kLog.warning(std::string("AI Forensic Repair failed: ") + e.what());
        return {};
    }
    // Json writes the number in a short form that does not depend on the locale, so 12.5 is sent
    // as "12.5".
    const std::string gap = Json(target_discrepancy).dump();
    const std::string user = "The mathematical discrepancy is " + gap +
                             ". Find the missing transactions in this raw text stream: \n" +
                             trash_text;
    // Measured only now, so the time spent on loading the model and reading the prompt has already
    // been taken off the wait.
    const std::chrono::milliseconds wait = budget.left();
    const std::string timeout = seconds_text(wait);
    log_stderr("[sidecar] AI FORENSIC REPAIR: Analyzing trash buffer for a discrepancy (timeout " +
               timeout + ")...");

    // The worker serves the same budget, so a repair the caller stopped waiting for ends too.
    auto task =
        std::make_shared<std::packaged_task<std::vector<Json>()>>([this, system, user, budget] {
            // The job runs outside the caller's own scope, so the budget is set again here for
            // ask() to pick up through current_budget().
            const BudgetScope scope(budget);
            return run_repair(system, user);
        });
    std::future<std::vector<Json>> result = task->get_future();
    // A packaged_task cannot be copied; the shared pointer makes the posted function copyable and
    // keeps the task alive after this method has returned.
    repair_worker_->post([task] { (*task)(); });
    // Giving up does not stop the job. The future of a packaged_task does not block when it is
    // destroyed, as one from std::async would, so the return below is immediate.
    if (result.wait_for(wait) != std::future_status::ready) {
        log_stderr("[sidecar] AI FORENSIC REPAIR: timed out after " + timeout +
                   " — falling back to un-repaired reconciliation (the gap will remain).");
        return {};
    }
    try {
        // Rethrows here whatever run_repair() threw on the worker.
        return result.get();
    } catch (const std::exception& e) {
        kLog.warning(std::string("AI Forensic Repair failed: ") + e.what());
        return {};
    }
}

// Collects personal examples first and community ones after them. With the default limit of 5 that
// is at most 5 / 2 + 1 = 3 personal and 5 / 2 = 2 community examples. Each source has its own try
// block, so a failure in one still leaves the results of the other.
std::vector<FewShotExample> LocalLLM::get_relevant_examples(const std::string& description,
                                                            int limit) {
    std::vector<FewShotExample> examples;
    std::vector<std::string> words;
    for (auto& word : split_words(description)) {
        // Words of up to three characters are too common to tell payments apart: "bij de Jumbo"
        // searches for "Jumbo" only. Code points are counted, so an accented letter counts once
        // although it takes several bytes.
        if (text::code_point_count(word) > 3) words.push_back(word);
    }
    if (!words.empty()) {
        try {
            examples = personal_examples(options_.cache_db, words, limit / 2 + 1);
        } catch (const std::exception& e) {
            kLog.warning(std::string("Failed to fetch personal examples: ") + e.what());
        }
    }
    try {
        std::error_code ec;
        if (!options_.community_rules_file.empty() &&
            fs::exists(options_.community_rules_file, ec)) {
            auto doc = parse_json(read_file(options_.community_rules_file));
            if (!doc) throw std::runtime_error("community rules file is not valid JSON");
            const std::string haystack = text::to_lower(description);
            // A document that is not an object counts as one without patterns.
            const Json patterns =
                doc->is_object() ? doc->value("patterns", Json::array()) : Json::array();
            int taken = 0;
            for (const auto& pattern : patterns) {
                if (taken >= limit / 2) break;
                if (!pattern.is_object()) continue;
                const Json match = pattern.value("match", Json::array());
                if (!match.is_array()) continue;
                std::vector<std::string> texts;
                bool relevant = false;
                for (const auto& m : match) {
                    if (!m.is_string()) continue;
                    texts.push_back(m.get<std::string>());
                    // A plain substring test on lowered text, not one on whole words: the pattern
                    // "ing" also matches "parking".
                    if (haystack.find(text::to_lower(texts.back())) != std::string::npos)
                        relevant = true;
                }
                if (!relevant) continue;
                std::string joined;
                // Lists all texts of the pattern, not just the one that matched, so the model sees
                // the whole group as one example.
                for (size_t i = 0; i < texts.size(); ++i)
                    joined += (i ? ", " : "") + texts[i];
                examples.push_back({joined, json_text(pattern.value("category", Json(""))),
                                    json_text(pattern.value("subcategory", Json(""))),
                                    "Community"});
                ++taken;
            }
        }
    } catch (const std::exception& e) {
        kLog.warning(std::string("Failed to fetch community examples: ") + e.what());
    }
    return examples;
}

// Builds one line per category, such as "- food: groceries, dining", and keeps the text for later
// calls; a taxonomy that changes afterwards is not picked up. An empty result is not kept, so a
// reader that failed or had nothing is asked again next time. The separate mutex spares callers
// the wait for a running inference.
std::string LocalLLM::taxonomy_prompt() {
    std::lock_guard lock(taxonomy_mutex_);
    if (!taxonomy_cache_.empty()) return taxonomy_cache_;
    try {
        if (!options_.taxonomy) return "";
        const Json taxonomy = options_.taxonomy();
        std::string text;
        for (const auto& category : taxonomy.value("categories", Json::array())) {
            std::string line = "- " + json_text(category.value("key", Json(""))) + ": ";
            bool first = true;
            for (const auto& sub : category.value("subcategories", Json::array())) {
                line += (first ? "" : ", ") + json_text(sub.value("key", Json("")));
                first = false;
            }
            text += (text.empty() ? "" : "\n") + line;
        }
        taxonomy_cache_ = text;
        return text;
    } catch (const std::exception&) {
        return "";
    }
}

std::optional<Json> LocalLLM::categorise_transaction(const std::string& description,
                                                     const Decimal& amount,
                                                     const std::string& merchant) {
    try {
        const auto examples = get_relevant_examples(description);
        std::string personal, community;
        for (const auto& ex : examples) {
            // The source decides the block, and anything but "Community" goes to the personal one.
            // The prompt can then tell the user's own choices from shared patterns.
            std::string& block = ex.src == "Community" ? community : personal;
            block += std::string("\n- ") + (ex.src == "Community" ? "Pattern: " : "") + "\"" +
                     ex.desc + "\" -> " + ex.cat + " / " + ex.sub;
        }
        std::string example_block;
        if (!personal.empty()) example_block += "### From your Personal Training:" + personal;
        if (!community.empty()) {
            // The blank line is only needed when a personal block stands before this one.
            example_block += std::string(example_block.empty() ? "" : "\n\n") +
                             "### From Community Learning:" + community;
        }

        std::string system =
            "You are a professional bank statement analyst. Categorise the transaction into a "
            "valid Category and Subcategory.\n\n"
            "Pick the category and the subcategory exactly from this list "
            "(category: subcategories):\n" +
            taxonomy_prompt() + "\n\n";
        // Left out altogether without examples, so the prompt has no heading with nothing under
        // it.
        if (!example_block.empty()) {
            system += "Examples from the user's own manual choices:\n" + example_block + "\n\n";
        }
        system +=
            "Answer with strictly valid JSON and nothing else, with the keys \"category\", "
            "\"subcategory\", \"confidence\" (a number from 0.0 to 1.0: how sure you are) and "
            "\"reasoning\" (one short sentence).\n"
            "If you do not recognise the merchant, give a low confidence rather than a "
            "confident guess.";

        std::string user;
        if (!merchant.empty()) user += "Merchant (extracted): \"" + merchant + "\"\n";
        user += "Description: \"" + description + "\"\n";
        // The direction is spelled out in words so that the model need not work it out from the
        // sign.
        user += "Amount: " + amount.to_string() + " — " +
                (amount.is_positive() ? "money in (credit)" : "money out (debit)");

        auto answer = ask({system, user, 0.1f, 256});
        if (!answer) return std::nullopt;
        if (!answer->is_object()) throw LlmError("the answer is not a JSON object");
        // Only the outer shape has been checked. The caller has to test the keys, the category
        // names and the range of the confidence itself.
        return answer;
    } catch (const std::exception& e) {
        kLog.error(std::string("Local AI inference failed: ") + e.what());
        return std::nullopt;
    }
}

std::optional<fs::path> selected_model_path(settings::SettingsStore& settings,
                                            const std::vector<ModelSpec>& catalog,
                                            const fs::path& models_folder) {
    ModelSelection selection;
    try {
        // Unreadable settings count as no selection, which lets callers go on to their fallback.
        selection = read_model_selection(settings);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    std::error_code ec;
    // A custom selection whose file is gone gives nothing; it does not fall through to the
    // catalogue.
    if (selection.model_id == kCustomModelId) {
        if (!selection.custom_path.empty() && fs::exists(selection.custom_path, ec)) {
            return fs::path(selection.custom_path);
        }
        return std::nullopt;
    }
    for (const auto& spec : catalog) {
        // The file has to be present as well: a catalogue model that is selected but not
        // downloaded gives nothing. The error_code form of exists() reports trouble as "not there"
        // instead of throwing.
        if (spec.id == selection.model_id && fs::exists(models_folder / spec.filename, ec)) {
            return models_folder / spec.filename;
        }
    }
    return std::nullopt;
}

fs::path active_model_path(settings::SettingsStore& settings, const std::vector<ModelSpec>& catalog,
                           const fs::path& models_folder, const fs::path& fallback) {
    return selected_model_path(settings, catalog, models_folder).value_or(fallback);
}

fs::path resolve_default_model_path() {
    const std::string file = kDefaultModelFile;
    const fs::path cached = models_dir() / file;
    std::error_code ec;
    // On Linux this link names the running program. Where it cannot be read the path is empty, and
    // the steps that start from the program's folder are skipped.
    fs::path exe_dir = fs::read_symlink("/proc/self/exe", ec).parent_path();
    // The order is the priority, with the models folder first. The list also feeds the error
    // message at the end.
    std::vector<fs::path> searched{cached};
    if (!exe_dir.empty()) searched.push_back(exe_dir / file);
    searched.push_back(shipped_data_dir() / file);
    for (const auto& candidate : searched) {
        if (fs::exists(candidate, ec)) return candidate;
    }
    // Development layouts: the source tree's service folder above the build folder.
    fs::path dir = exe_dir;
    // Climbs at most eight folders and stops at the root, whose parent is itself. From
    // /a/build/bin it looks in /a/build, then in /a, then in the root.
    for (int depth = 0; depth < 8 && !dir.empty() && dir != dir.parent_path(); ++depth) {
        dir = dir.parent_path();
        for (const fs::path& candidate :
             {dir / "service" / file, dir / "service" / "services" / "llm" / file}) {
            searched.push_back(candidate);
            if (!fs::exists(candidate, ec)) continue;
            if (!fs::exists(cached, ec)) {
                try {
                    make_private_dirs(cached.parent_path());
                    fs::copy_file(candidate, cached);
                } catch (const std::exception& e) {
                    // A failed copy is no reason to fail the search, as the file found can be used
                    // where it is.
                    kLog.warning("Could not cache Qwen model to " + cached.string() + ": " +
                                 e.what() + " — using source path directly.");
                }
            }
            return candidate;
        }
    }
    std::string list;
    for (const auto& p : searched)
        list += "\n  " + p.string();
    kLog.error("Qwen model " + file + " not found. Searched:" + list + "\nPlace the file under " +
               "~/.kestrova/models/ or select a model from Settings → AI Model.");
    // The file is not there, but the path is still useful: ensure_model_locked() names it in its
    // warning, and a file put there later is found on the next attempt.
    return cached;
}

namespace {

// The default model's place, searched at the first call and kept: the search walks folders
// and may copy the model file once.
class DefaultModelPlace {
  public:
    const fs::path& get() {
        // Callers on several threads wait for the one search. Afterwards path_ no longer changes,
        // so handing out a reference is fine. Should the search throw, call_once leaves the flag
        // unset and the next call searches again.
        std::call_once(searched_, [this] { path_ = resolve_default_model_path(); });
        return path_;
    }

  private:
    std::once_flag searched_;
    fs::path path_;
};

}  // namespace

LocalLLMOptions LocalLLMOptions::service_defaults(settings::SettingsStore& settings) {
    LocalLLMOptions options;
    // Only when the settings select no model, and then once for these options and their copies.
    options.active_model_path = [&settings, fallback = std::make_shared<DefaultModelPlace>()] {
        // Settings and catalogue are read at each call, so a new selection counts from the next
        // load on. The fallback sits behind a shared pointer because a once_flag cannot be copied,
        // while the function and the options can.
        if (auto selected = selected_model_path(settings, get_catalog(), models_dir()))
            return *selected;
        return fallback->get();
    };
    options.skills_dir = shipped_data_dir() / "skills";
    options.cache_db = data_root() / "cache.db";
    options.community_rules_file = data_root() / "community_rules.json";
    return options;
}

}  // namespace kestrova::llm
