/*
 * Keeps what the user's corrections teach in a SQLite database and serves it back as lookups.
 * Store methods that touch the tables open a connection through open(), which also creates and
 * upgrades the schema, so no separate setup call is needed. cache_store() spreads one correction
 * over an exact override, a keyword rule, merchant rules and an IBAN rule, then retrains the
 * classifier and may share a scrubbed copy. A StoreReader holds one connection with prepared
 * lookups. Writes and lookups meet only when both build their keys with the functions here:
 * override_text() with description_hash(), merchant_keys_of() and iban_rule_key().
 */
#include "services/categorise/learning_store.h"

#include <algorithm>
#include <map>

#include "core/account_number.h"
#include "core/digest.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/text.h"
#include "services/categorise/anonymise.h"
#include "services/categorise/vocabulary.h"
#include "services/forensics/statistics.h"
#include "services/ingestion/normaliser/normaliser.h"
#include "services/llm/model_tasks.h"

namespace kestrova::categorise {
namespace {

const Logger kLog("learning_store");

// Key of the schema_meta row that marks the merchant backfill as done; under another name the
// backfill would run once more on existing stores.
constexpr const char* kBackfillKey = "merchant_backfill_v1";
// Counted in code points, not bytes, and before a cheque number is added.
constexpr size_t kShortestMerchantKey = 3;

// Runs on each open, so every statement must be harmless on an existing store. NOCASE folds ASCII
// letters only: "Spotify" and "SPOTIFY" are one keyword, while "É" and "é" stay distinct. IF NOT
// EXISTS leaves an older table as it is, so a new column also needs a step in
// add_missing_columns().
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS category_cache (
    description_hash TEXT PRIMARY KEY,
    description_text TEXT NOT NULL DEFAULT '',
    category TEXT NOT NULL,
    subcategory TEXT NOT NULL,
    confidence REAL NOT NULL,
    source TEXT NOT NULL,
    keyword TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS keyword_rules (
    keyword TEXT PRIMARY KEY COLLATE NOCASE,
    category TEXT NOT NULL,
    subcategory TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS merchant_rules (
    merchant_key TEXT PRIMARY KEY COLLATE NOCASE,
    category TEXT NOT NULL,
    subcategory TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS iban_rules (
    iban TEXT PRIMARY KEY COLLATE NOCASE,
    category TEXT NOT NULL,
    subcategory TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS schema_meta (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL);
)sql";

// Legacy names that older versions stored.
constexpr const char* kLegacyCategories =
    "('Entertainment', 'Entertiment', 'Entertinment', 'Entertainement')";
// Like the list above, this is a ready-made SQL list pasted into the statement text, so it must
// stay a constant and never carry input.
constexpr const char* kLegacyAdult = "('Adult Entertainment', 'Adult Entertiment')";

// Placeholders a model may give instead of naming a merchant.
const std::vector<std::string> kEntityPlaceholders = {"shop",    "store", "retail",  "none",
                                                      "unknown", "n/a",   "retailer"};

bool table_has_column(sqlite::Database& db, const std::string& table, const std::string& column) {
    auto stmt = db.prepare("SELECT name FROM pragma_table_info(?)");
    stmt.bind(1, table);
    while (stmt.step())
        if (stmt.text(0) == column) return true;
    return false;
}

void add_missing_columns(sqlite::Database& db) {
    // Stores written before these columns existed.
    if (!table_has_column(db, "category_cache", "description_text"))
        db.exec("ALTER TABLE category_cache ADD COLUMN description_text TEXT NOT NULL DEFAULT ''");
    if (!table_has_column(db, "category_cache", "keyword"))
        db.exec("ALTER TABLE category_cache ADD COLUMN keyword TEXT NOT NULL DEFAULT ''");
}

// Renames legacy category names; true when any row changed. Only writes when there is
// something to rename, so an up-to-date store is opened without taking the write lock.
bool migrate_categories(sqlite::Database& db) {
    // Adds up the changed rows of both tables, since a rename in either one makes open() drop the
    // classifier file.
    int64_t changed = 0;
    for (const char* table : {"category_cache", "keyword_rules"}) {
        const std::string t = table;
        const std::string pending = "SELECT 1 FROM " + t + " WHERE category IN " +
                                    kLegacyCategories + " OR subcategory IN " + kLegacyAdult +
                                    " OR subcategory = 'Retailer' LIMIT 1";
        // No pending row means no UPDATE runs for this table. The query above must therefore cover
        // every rename below; one added only as an UPDATE would be skipped whenever no other
        // legacy name is present.
        if (!db.query_integer(pending)) continue;
        changed += db.run("UPDATE " + t + " SET category = 'Leisure' WHERE category IN " +
                          kLegacyCategories);
        changed +=
            db.run("UPDATE " + t + " SET subcategory = 'Adult Leisure' WHERE subcategory IN " +
                   kLegacyAdult);
        changed +=
            db.run("UPDATE " + t + " SET subcategory = 'Retail' WHERE subcategory = 'Retailer'");
    }
    return changed > 0;
}

// Runs once per store: turns the manual overrides into merchant rules where all overrides of a
// merchant agree. Two rows for one key that both say Leisure / Retail give a rule; if a third
// names another category, the key gets none, because the rows don't show which answer holds for
// the merchant.
void backfill_merchant_rules(sqlite::Database& db) {
    if (db.query_text("SELECT value FROM schema_meta WHERE key = ?", kBackfillKey)) return;
    struct Group {
        RuleTarget target;
        bool agree = true;
    };
    // The vector keeps merchants in the order they were first seen, and the map gives each key its
    // position in it.
    std::vector<std::pair<std::string, Group>> groups;
    std::map<std::string, size_t> index;
    auto rows = db.prepare(
        "SELECT description_text, category, subcategory FROM category_cache WHERE source = ?");
    rows.bind(1, "manual");
    while (rows.step()) {
        const std::string key = merchant_key_of(rows.text(0));
        if (key.empty()) continue;
        RuleTarget target{rows.text(1), rows.text(2)};
        // emplace leaves an existing entry alone, so for a repeated key the iterator still gives
        // the position of the first group.
        auto [it, fresh] = index.emplace(key, groups.size());
        if (fresh) {
            groups.push_back({key, {target, true}});
            continue;
        }
        // Each later row is compared with the first one. Once a group disagrees it stays that way,
        // even if further rows match again.
        Group& g = groups[it->second].second;
        if (g.target.category != target.category || g.target.subcategory != target.subcategory)
            g.agree = false;
    }
    int agreeing = 0;
    for (const auto& [key, g] : groups) {
        if (!g.agree) continue;
        ++agreeing;
        // IGNORE lets a rule already in the table win over one derived from old overrides.
        db.run(
            "INSERT OR IGNORE INTO merchant_rules (merchant_key, category, subcategory) "
            "VALUES (?, ?, ?)",
            key, g.target.category, g.target.subcategory);
    }
    // Written even when no merchant agreed, so a store without manual overrides is not scanned
    // again on the next open.
    db.run("INSERT INTO schema_meta (key, value) VALUES (?, ?)", kBackfillKey,
           std::to_string(agreeing));
    if (agreeing > 0)
        log_stderr("[sidecar] Categoriser: backfilled " + std::to_string(agreeing) +
                   " merchant-memory rules from existing manual overrides.");
}

// Compares the whole phrase, unlike filler_tokens(), which works on pieces. The argument must
// already be lower case.
bool is_filler_word(const std::string& lower) {
    for (const auto& f : normaliser::filler_words())
        if (text::to_lower(f) == lower) return true;
    return false;
}

// Built on first use and then shared. Filler phrases are cut into upper-case pieces for comparison
// with keyword tokens: a phrase such as "pos-sale" would give POS and SALE, so a keyword made of
// either piece alone counts as generic.
const std::vector<std::string>& filler_tokens() {
    static const std::vector<std::string> tokens = [] {
        std::vector<std::string> out;
        for (const auto& f : normaliser::filler_words()) {
            std::string piece;
            for (char32_t c : text::to_u32(text::to_upper(f))) {
                if (text::is_space(c) || c == '.' || c == '-' || c == '\'') {
                    if (!piece.empty()) out.push_back(piece);
                    piece.clear();
                } else {
                    piece += text::from_code_point(c);
                }
            }
            // The last piece has no separator after it, so it is added here.
            if (!piece.empty()) out.push_back(piece);
        }
        return out;
    }();
    return tokens;
}

// A keyword with no tokens, or only filler tokens, would match far too much.
bool generic_keyword(const std::string& keyword) {
    const auto tokens = keyword_tokens(keyword);
    if (tokens.empty()) return true;
    const auto& filler = filler_tokens();
    // A cheque word names no payee: as a keyword it would relabel every cheque.
    return std::all_of(tokens.begin(), tokens.end(), [&](const std::string& t) {
        // Every token has to be filler or a cheque word; a single distinctive token is enough to
        // keep the keyword.
        return std::find(filler.begin(), filler.end(), t) != filler.end() || is_cheque_word(t);
    });
}

// Asks the model for the merchant's name and returns it stripped but in the model's own case.
// Empty means no keyword: there is no model, or its answer is blank, a filler phrase or a
// placeholder such as "unknown".
std::string keyword_from_model(llm::ModelTasks* model, const std::string& description) {
    if (!model) return {};
    const std::string entity = text::strip(model->extract_merchant_details(description).entity);
    if (entity.empty()) return {};
    if (is_filler_word(text::to_lower(entity))) return {};
    const std::string placeholder = trim_lower(entity);
    if (std::find(kEntityPlaceholders.begin(), kEntityPlaceholders.end(), placeholder) !=
        kEntityPlaceholders.end())
        return {};
    return entity;
}

// Turns a normaliser exception into empty text, so merchant_keys_of() can still return the key
// made from the raw text.
std::string safe_normalise(std::string_view text) {
    try {
        return normaliser::normalise_description(text);
    } catch (const std::exception&) {
        return {};
    }
}

std::string plain_merchant_key(std::string_view text) {
    std::string key = forensics::merchant_key(text);
    // A very short key would tie unrelated merchants together. Two accented letters take four
    // bytes in UTF-8 but count as two here, so they are refused.
    if (text::code_point_count(key) < kShortestMerchantKey) return {};
    return key;
}

// A cheque is told from every other cheque by its number.
std::string with_cheque_number(std::string key, const std::optional<std::string>& number) {
    // An empty key stays empty, so a number alone never becomes a key. Otherwise key "cheque" with
    // number 000123 gives "cheque #000123".
    if (key.empty() || !number) return key;
    return key + " #" + *number;
}

// Shared by the merchant and IBAN lookups, whose statements both take the key as parameter 1 and
// return category, then subcategory. The reset comes first because SQLite refuses to bind to a
// statement that is still on a row from the previous lookup.
std::optional<RuleTarget> rule_from(sqlite::Statement& stmt, const std::string& key) {
    stmt.reset();
    stmt.bind(1, key);
    if (!stmt.step()) return std::nullopt;
    return RuleTarget{stmt.text(0), stmt.text(1)};
}

// Older stores keyed IBAN rules by the number without white space, so "NL91-ABNA-0417-1643-00"
// had a rule of its own. Each such rule moves under its account's identity. When the identity
// already has a rule, that rule decides and the older one stays where it is, so nothing stored
// is dropped. Only writes when a rule moves, so an up-to-date store is opened without taking the
// write lock.
void rekey_iban_rules(sqlite::Database& db) {
    // The keys are collected before any is changed, since updating the column a SELECT is still
    // stepping through could make it miss a row or return it twice.
    std::vector<std::string> stale;
    auto rows = db.prepare("SELECT iban FROM iban_rules WHERE iban GLOB '*[^A-Z0-9]*'");
    while (rows.step())
        stale.push_back(rows.text(0));
    for (const std::string& key : stale) {
        const std::string identity = account_identity(key);
        if (identity.empty()) continue;
        // This also settles two old spellings of one account: the first moves to the identity, and
        // the second then finds it taken and stays.
        if (db.query_integer("SELECT 1 FROM iban_rules WHERE iban = ?", identity)) continue;
        db.run("UPDATE iban_rules SET iban = ? WHERE iban = ?", identity, key);
    }
}

}  // namespace

bool is_generic_keyword(const std::string& keyword) {
    return generic_keyword(keyword);
}

// Gives the primary key of category_cache. Pass it the result of override_text(), as cache_store()
// does; hashing the bare normalised text would miss the overrides of cheques.
std::string description_hash(std::string_view normalised) {
    return sha256_hex(normalised);
}

// The cheque number is read from the original description, so it counts even if normalising
// dropped it. Without it, two cheques with the same normalised text would share one override.
std::string override_text(std::string_view normalised, std::string_view description) {
    return with_cheque_number(std::string(normalised), cheque_number(description));
}

std::string merchant_key_of(std::string_view text) {
    return with_cheque_number(plain_merchant_key(text), cheque_number(text));
}

// Returns no, one or two keys: from the raw text first, then from the normalised text when that
// gives a different key. cache_store() writes a rule under each and forget_merchant() deletes
// each, so both must keep using this function. The cheque number always comes from the raw text.
std::vector<std::string> merchant_keys_of(std::string_view text) {
    const auto cheque = cheque_number(text);
    std::vector<std::string> keys;
    if (std::string k = with_cheque_number(plain_merchant_key(text), cheque); !k.empty())
        keys.push_back(std::move(k));
    const std::string normalised = safe_normalise(text);
    if (normalised.empty()) return keys;
    std::string k = with_cheque_number(plain_merchant_key(normalised), cheque);
    if (!k.empty() && std::find(keys.begin(), keys.end(), k) == keys.end())
        keys.push_back(std::move(k));
    return keys;
}

// Empty when there is no IBAN; callers take that as "no IBAN rule" and must not store or look up
// an empty key.
std::string iban_rule_key(const std::optional<std::string>& iban) {
    return iban ? account_identity(*iban) : std::string();
}

Json KeywordRuleEntry::to_json() const {
    return {{"keyword", keyword},
            {"category", category},
            {"subcategory", subcategory},
            {"skipped_legacy", skipped_legacy}};
}

LearningStoreOptions LearningStoreOptions::service_defaults(std::function<Json()> settings) {
    LearningStoreOptions o;
    o.db_path = data_root() / "cache.db";
    o.classifier_file = data_root() / "local_ai_model.json";
    // Without a settings source the switch stays unset, which sync_allowed() reads as allowed.
    if (!settings) return o;
    o.community_sync_allowed = [settings = std::move(settings)] {
        const Json doc = settings();
        auto it = doc.find("allow_community_sync");
        // A settings document without the entry also allows sync; only a value that json_truthy()
        // rejects turns it off.
        return it == doc.end() || json_truthy(*it);
    };
    return o;
}

// The classifier path is read from options_, because the parameter has been moved from by then.
// This needs options_ to be declared before classifier_ in the class, as members are initialised
// in declaration order.
LearningStore::LearningStore(LearningStoreOptions options)
    : options_(std::move(options)), classifier_(options_.classifier_file) {
    classifier_.load_model();
}

sqlite::Database LearningStore::open() const {
    make_private_dirs(options_.db_path.parent_path());
    sqlite::OpenOptions o;
    o.busy_timeout_ms = options_.busy_timeout_ms;
    o.foreign_keys = false;
    sqlite::Database db = sqlite::Database::open(options_.db_path.string(), o);
    // The order matters: the tables must exist before columns are added, and the columns before
    // the backfill, which reads description_text.
    db.exec(kSchema);
    add_missing_columns(db);
    bool renamed = false;
    {
        // The renames come before the backfill because they don't touch merchant_rules; a backfill
        // run first would copy legacy names there for good. Deferred mode takes the write lock
        // only at the first write, so a store with nothing to upgrade is only read.
        sqlite::Transaction tx(db, sqlite::Transaction::Mode::Deferred);
        renamed = migrate_categories(db);
        backfill_merchant_rules(db);
        rekey_iban_rules(db);
        tx.commit();
    }
    // Done after the commit, so the classifier file goes only once the rename is stored. A model
    // trained on the old names could still answer with them. A missing file is no error: remove()
    // then returns false and leaves ec clear.
    if (renamed) {
        std::error_code ec;
        if (!std::filesystem::remove(options_.classifier_file, ec) && ec)
            kLog.error("Failed to delete local AI model: " + ec.message());
    }
    return db;
}

StoreReader LearningStore::reader() const {
    return StoreReader(open());
}

// Prepares the lookups once, so that each later call only binds a key and steps.
StoreReader::StoreReader(sqlite::Database db) : db_(std::move(db)) {
    override_stmt_ = db_.prepare(
        "SELECT category, subcategory, confidence, source FROM category_cache "
        "WHERE description_hash = ?");
    merchant_stmt_ =
        db_.prepare("SELECT category, subcategory FROM merchant_rules WHERE merchant_key = ?");
    iban_stmt_ = db_.prepare("SELECT category, subcategory FROM iban_rules WHERE iban = ?");
    // These flags let lookups in an empty table return at once. They are set only here, so a
    // reader built while a table was empty won't see rules added to it later; take a new reader
    // after a change.
    has_overrides_ = db_.query_integer("SELECT 1 FROM category_cache LIMIT 1").has_value();
    has_merchant_rules_ = db_.query_integer("SELECT 1 FROM merchant_rules LIMIT 1").has_value();
    has_iban_rules_ = db_.query_integer("SELECT 1 FROM iban_rules LIMIT 1").has_value();
}

// Expects the hash of override_text(), not the description itself.
std::optional<StoredOverride> StoreReader::exact_override(const std::string& hash) {
    if (!has_overrides_) return std::nullopt;
    override_stmt_.reset();
    override_stmt_.bind(1, hash);
    if (!override_stmt_.step()) return std::nullopt;
    return StoredOverride{override_stmt_.text(0), override_stmt_.text(1), override_stmt_.real(2),
                          override_stmt_.text(3)};
}

std::vector<KeywordRuleEntry> StoreReader::keyword_rules() {
    std::vector<KeywordRuleEntry> rules;
    // Longest keyword first, so a caller that takes the first match gets the more specific rule:
    // "amazon prime" comes before "amazon". The other sort terms fix the order among equal
    // lengths.
    auto stmt = db_.prepare(
        "SELECT keyword, category, subcategory FROM keyword_rules "
        "ORDER BY length(keyword) DESC, keyword COLLATE NOCASE, keyword");
    while (stmt.step())
        rules.push_back({stmt.text(0), stmt.text(1), stmt.text(2), false});
    return rules;
}

std::optional<RuleTarget> StoreReader::merchant_rule(const std::string& key) {
    if (!has_merchant_rules_) return std::nullopt;
    return rule_from(merchant_stmt_, key);
}

std::optional<RuleTarget> StoreReader::iban_rule(const std::string& iban) {
    if (!has_iban_rules_) return std::nullopt;
    return rule_from(iban_stmt_, iban);
}

void LearningStore::cache_store(const Correction& c) {
    const std::string category = normalize_category(c.category);
    const std::string subcategory = normalize_subcategory(c.subcategory);
    // A keyword given with the correction wins, and the model is asked only when there is none.
    // This happens before the database is opened, so no write lock is held while the model works.
    const std::string keyword =
        c.keyword.empty() ? keyword_from_model(options_.model, c.description_clean) : c.keyword;
    const std::string normalised = safe_normalise(c.description_clean);
    const std::string key_text = override_text(normalised, c.description_clean);

    try {
        sqlite::Database db = open();
        // The override and the rules drawn from it are committed together, so a failure partway
        // does not leave just some of them.
        sqlite::Transaction tx(db);
        // REPLACE makes the latest correction win, here and in the rule tables below.
        db.run(
            "INSERT OR REPLACE INTO category_cache (description_hash, description_text, "
            "category, subcategory, confidence, source, keyword) VALUES (?, ?, ?, ?, ?, ?, ?)",
            description_hash(key_text), key_text, category, subcategory, c.confidence, c.source,
            keyword);
        if (!keyword.empty()) {
            // A generic keyword is refused only as a rule for other lines; the override row above
            // still records it.
            if (generic_keyword(keyword))
                log_stderr("[sidecar] Categoriser: Rejected a generic keyword from global rules.");
            else
                db.run(
                    "INSERT OR REPLACE INTO keyword_rules (keyword, category, subcategory) "
                    "VALUES (?, ?, ?)",
                    text::strip(keyword), category, subcategory);
        }
        for (const auto& key : merchant_keys_of(c.description_clean))
            db.run(
                "INSERT OR REPLACE INTO merchant_rules (merchant_key, category, subcategory) "
                "VALUES (?, ?, ?)",
                key, category, subcategory);
        if (const std::string iban = iban_rule_key(c.counterparty_iban); !iban.empty())
            db.run(
                "INSERT OR REPLACE INTO iban_rules (iban, category, subcategory) "
                "VALUES (?, ?, ?)",
                iban, category, subcategory);
        tx.commit();
    } catch (const std::exception& e) {
        kLog.error(std::string("Cache write failed: ") + e.what());
    }

    // Comes after the block above, so the new rows are committed and this connection is gone
    // before the classifier reads the database by its path.
    train_classifier();

    if (!c.allow_sync || !sync_allowed()) return;
    // Only the scrubbed text is shared, never the normalised original; no result from the scrubber
    // means nothing is sent.
    const auto scrubbed = anonymise_for_sync(normalised);
    if (!scrubbed) return;
    CommunityShare s;
    s.description = *scrubbed;
    s.category = category;
    s.subcategory = subcategory;
    s.confidence = c.confidence;
    s.keyword = shareable_keyword(keyword).value_or("");
    s.original_description = *scrubbed;
    s.auth_token = c.auth_token;
    share(s);
}

// Removes the merchant and IBAN rules but leaves exact overrides and keyword rules, which can
// still decide the line. True means the deletes were committed, even if no rule matched; false
// means the database failed.
bool LearningStore::forget_merchant(const std::string& description_clean,
                                    const std::optional<std::string>& counterparty_iban) {
    try {
        sqlite::Database db = open();
        sqlite::Transaction tx(db);
        for (const auto& key : merchant_keys_of(description_clean))
            db.run("DELETE FROM merchant_rules WHERE merchant_key = ?", key);
        if (const std::string iban = iban_rule_key(counterparty_iban); !iban.empty()) {
            db.run("DELETE FROM iban_rules WHERE iban = ?", iban);
            // A rule the re-keying had to leave under its old form goes too.
            db.run("DELETE FROM iban_rules WHERE iban = ?",
                   account_upper_without_whitespace(*counterparty_iban));
        }
        tx.commit();
        return true;
    } catch (const std::exception& e) {
        kLog.error(std::string("forget_merchant failed: ") + e.what());
        return false;
    }
}

// Deletes the override only if it still holds the given category and subcategory, so undoing an
// old correction can't remove a newer one for the same text. Rules learned from the correction
// stay. Unlike in forget_merchant(), database errors reach the caller.
bool LearningStore::remove_override(const std::string& description_clean,
                                    const std::string& category, const std::string& subcategory) {
    const std::string normalised = safe_normalise(description_clean);
    int64_t removed = 0;
    {
        // The inner block ends the connection's lifetime before the classifier is retrained from
        // the same file.
        sqlite::Database db = open();
        removed = db.run(
            "DELETE FROM category_cache WHERE description_hash = ? AND category = ? AND "
            "subcategory = ?",
            description_hash(override_text(normalised, description_clean)),
            normalize_category(category), normalize_subcategory(subcategory));
    }
    if (removed > 0) train_classifier();
    return removed > 0;
}

// For display, so it sorts by name rather than by length, and it works out skipped_legacy, which
// StoreReader::keyword_rules() leaves false.
std::vector<KeywordRuleEntry> LearningStore::list_keyword_rules() const {
    sqlite::Database db = open();
    auto stmt = db.prepare(
        "SELECT keyword, category, subcategory FROM keyword_rules "
        "ORDER BY keyword COLLATE NOCASE");
    std::vector<KeywordRuleEntry> out;
    while (stmt.step()) {
        const std::string keyword = stmt.text(0);
        out.push_back(
            {keyword, stmt.text(1), stmt.text(2), is_transfer_marker_name(trim_lower(keyword))});
    }
    return out;
}

// Changes an existing rule only and returns false when there is none. The column's NOCASE
// collation applies to the match, so "spotify" finds "Spotify", but spaces around the keyword are
// not stripped as they are on storing.
bool LearningStore::update_keyword_rule(const std::string& keyword, const std::string& category,
                                        const std::string& subcategory) {
    sqlite::Database db = open();
    return db.run("UPDATE keyword_rules SET category = ?, subcategory = ? WHERE keyword = ?",
                  normalize_category(category), normalize_subcategory(subcategory), keyword) > 0;
}

bool LearningStore::delete_keyword_rule(const std::string& keyword) {
    sqlite::Database db = open();
    return db.run("DELETE FROM keyword_rules WHERE keyword = ?", keyword) > 0;
}

// Offers every override and then every keyword rule for sharing, and returns how many were handed
// to share(). Entries that the scrubber or shareable_keyword() turns down are not counted. If the
// database fails midway, the count so far is returned.
int LearningStore::sync_all_trained_categories(const std::optional<std::string>& auth_token) {
    if (!sync_allowed()) return 0;
    int count = 0;
    try {
        sqlite::Database db = open();
        auto rows = db.prepare(
            "SELECT description_text, category, subcategory, keyword FROM category_cache");
        while (rows.step()) {
            // The stored text is normalised and scrubbed again here, since the table holds the
            // unscrubbed form.
            const auto scrubbed = anonymise_for_sync(safe_normalise(rows.text(0)));
            if (!scrubbed) continue;
            CommunityShare s;
            s.description = *scrubbed;
            s.category = rows.text(1);
            s.subcategory = rows.text(2);
            s.keyword = shareable_keyword(rows.text(3)).value_or("");
            s.original_description = *scrubbed;
            s.auth_token = auth_token;
            share(s);
            ++count;
        }
        auto rules = db.prepare("SELECT keyword, category, subcategory FROM keyword_rules");
        while (rules.step()) {
            // A keyword leaves the machine only as scrubbed text, and never when it names a
            // person.
            const auto keyword = shareable_keyword(rules.text(0));
            if (!keyword) continue;
            // A keyword rule has no statement text behind it, so the keyword also serves as the
            // description and original_description is left unset.
            CommunityShare s;
            s.description = *keyword;
            s.category = rules.text(1);
            s.subcategory = rules.text(2);
            s.keyword = *keyword;
            s.auth_token = auth_token;
            share(s);
            ++count;
        }
    } catch (const std::exception& e) {
        kLog.error(std::string("Bulk sync failed: ") + e.what());
    }
    return count;
}

// Works from the database file, not from the rows just changed, so call it only after they are
// committed.
void LearningStore::train_classifier() {
    classifier_.train_from_db(options_.db_path);
}

bool LearningStore::sync_allowed() const {
    // An unset switch means allowed, while one that throws means refused.
    if (!options_.community_sync_allowed) return true;
    try {
        return options_.community_sync_allowed();
    } catch (const std::exception&) {
        return false;  // when the switch cannot be read, share nothing
    }
}

// Without a share callback this does nothing. Callers check sync_allowed() and scrub the text
// first; neither is done here.
void LearningStore::share(const CommunityShare& s) const {
    if (options_.share) options_.share(s);
}

}  // namespace kestrova::categorise
