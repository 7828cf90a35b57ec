// The learning store: schema, legacy renames and the one-time merchant backfill, corrections
// and what they write, forgetting and undoing, keyword rules, bulk shares, the scrubber and
// the pattern classifier.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/paths.h"
#include "core/sqlite.h"
#include "services/categorise/anonymise.h"
#include "services/categorise/learning_store.h"
#include "services/categorise/pattern_classifier.h"
#include "services/llm/model_tasks.h"
#include "support/sidecar_process.h"

namespace {

using namespace kestrova;
using namespace kestrova::categorise;
namespace fs = std::filesystem;

// Stands in for the language model: it answers the merchant question with a name the test sets and
// counts how often it was asked. The other tasks give empty answers, so a result that depends on
// the model can come only from `entity`.
class EntityModel : public llm::ModelTasks {
  public:
    std::string entity;
    int calls = 0;
    llm::MerchantDetails extract_merchant_details(const std::string&) override {
        ++calls;
        return {entity, "unknown"};
    }
    std::optional<int> extract_starting_year(const std::string&) override { return {}; }
    llm::PageLabels classify_page_layout(const std::vector<llm::LayoutRow>&) override { return {}; }
    std::vector<Json> repair_transactions_forensically(const std::string&, double) override {
        return {};
    }
    std::optional<Json> categorise_transaction(const std::string&, const Decimal&,
                                               const std::string&) override {
        return {};
    }
};

// Gives each test a folder of its own. store() builds a new LearningStore on every call, so what
// one call leaves for the next has to pass through the files on disk, as it would across restarts
// of the service.
class StoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = kestrova::testing::make_temp_dir("kestrova-store-");
        options.db_path = dir / "cache.db";
        options.classifier_file = dir / "local_ai_model.json";
        // Kept short so that the test that holds a lock fails fast instead of waiting out a long
        // timeout.
        options.busy_timeout_ms = 50;
        // Both callbacks work on the fixture's members, so a test can clear `shares` or flip
        // `sync_setting` at any point and the next store sees it without new options.
        options.share = [this](const CommunityShare& s) { shares.push_back(s); };
        options.community_sync_allowed = [this] { return sync_setting; };
    }
    void TearDown() override { fs::remove_all(dir); }

    LearningStore store() { return LearningStore(options); }
    // A second connection that goes round the store. It creates the file when there is none but no
    // tables, so a test that inserts rows must create the schema first or open the store.
    sqlite::Database raw() { return sqlite::Database::open(options.db_path.string()); }
    // Returns one string per row with the columns joined by "|", in the order the query yields
    // them. Queries whose rows could come in more than one order need an ORDER BY.
    std::vector<std::string> column(const std::string& sql) {
        auto db = raw();
        auto stmt = db.prepare(sql);
        std::vector<std::string> out;
        while (stmt.step()) {
            std::string row;
            for (int i = 0; i < stmt.column_count(); ++i)
                row += (i ? "|" : "") + stmt.text(i);
            out.push_back(row);
        }
        return out;
    }
    // The keyword comes before the subcategory here, while the tables hold the subcategory first.
    // Both are strings, so swapping them compiles.
    Correction correction(std::string description, std::string category, std::string keyword = "",
                          std::string subcategory = "") {
        Correction c;
        c.description_clean = std::move(description);
        c.category = std::move(category);
        c.subcategory = std::move(subcategory);
        c.keyword = std::move(keyword);
        return c;
    }

    fs::path dir;
    LearningStoreOptions options;
    std::vector<CommunityShare> shares;
    bool sync_setting = true;
};

// Opening a store brings an old file up to date in steps: missing columns are added, old category
// names are replaced, and merchant rules are derived once from earlier manual corrections. A
// marker in schema_meta records that last step.
TEST_F(StoreTest, LegacyStoreIsMigratedAndBackfilledOnce) {
    {
        // The block closes this connection before the store opens the same file.
        auto db = raw();
        db.exec(
            "CREATE TABLE category_cache (description_hash TEXT PRIMARY KEY, category TEXT NOT "
            "NULL, subcategory TEXT NOT NULL, confidence REAL NOT NULL, source TEXT NOT NULL);"
            "INSERT INTO category_cache VALUES ('h1', 'Entertainment', 'Adult Entertiment', 1, "
            "'manual');");
    }
    // A model file from before the migration must be gone after the open, so it has to exist first
    // for the check below to mean anything.
    std::ofstream(options.classifier_file) << "{}";
    store().open();
    // The two columns a legacy store lacks were added, and names renamed.
    EXPECT_EQ(column("SELECT category, subcategory, description_text, keyword FROM "
                     "category_cache"),
              std::vector<std::string>{"Leisure|Adult Leisure||"});
    EXPECT_FALSE(fs::exists(options.classifier_file));
    // The marker's value is the number of rules the backfill wrote. Here it is 0, because the only
    // row has just gained an empty description_text and so yields no merchant key.
    EXPECT_EQ(column("SELECT value FROM schema_meta WHERE key = 'merchant_backfill_v1'"),
              std::vector<std::string>{"0"});

    // Manual rows whose merchant keys agree get a rule; disagreeing keys none. A store that
    // already ran its backfill does not run it again.
    {
        auto db = raw();
        // Clearing schema_meta makes the next open run the backfill again. Rows a and b agree on
        // Groceries and give one rule. Rows c and d share a merchant but differ in category, so
        // neither wins. Row e was not a manual correction and does not count. The inserts name no
        // columns and rely on the two added ones coming last.
        db.exec(
            "DELETE FROM schema_meta;"
            "INSERT INTO category_cache VALUES ('a', 'Groceries', '', 1, 'manual', "
            "'JUMBO VEENENDAAL', ''), ('b', 'Groceries', '', 1, 'manual', 'JUMBO "
            "VEENENDAAL', ''), ('c', 'Dining', '', 1, 'manual', 'CAFE NOIR', ''), ('d', "
            "'Leisure', '', 1, 'manual', 'CAFE NOIR', ''), ('e', 'Travel', '', 1, 'ai', "
            "'KLM ROYAL', '');");
    }
    store().open();
    EXPECT_EQ(column("SELECT merchant_key, category FROM merchant_rules"),
              std::vector<std::string>{"JUMBO VEENENDAAL|Groceries"});
    EXPECT_EQ(column("SELECT value FROM schema_meta"), std::vector<std::string>{"1"});
    // The rows that produced the rule are still there and only the marker stops a second run, so
    // an empty table after the open proves the marker is respected. A rule the user removed would
    // otherwise return at each start.
    raw().exec("DELETE FROM merchant_rules");
    store().open();
    EXPECT_TRUE(column("SELECT * FROM merchant_rules").empty());
}

// Failure is reported differently by operation: opening and listing throw, forgetting returns
// false, and storing a correction only logs. None of them may replace or alter the file, which is
// why its bytes are compared at the end.
TEST_F(StoreTest, UnreadableOrLockedStoreIsReportedAndKept) {
    { std::ofstream(options.db_path) << "this is not a database, it is somebody's notes"; }
    const std::string before = read_file(options.db_path);
    EXPECT_THROW(store().open(), std::exception);
    EXPECT_FALSE(store().forget_merchant("JUMBO", std::nullopt));
    store().cache_store(correction("JUMBO VEENENDAAL", "Groceries"));  // logs, no throw
    EXPECT_THROW(store().list_keyword_rules(), std::exception);
    EXPECT_EQ(read_file(options.db_path), before);

    // With the unreadable file gone, storing a correction creates a new database and its tables
    // without an explicit open().
    fs::remove(options.db_path);
    store().cache_store(correction("JUMBO VEENENDAAL", "Groceries", "JUMBO"));
    auto holder = raw();
    // The exclusive transaction keeps every other connection out until the rollback. The delete
    // must then throw and not return false, since false means there is no such rule. The delete
    // after the rollback succeeds, so the failed attempt changed nothing.
    holder.exec("BEGIN EXCLUSIVE");
    EXPECT_THROW(store().delete_keyword_rule("JUMBO"), sqlite::Error);
    holder.exec("ROLLBACK");
    EXPECT_TRUE(store().delete_keyword_rule("JUMBO"));
}

// One correction writes to four tables, retrains the classifier and sends one share. Old names are
// mapped on the way in: Entertainment becomes Leisure and Retailer becomes Retail in each table.
TEST_F(StoreTest, CorrectionWritesOverrideRulesAndShare) {
    Correction c = correction("ACME STORE UTRECHT", "Entertainment", "ACME ", "Retailer");
    c.counterparty_iban = "nl91 abna 0417 1643 00";
    c.auth_token = "token";
    store().cache_store(c);

    // The override keeps the keyword as typed, with its trailing blank, while the keyword rule and
    // the share hold it trimmed.
    EXPECT_EQ(column("SELECT description_text, category, subcategory, confidence, source, "
                     "keyword FROM category_cache"),
              std::vector<std::string>{"ACME STORE UTRECHT|Leisure|Retail|1.0|manual|ACME "});
    EXPECT_EQ(column("SELECT description_hash FROM category_cache")[0],
              description_hash("ACME STORE UTRECHT"));
    EXPECT_EQ(column("SELECT * FROM keyword_rules"),
              std::vector<std::string>{"ACME|Leisure|Retail"});
    EXPECT_EQ(column("SELECT * FROM merchant_rules"),
              std::vector<std::string>{"ACME STORE UTRECHT|Leisure|Retail"});
    // The account number is stored without blanks and in capitals, so any printed spelling of it
    // finds the same rule.
    EXPECT_EQ(column("SELECT * FROM iban_rules"),
              std::vector<std::string>{"NL91ABNA0417164300|Leisure|Retail"});
    ASSERT_EQ(shares.size(), 1u);
    EXPECT_EQ(shares[0].description, "ACME STORE UTRECHT");
    EXPECT_EQ(shares[0].keyword, "ACME");
    EXPECT_EQ(shares[0].original_description, "ACME STORE UTRECHT");
    EXPECT_EQ(shares[0].auth_token, "token");
    // Storing the correction also trained the classifier and saved it. Nothing here asked for that
    // separately.
    EXPECT_TRUE(fs::exists(options.classifier_file));
}

// Each case follows one keyword to two places, the local rule and the share, which are decided
// separately. "SEPA" is too generic for a rule yet stays in the share. "Jan Jansen" becomes a
// local rule but is blanked in the share.
TEST_F(StoreTest, KeywordsAndSharing) {
    const struct {
        const char* name;
        const char* description;
        const char* keyword;
        const char* model_entity;
        bool allow_sync;
        bool setting;
        const char* rule;       // keyword rule written, "" for none
        // An empty string and nullptr differ here: the first expects a share without a keyword,
        // the second no share at all.
        const char* shared_kw;  // keyword of the share, nullptr when nothing is shared
    } cases[] = {
        {"generic keyword", "SEPA OVERBOEKING IKEA", "SEPA", "", true, true, "", "SEPA"},
        {"model names the merchant", "IKEA DELFT 55", "", "Ikea", true, true, "Ikea", "IKEA"},
        {"model placeholder", "BEA 12 SHOP", "", " Retailer ", true, true, "", ""},
        {"model filler word", "BEA CARTA KIOSK 12", "", "carta", true, true, "", ""},
        {"no model answer", "TOKO BERSAMA", "", "", true, true, "", ""},
        {"person keyword is never shared", "OVERBOEKING NAAR J JANSEN", "Jan Jansen", "", true,
         true, "Jan Jansen", ""},
        {"request refuses sharing", "IKEA DELFT", "IKEA", "", false, true, "IKEA", nullptr},
        {"setting refuses sharing", "IKEA DELFT", "IKEA", "", true, false, "IKEA", nullptr},
    };
    for (const auto& tc : cases) {
        // A new database for each case, so the count of one override and the list of rules below
        // belong to this case alone.
        fs::remove(options.db_path);
        shares.clear();
        EntityModel model;
        model.entity = tc.model_entity;
        // The model lives for one pass of the loop, so the pointer has to be set again before the
        // next store is built.
        options.model = &model;
        sync_setting = tc.setting;
        Correction c = correction(tc.description, "Shopping", tc.keyword);
        c.allow_sync = tc.allow_sync;
        store().cache_store(c);
        // The model is asked only when the user gave no keyword, and then once. A typed keyword is
        // never second-guessed, even a generic one.
        EXPECT_EQ(model.calls, *tc.keyword ? 0 : 1) << tc.name;
        const auto rules = column("SELECT keyword FROM keyword_rules");
        // The rule keeps the spelling it came with, such as the model's "Ikea", while the share
        // carries "IKEA".
        EXPECT_EQ(rules, *tc.rule ? std::vector<std::string>{tc.rule} : std::vector<std::string>{})
            << tc.name;
        // The exact override is written in each case, whether or not a rule or a share follows
        // from it.
        EXPECT_EQ(column("SELECT COUNT(*) FROM category_cache"), std::vector<std::string>{"1"})
            << tc.name;
        if (!tc.shared_kw) {
            EXPECT_TRUE(shares.empty()) << tc.name;
            continue;
        }
        ASSERT_EQ(shares.size(), 1u) << tc.name;
        EXPECT_EQ(shares[0].keyword, tc.shared_kw) << tc.name;
    }
    // The last model went out of scope with the loop, so the options must not keep pointing at it.
    options.model = nullptr;
}

// Merchant rules are keyed by a cleaned name, not by the description. "BETAALPAS BAKERY CORNER
// 1234,PAS123" loses the payment word, the number and the card part and becomes "BAKERY CORNER",
// so forgetting must derive the key in the same way to find the rule.
TEST_F(StoreTest, ForgetAndUndo) {
    Correction c = correction("BETAALPAS BAKERY CORNER 1234,PAS123", "Dining", "BAKERY");
    c.counterparty_iban = "NL91ABNA0417164300";
    store().cache_store(c);
    store().cache_store(correction("ALBERT HEIJN 1234", "Groceries"));
    ASSERT_EQ(column("SELECT merchant_key FROM merchant_rules ORDER BY merchant_key"),
              (std::vector<std::string>{"ALBERT HEIJN", "BAKERY CORNER"}));

    // The account number is given with blanks here and was stored without them, so this also
    // checks that both sides are normalised before they are compared.
    EXPECT_TRUE(store().forget_merchant(c.description_clean, "NL91 ABNA 0417 1643 00"));
    EXPECT_EQ(column("SELECT merchant_key FROM merchant_rules"),
              std::vector<std::string>{"ALBERT HEIJN"});
    EXPECT_TRUE(column("SELECT * FROM iban_rules").empty());
    // Forgetting keeps the exact override and the keyword rule.
    EXPECT_EQ(column("SELECT COUNT(*) FROM category_cache"), std::vector<std::string>{"2"});
    EXPECT_EQ(column("SELECT keyword FROM keyword_rules"), std::vector<std::string>{"BAKERY"});

    // Undo removes the override the correction wrote, and only while it still holds it.
    EXPECT_FALSE(store().remove_override(c.description_clean, "Groceries", ""));
    EXPECT_TRUE(store().remove_override(c.description_clean, "Dining", ""));
    EXPECT_FALSE(store().remove_override(c.description_clean, "Dining", ""));
    EXPECT_EQ(column("SELECT description_text FROM category_cache"),
              std::vector<std::string>{"ALBERT HEIJN"});
}

TEST_F(StoreTest, IbanRulesOfOlderStoresMoveUnderTheAccountIdentity) {
    // Older stores kept the number as printed without its blanks: a dashed IBAN had a rule of
    // its own, and so did a second spelling of an account that already had a rule.
    store().open();
    // Three situations in one insert. The dashed NL number has no rival and can move to its plain
    // form. The dotted GB number would collide with a plain one that already has a rule, so it
    // stays. "---" has nothing left once its separators are removed, so it has no key to move to.
    raw().exec(
        "INSERT INTO iban_rules VALUES ('NL91-ABNA-0417-1643-00', 'Leisure', 'Retail'), "
        "('GB29NWBK60161331926819', 'Travel', ''), ('GB29.NWBK.6016.1331.9268.19', 'Dining', ''), "
        "('DE89370400440532013000', 'Groceries', ''), ('---', 'Other', '');");
    {
        // The rows were added after the earlier open, so it is this new store that moves them. For
        // the GB account the rule already under the plain number wins: Travel, not Dining.
        auto reader = store().reader();
        EXPECT_EQ(reader.iban_rule(iban_rule_key("nl91 abna 0417 1643 00")).value().category,
                  "Leisure");
        EXPECT_EQ(reader.iban_rule(iban_rule_key("GB29 NWBK 6016 1331 9268 19")).value().category,
                  "Travel");
    }
    // Nothing stored is dropped: the second spelling stays under its own key.
    EXPECT_EQ(
        column("SELECT iban, category FROM iban_rules ORDER BY iban"),
        (std::vector<std::string>{"---|Other", "DE89370400440532013000|Groceries",
                                  "GB29.NWBK.6016.1331.9268.19|Dining",
                                  "GB29NWBK60161331926819|Travel", "NL91ABNA0417164300|Leisure"}));
    // Forgetting the account in the spelling of the kept rule takes both.
    EXPECT_TRUE(store().forget_merchant("NOTHING", "GB29.NWBK.6016.1331.9268.19"));
    EXPECT_EQ(column("SELECT iban FROM iban_rules ORDER BY iban"),
              (std::vector<std::string>{"---", "DE89370400440532013000", "NL91ABNA0417164300"}));
}

TEST_F(StoreTest, KeywordRuleMaintenance) {
    store().cache_store(correction("IKEA DELFT", "Shopping", "IKEA"));
    store().cache_store(correction("ALDI ZUID", "Groceries", "aldi"));
    // Written directly because a correction with such a generic keyword makes no rule. Only a
    // store filled by other means can hold one.
    raw().exec("INSERT INTO keyword_rules VALUES ('Sepa ', 'Shopping', '')");

    auto rules = store().list_keyword_rules();
    ASSERT_EQ(rules.size(), 3u);
    // The list is sorted without regard to case: in byte order "IKEA" would come before "aldi".
    EXPECT_EQ(rules[0].keyword, "aldi");
    EXPECT_EQ(rules[1].keyword, "IKEA");
    EXPECT_FALSE(rules[1].skipped_legacy);
    // A generic keyword already in the table is still listed but flagged as skipped, so the user
    // can see it and delete it.
    EXPECT_TRUE(rules[2].skipped_legacy);
    EXPECT_EQ(
        rules[2].to_json().dump(),
        R"({"keyword":"Sepa ","category":"Shopping","subcategory":"","skipped_legacy":true})");

    // The lookup ignores case and the stored spelling stays "IKEA". The new names go through the
    // same mapping as a correction's, so Entertainment is saved as Leisure.
    EXPECT_TRUE(store().update_keyword_rule("ikea", "Entertainment", "Retailer"));
    EXPECT_EQ(column("SELECT * FROM keyword_rules WHERE keyword = 'IKEA'"),
              std::vector<std::string>{"IKEA|Leisure|Retail"});
    // Updating never creates a rule: an unknown keyword gives false.
    EXPECT_FALSE(store().update_keyword_rule("nosuch", "Shopping", ""));
    EXPECT_TRUE(store().delete_keyword_rule("ikea"));
    EXPECT_FALSE(store().delete_keyword_rule("ikea"));
    // The override made with the keyword stays.
    EXPECT_EQ(column("SELECT COUNT(*) FROM category_cache"), std::vector<std::string>{"2"});
}

// Sends what the store already holds, overrides first and then keyword rules. The person's name is
// replaced in the row's description, while the keyword rule "Ruben Falk" is held back altogether,
// since nothing useful would remain of it.
TEST_F(StoreTest, BulkShare) {
    store().cache_store(correction("NETFLIX INTERNATIONAL", "Leisure", "NETFLIX"));
    store().cache_store(correction("BONIFICO A RUBEN FALK", "Transfer", "Ruben Falk"));
    // Storing the two corrections has already shared them one by one. Those must go before the
    // bulk shares are counted.
    shares.clear();
    EXPECT_EQ(store().sync_all_trained_categories("tok"), 3);  // 2 rows, 1 shareable keyword
    ASSERT_EQ(shares.size(), 3u);
    EXPECT_EQ(shares[0].description, "NETFLIX INTERNATIONAL");
    EXPECT_EQ(shares[1].description, "NAME_OBFUSCATED");
    EXPECT_EQ(shares[1].keyword, "");
    EXPECT_EQ(shares[2].description, "NETFLIX");
    // A share made from a keyword rule has no transaction behind it, so there is no original
    // description to send.
    EXPECT_FALSE(shares[2].original_description);
    for (const auto& s : shares)
        EXPECT_EQ(s.description.find("RUBEN"), std::string::npos);

    // The setting is asked at the time of the call, and a refusal gives a count of 0, not an
    // error.
    sync_setting = false;
    shares.clear();
    EXPECT_EQ(store().sync_all_trained_categories(std::nullopt), 0);
    EXPECT_TRUE(shares.empty());
}

// A text that reads as a person's name is replaced whole, with the words around it, so "TRANSFER
// FROM JOHN SMITH" leaves only the placeholder. Otherwise payment words are dropped, the rest is
// put in capitals and the results here have three words at most. Blank input gives no value, which
// differs from an empty string.
TEST(Anonymise, NamesAndIbansNeverSurvive) {
    const struct {
        const char* in;
        std::optional<std::string> out;
    } cases[] = {
        {"BONIFICO A RUBEN FALK", "NAME_OBFUSCATED"},
        {"NETFLIX INTERNATIONAL", "NETFLIX INTERNATIONAL"},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"MIRA FALK", "NAME_OBFUSCATED"},
        {"R. FALK", "NAME_OBFUSCATED"},
        {"TRANSFER FROM JOHN SMITH", "NAME_OBFUSCATED"},
        {"OVERBOEKING JANSEN PIETERSEN", "NAME_OBFUSCATED"},
        // Blanks may sit inside an IBAN, so the run takes the next word with it.
        {"OVERBOEKING NL91ABNA0417164300 HUUR", "IBAN_OBFUSCATED"},
        {"ACME WIDGETS UTRECHT", "NAME_OBFUSCATED"},  // three plain words read as a name
        {"overboeking NL91 ABNA 0417 1643 00 albert heijn", "IBAN_OBFUSCATED ALBERT HEIJN"},
        {"CARTA LIDL ROMA", "LIDL ROMA"},
        {"PAGAMENTO SPOTIFY SUBSCRIPTION", "SPOTIFY"},
        {"ALBERT HEIJN 1234 AMSTERDAM", "ALBERT HEIJN 1234"},
        {"JUMBO SUPERMARKT VEENENDAAL CENTRUM", "JUMBO SUPERMARKT VEENENDAAL"},
        {"SHELL STATION A12 RECURRING", "SHELL STATION A12"},
        {"PER MARIO ROSSI AFFITTO", "NAME_OBFUSCATED"},
        {"ZALANDO PAYMENT", "ZALANDO"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(anonymise_for_sync(c.in), c.out) << c.in;
}

// Trains through the store and then predicts from a second classifier that has seen nothing but
// the saved file, so the save and load path is tested along with the predictions.
TEST(PatternClassifier, TrainsSavesAndPredicts) {
    const fs::path dir = kestrova::testing::make_temp_dir("kestrova-classifier-");
    LearningStoreOptions o;
    o.db_path = dir / "cache.db";
    o.classifier_file = dir / "model.json";
    {
        LearningStore s(o);
        s.open();
        PatternClassifier empty(o.classifier_file);
        empty.train_from_db(o.db_path);  // no rows: stays untrained, writes nothing
        EXPECT_FALSE(empty.is_trained());
        EXPECT_FALSE(fs::exists(o.classifier_file));
        // Two rows for one category and one for another, with dates and numbers mixed in that the
        // tokeniser has to ignore.
        for (const auto& [d, cat, sub] :
             std::vector<std::tuple<const char*, const char*, const char*>>{
                 {"albert heijn amsterdam 12-03-2024", "Groceries", "Supermarket"},
                 {"jumbo supermarkt 123456", "Groceries", "Supermarket"},
                 {"shell station a12", "Transport", ""}}) {
            Correction c;
            c.description_clean = d;
            c.category = cat;
            c.subcategory = sub;
            c.allow_sync = false;
            s.cache_store(c);
        }
        // The store trained its own classifier while the corrections were saved, with no call to
        // train_from_db.
        EXPECT_TRUE(s.classifier().is_trained());
    }
    // Tokens are in lower case. Dates, plain numbers, single letters and a lone "&" are dropped,
    // but a sign inside a word is kept, as in "b&b".
    EXPECT_EQ(PatternClassifier::tokens("AH & Co 12-03-2024 1234 x 12 b&b"),
              (std::vector<std::string>{"ah", "co", "b&b"}));
    PatternClassifier loaded(o.classifier_file);
    loaded.load_model();
    ASSERT_TRUE(loaded.is_trained());
    // Two of the three words, "shell" and "a12", occur only in the Transport row, and the unknown
    // "highway" must not spoil the match. The category was trained without a subcategory, which
    // comes back as an empty string.
    auto p = loaded.predict("SHELL A12 HIGHWAY");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->category, "Transport");
    EXPECT_EQ(p->subcategory, "");
    EXPECT_GT(p->confidence, 0.5);
    // Confidence stays at or below 0.95, so a prediction remains distinguishable from a manual
    // correction, which is stored with 1.0.
    EXPECT_LE(p->confidence, 0.95);
    // One known word is enough, and the subcategory comes back with the category it was trained
    // with.
    p = loaded.predict("jumbo");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->category, "Groceries");
    EXPECT_EQ(p->subcategory, "Supermarket");
    // Only numbers, so no tokens remain. The answer is no prediction, not the most frequent
    // category.
    EXPECT_FALSE(loaded.predict("1234 5678"));
    fs::remove_all(dir);
}

}  // namespace
