#pragma once
// The categoriser: gives every line of a statement a category, subcategory, payment method,
// confidence and source through ordered layers — the user's exact overrides, keyword rules and
// merchant memory, the shipped rules and merchant dictionary, the transfer fallback, the local
// model (only with consent) and the inflow, card and person fallbacks — then moves credits
// out of spending categories and flags large cash withdrawals.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "models/statement_records.h"

namespace kestrova::llm {
class ModelTasks;
}

namespace kestrova::categorise {

class LearningStore;
class Taxonomy;

// The time one categorisation request gives the model pass that the user consented to: the
// lines it has not reached by then stay uncategorised and are listed as unknown merchants, as
// without consent. The model's calls read it from the request's budget scope.
inline constexpr std::chrono::seconds kModelPassBudget{20};

struct CategoriserOptions {
    std::filesystem::path shipped_rules;  // category_rules.json as shipped
    std::filesystem::path user_rules;     // the user's copy, which the layers read
    std::filesystem::path dictionary;     // merchant_dictionary.json
    const Taxonomy* taxonomy = nullptr;   // closes the model's answers to known categories
    LearningStore* store = nullptr;       // null: the three store layers are skipped
    llm::ModelTasks* model = nullptr;     // null: no model layer
    // The settings document (for large_cash_threshold).
    std::function<Json()> settings;
};

struct CategoriseResult {
    std::vector<Transaction> transactions;  // in input order
    int rule_count = 0;
    int cached_count = 0;                        // exact, keyword, memory and model decisions
    std::vector<std::string> unknown_merchants;  // sorted, without repeats
};

class Categoriser {
  public:
    explicit Categoriser(CategoriserOptions options);
    ~Categoriser();
    Categoriser(const Categoriser&) = delete;
    Categoriser& operator=(const Categoriser&) = delete;

    // Throws only when neither the user's rules nor the shipped rules exist. The model pass
    // ends with the budget of the thread's request (core/time_budget.h).
    CategoriseResult categorise(const std::vector<Transaction>& transactions,
                                bool ai_consent = false,
                                const std::vector<std::string>& skip_merchants = {},
                                const std::vector<std::string>& account_holders = {});

  private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

// The counterparty type of a transfer: a hint group's subcategory, "Person" for an initial
// and a name, else what the mechanism implies ("Direct Debit", "Recurring", ...).
std::string classify_transfer_subcategory(const std::string& description,
                                          const std::string& mechanism);
// "Refund", a transfer's counterparty type, or "Unidentified".
std::string inflow_subcategory(const std::string& description);
// True for a category a credit can never have (spending kinds): the inflow guard files a credit
// given one as a transfer.
bool is_outward_only(std::string_view category);
// True for a category a debit can never have (income): the outflow guard files a debit given
// one as a transfer.
bool is_inward_only(std::string_view category);
// Lower-case name pieces of a holder ("Ruben A. Falk" -> ruben, falk).
std::vector<std::string> holder_tokens(const std::string& holder);

}  // namespace kestrova::categorise
