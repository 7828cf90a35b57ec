/*
 * Tests the settings document on disk by calling the store directly and comparing what it returns
 * with the file it leaves behind. Each fixture test gets its own temporary home, and HOME is set
 * only after the store member has been constructed, so the store has to work out its path when it
 * is called. The same document also carries the flag that makes the legacy folder clean-up run
 * once. The branding merge is tested without any file, because it only combines a stored block
 * with a patch; the concurrency test then uses it inside a store update.
 */
#include "services/settings/settings_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/paths.h"
#include "services/branding/branding_defaults.h"
#include "services/settings/legacy_cleanup.h"
#include "support/sidecar_process.h"

using namespace kestrova;
using namespace kestrova::settings;
namespace fs = std::filesystem;

namespace {

class SettingsStoreTest : public ::testing::Test {
  protected:
    kestrova::settings::SettingsStore user_settings;
    void SetUp() override {
        home = kestrova::testing::make_temp_dir("kestrova-settings-");
        ::setenv("HOME", home.c_str(), 1);
        doc_path = fs::path(home) / ".kestrova" / "settings.json";
    }
    // The environment belongs to the whole process. If KESTROVA_DATA_DIR stayed set, the next test
    // would look for the shipped default in a folder that has been deleted. HOME needs no such
    // care, because SetUp overwrites it.
    void TearDown() override {
        ::unsetenv("KESTROVA_DATA_DIR");
        fs::remove_all(home);
    }
    // Replaces any earlier document. The temporary stream closes at the end of its statement, so
    // the text is complete on disk when the function returns.
    void write_doc(const std::string& text) {
        fs::create_directories(doc_path.parent_path());
        std::ofstream(doc_path, std::ios::binary) << text;
    }
    // The iterator throws when the folder does not exist, so call this only after write_doc or a
    // store call has created it.
    std::vector<fs::path> kept_copies() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(doc_path.parent_path()))
            if (e.path().filename().string().starts_with("settings.json.corrupt-"))
                out.push_back(e.path());
        return out;
    }

    std::string home;
    fs::path doc_path;
};

TEST_F(SettingsStoreTest, FirstReadCopiesTheShippedDefaultByteForByte) {
    const std::string shipped = read_file(shipped_data_dir() / "default_settings.json");
    // The read has a side effect: with no document present it installs the default, which the next
    // lines then find on disk.
    Json doc = user_settings.read();
    EXPECT_EQ(read_file(doc_path), shipped);
    EXPECT_EQ(doc, Json::parse(shipped));
    // A new installation has every key the document knows, and the product's own branding.
    for (const char* key :
         {"language", "currency", "theme", "sync_enabled", "large_cash_threshold", "ai_model",
          "ai_model_custom_path", "report_branding", "allow_community_sync",
          "legacy_demo_case_dir_cleaned", "demo_case_seeded"})
        EXPECT_TRUE(doc.contains(key)) << key;
    // The default branding exists twice, in code and in the shipped JSON. This keeps the two
    // equal, so a change to one needs the same change to the other.
    EXPECT_EQ(doc["report_branding"], branding::default_branding());
    // Only the owner may read or write the file (0600), whatever mode the shipped file has.
    EXPECT_EQ((fs::status(doc_path).permissions() & fs::perms::all),
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(SettingsStoreTest, NoDocumentAndNoShippedDefaultFails) {
    // The folder exists and only the default file is absent, so the failure is about the file and
    // not about a bad path.
    const std::string empty = home + "/no-data";
    fs::create_directories(empty);
    ::setenv("KESTROVA_DATA_DIR", empty.c_str(), 1);
    EXPECT_THROW(user_settings.read(), std::runtime_error);
    // A failed first read must leave nothing behind that a later read would take for the user's
    // document.
    EXPECT_FALSE(fs::exists(doc_path));
}

TEST_F(SettingsStoreTest, UpdateReplacesWholeValuesAndRewritesTheFile) {
    write_doc(R"({"language": "en", "report_branding": {"firm_name": "A", "logo_path": "x"}})");
    // An update is shallow: the new branding block replaces the old one whole, so logo_path
    // disappears. Callers that want to keep the other fields merge inside modify. Existing keys
    // keep their position and new ones go to the end, which gives language, report_branding,
    // currency.
    Json doc = user_settings.update(
        {{"report_branding", {{"firm_name", "Bé"}}}, {"currency", "EUR"}, {"language", "nl"}});
    EXPECT_EQ(dump_compact(doc),
              R"({"language":"nl","report_branding":{"firm_name":"Bé"},"currency":"EUR"})");
    EXPECT_EQ(read_file(doc_path),
              "{\n  \"language\": \"nl\",\n  \"report_branding\": {\n"
              "    \"firm_name\": \"B\\u00e9\"\n  },\n"
              "  \"currency\": \"EUR\"\n}");
    EXPECT_EQ(user_settings.read(), doc);
}

TEST_F(SettingsStoreTest, UnreadableDocumentReadsAsEnglishAndIsKeptBeforeARewrite) {
    // Three ways to be unreadable: broken syntax, valid JSON that is no object, and an empty file.
    for (const std::string bad : {"{bad", "[1, 2]", ""}) {
        write_doc(bad);
        EXPECT_EQ(user_settings.read(), (Json{{"language", "en"}})) << bad;
        EXPECT_EQ(read_file(doc_path), bad) << "a read writes nothing";
        EXPECT_TRUE(kept_copies().empty());

        // The update starts from the English fallback, and the bad bytes are set aside so that the
        // rewrite does not lose them.
        Json doc = user_settings.update({{"currency", "EUR"}});
        EXPECT_EQ(doc, (Json{{"language", "en"}, {"currency", "EUR"}}));
        EXPECT_EQ(Json::parse(read_file(doc_path)), doc);
        auto copies = kept_copies();
        ASSERT_EQ(copies.size(), 1u) << bad;
        EXPECT_EQ(read_file(copies[0]), bad);
        // The copies are removed so that the next round starts with none, as its checks expect.
        for (const auto& p : copies)
            fs::remove(p);
    }
}

TEST_F(SettingsStoreTest, ADocumentThatIsNoFileIsNeverReplaced) {
    // The child entry shows whether the folder was emptied or replaced; it has to survive the
    // failed update.
    fs::create_directories(doc_path / "inner");
    EXPECT_EQ(user_settings.read(), (Json{{"language", "en"}}));
    EXPECT_THROW(user_settings.update({{"currency", "EUR"}}), std::runtime_error);
    EXPECT_TRUE(fs::is_directory(doc_path / "inner"));
}

TEST_F(SettingsStoreTest, ConcurrentWritersLoseNothingAndReadersSeeWholeDocuments) {
    // Installs the full default before any thread starts. Without it the reader could not rely on
    // ai_model being present.
    user_settings.read();
    const std::vector<std::pair<std::string, Json>> plain = {{"currency", "USD"},
                                                             {"theme", "dark"},
                                                             {"sync_enabled", false},
                                                             {"large_cash_threshold", 750.5}};
    const std::vector<std::pair<std::string, Json>> brand = {
        {"use_custom", true},         {"firm_name", "Firm"},     {"firm_tagline", "Tag"},
        {"firm_address", "Street 1"}, {"firm_contact", "a@b.c"}, {"firm_website", "w"},
        {"logo_path", "/x/logo.png"}, {"accent_color", "123456"}};
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    // Keeps reading until every writer has been joined, so reads overlap the writes.
    std::thread reader([&] {
        while (!done) {
            Json d = user_settings.read();
            // No writer touches ai_model, so a document without it is either incomplete or the
            // fallback for an unreadable file.
            if (!d.contains("ai_model")) ++torn;
        }
    });
    std::vector<std::thread> writers;
    // Each thread holds its own copy of the key and value, because it can outlive the loop step
    // that started it.
    for (const auto& [k, v] : plain)
        writers.emplace_back([&, k = k, v = v] { user_settings.update({{k, v}}); });
    for (const auto& [k, v] : brand)
        writers.emplace_back([&, k = k, v = v] {
            // Eight writers share the one report_branding key. The merge has to start from the
            // document modify passes in; with a separate read and update, two writers could start
            // from the same block and the later one would erase the other's field.
            user_settings.modify([&](const Json& cur) {
                return Json{
                    {"report_branding",
                     branding::merge_branding(cur.value("report_branding", Json()), {{k, v}})}};
            });
        });
    for (auto& w : writers)
        w.join();
    done = true;
    reader.join();
    EXPECT_EQ(torn, 0);
    Json doc = Json::parse(read_file(doc_path));
    for (const auto& [k, v] : plain)
        EXPECT_EQ(doc[k], v) << k;
    for (const auto& [k, v] : brand)
        EXPECT_EQ(doc["report_branding"][k], v) << k;
}

TEST(BrandingMergeTest, StoredOverDefaultsThenNonNullPatchKeys) {
    struct Case {
        const char* current;
        const char* patch;
        const char* key;
        const char* expected;
    };
    // The rows show the order of precedence: defaults, then the stored block, then the patch. A
    // null in the patch keeps "Mine", but an empty string is a value and clears logo_path. Stored
    // keys the defaults do not know survive, and a stored value that is no object counts as
    // absent, which gives the default colour.
    const std::vector<Case> cases = {
        {"null", R"({"accent_color": " #1a2b3c "})", "accent_color", R"("1a2b3c")"},
        {"null", R"({"accent_color": "##abc"})", "accent_color", R"("abc")"},
        {"null", R"({"accent_color": " #1a2b3c "})", "firm_name", R"("Kestrova")"},
        {R"({"firm_name": "Mine"})", R"({"firm_name": null})", "firm_name", R"("Mine")"},
        {R"({"firm_name": "Mine"})", R"({"use_custom": true})", "firm_name", R"("Mine")"},
        {R"({"legacy_key": 1})", "{}", "legacy_key", "1"},
        {R"("not a block")", "{}", "accent_color", R"("1E3A5F")"},
        {R"({"use_custom": true})", R"({"use_custom": false})", "use_custom", "false"},
        {"null", R"({"logo_path": ""})", "logo_path", R"("")"},
    };
    for (const auto& c : cases) {
        Json merged = branding::merge_branding(Json::parse(c.current), Json::parse(c.patch));
        EXPECT_EQ(dump_compact(merged[c.key]), c.expected) << c.current << " + " << c.patch;
        // Whatever was stored, the result has every default key, so its users need not test for
        // absent ones.
        const Json defaults = branding::default_branding();
        for (auto it = defaults.begin(); it != defaults.end(); ++it)
            EXPECT_TRUE(merged.contains(it.key()));
    }
}

TEST_F(SettingsStoreTest, LegacyDemoFolderIsRemovedOnce) {
    const fs::path legacy = fs::path(home) / ".kestrova" / "demo_case";
    fs::create_directories(legacy / "x");
    cleanup_legacy_demo_case_dir(user_settings);
    EXPECT_FALSE(fs::exists(legacy));
    EXPECT_EQ(user_settings.read()["legacy_demo_case_dir_cleaned"], true);
    // The folder is back but the stored flag is set. The second call must go by the flag, not by
    // whether the folder exists.
    fs::create_directories(legacy / "x");
    cleanup_legacy_demo_case_dir(user_settings);
    EXPECT_TRUE(fs::exists(legacy / "x"));
}

}  // namespace
