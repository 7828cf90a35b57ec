#pragma once
// The process's local language model: loads the selected GGUF file on first use, swaps it on
// demand, and runs the model tasks (each one chat completion whose answer is a JSON object).
// One inference at a time: the model is used under one lock, and a reload waits for the
// running call to end.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "services/llm/llm_backend.h"
#include "services/llm/model_catalog.h"
#include "services/llm/model_tasks.h"

namespace kestrova {
class Executor;
}

namespace kestrova::settings {
class SettingsStore;
}

namespace kestrova::llm {

struct FewShotExample {
    std::string desc;
    std::string cat;
    std::string sub;
    std::string src;  // "Personal" or "Community"
    bool operator==(const FewShotExample&) const = default;
};

struct LocalLLMOptions {
    // The model file to load; by default the selection in the settings document.
    std::function<fs::path()> active_model_path;
    fs::path skills_dir;            // the two prompt files
    fs::path cache_db;              // learning store, for personal examples
    fs::path community_rules_file;  // downloaded community patterns
    // The category taxonomy in English ({"categories": [{"key", "subcategories": [{"key"}]}]});
    // main.cpp hands in the categoriser's reader.
    std::function<Json()> taxonomy;
    std::chrono::milliseconds repair_timeout{std::chrono::seconds(60)};

    // Everything as the running service has it but the taxonomy, which main.cpp hands in; the
    // model selection is read from `settings`, which must outlive the engine.
    static LocalLLMOptions service_defaults(settings::SettingsStore& settings);
};

class LocalLLM : public ModelTasks {
  public:
    LocalLLM(std::unique_ptr<LlmBackend> backend, LocalLLMOptions options);
    ~LocalLLM() override;
    LocalLLM(const LocalLLM&) = delete;
    LocalLLM& operator=(const LocalLLM&) = delete;

    // Forgets the loaded model and loads the selected one; true when a model is loaded.
    bool reload();
    bool is_loaded();
    // Path of the loaded file; empty when none.
    std::string loaded_path();

    MerchantDetails extract_merchant_details(const std::string& description) override;
    std::optional<int> extract_starting_year(const std::string& header_text) override;
    PageLabels classify_page_layout(const std::vector<LayoutRow>& rows) override;
    std::vector<Json> repair_transactions_forensically(const std::string& trash_text,
                                                       double target_discrepancy) override;
    std::optional<Json> categorise_transaction(const std::string& description,
                                               const Decimal& amount,
                                               const std::string& merchant = "") override;

    std::vector<FewShotExample> get_relevant_examples(const std::string& description,
                                                      int limit = 5);
    std::string taxonomy_prompt();

  private:
    // Loads the selected model when none is loaded; call with mutex_ held.
    void ensure_model_locked();
    // One completion, parsed as JSON; nothing when no model is loaded. Throws on failure.
    std::optional<Json> ask(const ChatRequest& request);
    std::vector<Json> run_repair(const std::string& system, const std::string& user);

    std::unique_ptr<LlmBackend> backend_;
    LocalLLMOptions options_;
    std::mutex mutex_;  // the model: one inference, load or reload at a time
    std::string loaded_path_;
    std::mutex taxonomy_mutex_;
    std::string taxonomy_cache_;
    std::unique_ptr<Executor> repair_worker_;
};

// The model file the settings select: the custom file, else the selected catalogue file, when
// it exists; nothing otherwise (or when the settings cannot be read).
std::optional<fs::path> selected_model_path(settings::SettingsStore& settings,
                                            const std::vector<ModelSpec>& catalog,
                                            const fs::path& models_folder);
// The selected file, else `fallback`.
fs::path active_model_path(settings::SettingsStore& settings, const std::vector<ModelSpec>& catalog,
                           const fs::path& models_folder, const fs::path& fallback);

// The default model's place, searched once: the models folder, beside the executable, the
// shipped data folder, then development layouts (a file found there is copied once into the
// models folder). The models-folder path when nothing is found.
fs::path resolve_default_model_path();

// Masks every run that starts with a digit and goes on with digits, dots and commas as "X,XX".
std::string mask_numbers(const std::string& text);

}  // namespace kestrova::llm
