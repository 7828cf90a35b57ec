#pragma once
// The learning store ~/.kestrova/cache.db, one file for every workspace scope: the user's
// corrections by exact description, keyword rules, and the merchant memory by merchant key
// and by counterparty IBAN. Each operation opens and closes its own connection; opening
// creates missing tables, renames legacy category names, moves IBAN rules of older stores
// under their account's identity and, once per store, derives merchant rules from older
// corrections. A store that cannot be read is reported, never replaced.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/sqlite.h"
#include "services/categorise/pattern_classifier.h"

namespace kestrova::llm {
class ModelTasks;
}

namespace kestrova::categorise {

// SHA-256 (lower-case hex) of a normalised description: the key of an exact override.
std::string description_hash(std::string_view normalised);
// The text an exact override is kept under: the normalised description, with the number of a
// cheque, which normalising drops, so that one correction never relabels every cheque.
std::string override_text(std::string_view normalised, std::string_view description);
// The merchant key of a text when it has at least three characters, else empty; a cheque's
// key holds its number.
std::string merchant_key_of(std::string_view text);
// The key of the text itself, then the key of its normalised form when that differs.
std::vector<std::string> merchant_keys_of(std::string_view text);
// The key of an IBAN rule: the account's identity (core/account_number); empty means no IBAN.
std::string iban_rule_key(const std::optional<std::string>& iban);

struct RuleTarget {
    std::string category;
    std::string subcategory;
};

struct StoredOverride {
    std::string category;
    std::string subcategory;
    double confidence = 1.0;
    std::string source;
};

struct KeywordRuleEntry {
    std::string keyword;
    std::string category;
    std::string subcategory;
    bool skipped_legacy = false;  // a payment-mechanism word the keyword layer never applies

    Json to_json() const;
};

// One pattern offered to the community sync, already scrubbed.
struct CommunityShare {
    std::string description;
    std::string category;
    std::string subcategory;
    double confidence = 1.0;
    std::string keyword;
    std::optional<std::string> original_description;
    std::optional<std::string> auth_token;
};
using ShareSink = std::function<void(const CommunityShare&)>;

// One correction made by the user.
struct Correction {
    std::string description_clean;
    std::string category;
    std::string subcategory;
    double confidence = 1.0;
    std::string source = "manual";
    bool allow_sync = true;
    std::string keyword;
    std::optional<std::string> auth_token;
    std::optional<std::string> counterparty_iban;
};

struct LearningStoreOptions {
    std::filesystem::path db_path;          // cache.db
    std::filesystem::path classifier_file;  // local_ai_model.json
    int busy_timeout_ms = 5000;
    // Names the merchant of a description when no keyword was typed; may be null.
    llm::ModelTasks* model = nullptr;
    // Receives scrubbed corrections for the community sync; may be empty.
    ShareSink share;
    // The user's community-sync setting, asked before every share; sharing is allowed when
    // this is empty.
    std::function<bool()> community_sync_allowed;

    // The files under ~/.kestrova, with the community-sync switch of the settings document
    // that `settings` reads (without a reader, sharing is allowed).
    static LearningStoreOptions service_defaults(std::function<Json()> settings);
};

// A connection for the categoriser's lookups, held for one categorisation call.
class StoreReader {
  public:
    explicit StoreReader(sqlite::Database db);

    std::optional<StoredOverride> exact_override(const std::string& hash);
    // Every keyword rule, longest keyword first, then by keyword without regard to case.
    std::vector<KeywordRuleEntry> keyword_rules();
    std::optional<RuleTarget> merchant_rule(const std::string& key);
    std::optional<RuleTarget> iban_rule(const std::string& iban);
    bool has_overrides() const { return has_overrides_; }
    bool has_merchant_rules() const { return has_merchant_rules_; }
    bool has_iban_rules() const { return has_iban_rules_; }

  private:
    sqlite::Database db_;
    sqlite::Statement override_stmt_;
    sqlite::Statement merchant_stmt_;
    sqlite::Statement iban_stmt_;
    bool has_overrides_ = false;
    bool has_merchant_rules_ = false;
    bool has_iban_rules_ = false;
};

// Whether a keyword is too general to be a rule (no tokens, or only filler tokens): the store
// keeps no keyword rule for it.
bool is_generic_keyword(const std::string& keyword);

class LearningStore {
  public:
    explicit LearningStore(LearningStoreOptions options);

    // An open, migrated store. Throws sqlite::Error (or std::runtime_error) when it cannot be
    // opened; the file is left as it was.
    sqlite::Database open() const;
    StoreReader reader() const;

    // Stores one correction: the exact override, a keyword rule unless the keyword is generic,
    // the merchant rules and the IBAN rule; retrains the classifier and offers the scrubbed
    // correction to the community sync. Store failures are logged, never thrown.
    void cache_store(const Correction& correction);
    // Removes the merchant rules of the description's merchant keys and the IBAN rule; false on
    // any failure. The exact override and keyword rules stay.
    bool forget_merchant(const std::string& description_clean,
                         const std::optional<std::string>& counterparty_iban);
    // Removes the exact override of the description when it still holds the given category
    // and subcategory (what an undone correction wrote); true when a row went. Throws on store
    // failures.
    bool remove_override(const std::string& description_clean, const std::string& category,
                         const std::string& subcategory);

    // Throw on store failures.
    std::vector<KeywordRuleEntry> list_keyword_rules() const;
    bool update_keyword_rule(const std::string& keyword, const std::string& category,
                             const std::string& subcategory);
    bool delete_keyword_rule(const std::string& keyword);

    // Offers every stored correction and keyword rule to the community sync, when the user
    // allows it; returns the number of shares handed over.
    int sync_all_trained_categories(const std::optional<std::string>& auth_token);

    void train_classifier();
    const PatternClassifier& classifier() const { return classifier_; }
    const LearningStoreOptions& options() const { return options_; }

  private:
    bool sync_allowed() const;
    void share(const CommunityShare& share) const;

    LearningStoreOptions options_;
    PatternClassifier classifier_;
};

}  // namespace kestrova::categorise
