// The parser-profile store and the encrypted profile format.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "core/sqlite.h"
#include "pdf_fixtures.h"
#include "services/ingestion/cascade/extraction_cascade.h"
#include "services/ingestion/profiles/profile_crypto.h"
#include "services/ingestion/profiles/profile_store.h"
#include "services/workspace/workspace_db.h"

namespace kestrova::ingestion {
namespace {

// The published Fernet test vector.
constexpr const char* kSpecKey = "cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4=";
// The two literals join into one token. It can only be reproduced with the key above together with
// the fixed time and IV that the first test passes in.
constexpr const char* kSpecToken =
    "gAAAAAAdwJ6wAAECAwQFBgcICQoLDA0ODy021cpGVWKZ_eEwCGM4BLLF_5CV9dOPmrhuVUPgJobwOz7JcbmrR64jVmpU4"
    "IwqDA==";

TEST(ProfileCrypto, MatchesThePublishedToken) {
    const EncryptionService svc(kSpecKey);
    // The IV is the sixteen bytes 0 to 15. It is built byte by byte because the first one is zero,
    // which would end a string made from a plain literal.
    std::string iv;
    for (int i = 0; i < 16; ++i)
        iv.push_back(static_cast<char>(i));
    // Passing in the time and the IV takes away everything that normally varies between two
    // encryptions, so the whole token can be compared.
    EXPECT_EQ(svc.encrypt("hello", 499162800, iv), kSpecToken);
    // The token's time lies decades back, so this also requires that decrypting sets no limit on a
    // token's age.
    EXPECT_EQ(svc.decrypt(kSpecToken), "hello");
}

TEST(ProfileCrypto, ReadsATokenWrittenElsewhere) {
    // Made by another Fernet writer with the same key.
    const EncryptionService svc(kSpecKey);
    // The comparison is made on the parsed Json, so the other writer's spacing or escaping does
    // not matter, but the accented letter must come out as the same character.
    const Json profile = svc.decrypt_to_dict(
        "gAAAAABrIjdDS1AWECbl3FwHwtAZxk0oTkl3yThkEo0HvM8Ohzq5gq9ykUUusIMrokxPfCKIRP4crXROtfz-ULg2I"
        "UCO2-v2RQA0GzUl-cc4KIDQprEhsKs=");
    EXPECT_EQ(profile, (Json{{"bank_name", "Caf\u00e9"}}));
}

TEST(ProfileCrypto, RoundTripAndRefusals) {
    const EncryptionService svc(EncryptionService::generate_key());
    // Nested rules together with accented and Greek text check that structure and UTF-8 both
    // survive the trip.
    const Json profile = {{"bank_name", "Rabobank"},
                          {"rules", {{"date_format", "DD/MM"}}},
                          {"holder", "Ren\u00e9e \u0391\u03b8\u03ae\u03bd\u03b1"}};
    const std::string token = svc.encrypt_dict(profile);
    EXPECT_EQ(svc.decrypt_to_dict(token), profile);
    EXPECT_NE(token, svc.encrypt_dict(profile));  // a fresh IV every time

    // Another key, a flipped byte in the cipher text, a cut token, not Base64 at all.
    const EncryptionService other(EncryptionService::generate_key());
    EXPECT_THROW(other.decrypt_to_dict(token), InvalidToken);
    std::string altered = token;
    // Swapping one letter for another keeps the text valid Base64 and always changes it. Character
    // 40 holds the top bits of byte 30 (40 / 4 * 3), which lies past the 25 bytes of version, time
    // and IV and so inside the cipher text.
    altered[40] = altered[40] == 'A' ? 'B' : 'A';
    EXPECT_THROW(svc.decrypt_to_dict(altered), InvalidToken);
    // Four characters are one whole Base64 group, so what is left still has a valid length. The
    // refusal has to come from the damaged signature and not from the decoding.
    EXPECT_THROW(svc.decrypt_to_dict(token.substr(0, token.size() - 4)), InvalidToken);
    EXPECT_THROW(svc.decrypt_to_dict("not a token!"), InvalidToken);
    // A valid token whose text is no profile.
    EXPECT_THROW(svc.decrypt_to_dict(svc.encrypt("[1, 2]", 0)), InvalidToken);
}

TEST(ProfileCrypto, KeysAndFileNames) {
    EXPECT_THROW(EncryptionService("short"), std::invalid_argument);
    // This has the right length, 44, but '!' is not in the Base64 alphabet, so checking the length
    // alone would not be enough.
    EXPECT_THROW(EncryptionService(std::string(44, '!')), std::invalid_argument);
    // 32 key bytes take eleven Base64 groups of four characters, padding included.
    EXPECT_EQ(EncryptionService::generate_key().size(), 44u);
    // Only the ending of the name decides: it is case-sensitive and must be the last extension.
    EXPECT_TRUE(EncryptionService::is_encrypted("/x/profile.kvp"));
    EXPECT_FALSE(EncryptionService::is_encrypted("/x/profile.KVP"));
    EXPECT_FALSE(EncryptionService::is_encrypted("/x/profile.kvp.json"));
}

// Each test gets a fresh home with the current scope's schema.
class ProfileStore : public ::testing::Test {
  protected:
    // Constructed together with the fixture, so before SetUp points HOME at the scratch directory.
    // init_db therefore has to wait until HOME is set.
    kestrova::workspace::Workspace user_workspace;
    void SetUp() override {
        home_ = std::make_unique<testing::ScratchDir>();
        ::setenv("HOME", home_->path().c_str(), 1);
        user_workspace.init_db();
    }
    void TearDown() override { home_.reset(); }

    // Writes the row with plain SQL so that a test can choose the update time and the confirmation
    // count itself. The row leaves out field_iban and page_height_pt and stores a null
    // account_holder, which the decoding test relies on.
    void insert_mapping(const std::string& id, int width, const std::string& updated, int confirmed,
                        const std::string& columns = "[]") {
        // One box serves all eight region columns, so a test can expect the same corners, such as
        // an x_end of 0.3, in whichever region it reads.
        const std::string box = *workspace::box_to_text(
            Json{{"x_start", 0.1}, {"y_start", 0.2}, {"x_end", 0.3}, {"y_end", 0.4}});
        workspace::Connection conn = user_workspace.connect();
        // Values are bound by position: the id, eight boxes, the columns, the update time, the
        // width and the confirmations. A new placeholder in the SQL needs its argument at the same
        // place in the list.
        conn.db().run(
            R"(INSERT INTO layout_mappings (fingerprint_id, bank_code, bank_name, country,
                 language, tier, header_region, field_bank_name, field_account_holder,
                 field_statement_date, field_opening_balance, field_closing_balance,
                 label_opening_balance, label_closing_balance, label_debit, label_credit,
                 label_date, label_description, label_balance, body_region, header_row,
                 first_data_row_y, row_height_avg, "columns", date_format, source,
                 last_confirmed_at, created_at, updated_at, app_version, page_width_pt,
                 confirmed_by_users, has_footer, account_holder)
               VALUES (?, 'RABO', 'Rabobank', 'NL', 'nl', 'T1', ?, ?, ?, ?, ?, ?, 'Beginsaldo',
                 'Eindsaldo', 'Af', 'Bij', 'Datum', 'Omschrijving', 'Saldo', ?, ?, 0.3, 0.02, ?,
                 'DD-MM-YYYY', 'user_mapped', '2024-01-01', '2024-01-01T00:00:00', ?, '1.2.0',
                 ?, ?, 1, NULL))",
            id, box, box, box, box, box, box, box, box, columns, updated, width, confirmed);
    }

    // Held by pointer because the directory is made in SetUp and given up in TearDown, not over
    // the fixture object's own lifetime.
    std::unique_ptr<testing::ScratchDir> home_;
};

TEST_F(ProfileStore, SaveResolvesIdentityAndRules) {
    EXPECT_TRUE(list_profiles(user_workspace).empty());
    // An empty anchor is answered with no profile rather than an error.
    EXPECT_EQ(get_profile_by_anchor(user_workspace, ""), std::nullopt);

    const std::string id =
        save_profile(user_workspace, Json{{"bank_anchor", "RABO-HEADER"},
                                          {"account_number", "nl44 rabo 0123 4567 89"},
                                          {"bic_signature", "rabo nl 2u"},
                                          {"date_format", "DD/MM"},
                                          {"auth_token", "secret-token"},
                                          {"is_community", true},
                                          {"sync_meta", {{"file_hash", "abc"}}},
                                          {"rules", {{"amount_column", "right"}}}});
    auto p = get_profile_by_anchor(user_workspace, "RABO-HEADER");
    ASSERT_TRUE(p);
    EXPECT_EQ((*p)["id"], id);
    // The IBAN was given as account_number, in lower case with spaces; it is stored in upper case
    // with the spaces removed. The BIC gets the same treatment.
    EXPECT_EQ((*p)["iban_normalized"], "NL44RABO0123456789");
    EXPECT_EQ((*p)["bic_normalized"], "RABONL2U");
    // The record had no bank_name at all, which gives this default. A name that is present but
    // null is treated differently further down.
    EXPECT_EQ((*p)["bank_name"], "User Defined");
    EXPECT_EQ((*p)["is_community"], 1);
    EXPECT_EQ((*p)["sync_meta"], (Json{{"file_hash", "abc"}}));
    // The record's rules, then its extra keys; never the token or the community flag.
    EXPECT_EQ((*p)["mapping_rules"], (Json{{"amount_column", "right"}, {"date_format", "DD/MM"}}));

    // Same anchor: the same profile, updated.
    EXPECT_EQ(save_profile(user_workspace,
                           Json{{"bank_anchor", "RABO-HEADER"}, {"bank_name", "Rabobank"}}),
              id);
    // No anchor, the IBAN written otherwise: matched by its letters and digits.
    EXPECT_EQ(save_profile(user_workspace, Json{{"iban_signature", "NL44-RABO-0123-4567-89"},
                                                {"bank_name", nullptr}}),
              save_profile(user_workspace, Json{{"iban_normalized", "nl44rabo0123456789"}}));
    // The two saves by IBAN added one profile between them. C++ does not fix which of the two runs
    // first, but both IBANs reduce to NL44RABO0123456789, so the later one finds what the earlier
    // one created.
    const auto all = list_profiles(user_workspace);
    ASSERT_EQ(all.size(), 2u);  // the anchored profile and the IBAN-matched one
    // A present null name stays null.
    const std::string other =
        save_profile(user_workspace, Json{{"bank_name", nullptr}, {"id", "fixed-id"}});
    // This record has no anchor and no IBAN to match on, so it becomes a third profile, under the
    // id it brought along.
    EXPECT_EQ(other, "fixed-id");
    EXPECT_TRUE(list_profiles(user_workspace).front()["bank_name"].is_null());
    EXPECT_EQ(list_profiles(user_workspace).front()["id"], "fixed-id");  // most recent first

    delete_profile(user_workspace, "fixed-id");
    EXPECT_EQ(list_profiles(user_workspace).size(), 2u);
}

TEST_F(ProfileStore, ReadingRaisesOnBrokenJson) {
    save_profile(user_workspace, Json{{"bank_anchor", "X"}});
    // The damage is done directly in the table, past save_profile. The connection is a temporary
    // that lives until the end of this statement, long enough for the update.
    user_workspace.connect().db().run(
        "UPDATE parser_profiles SET rules_json = '{broken' WHERE bank_anchor = 'X'");
    // One unreadable row makes the whole listing throw; it is not skipped.
    EXPECT_THROW(list_profiles(user_workspace), std::runtime_error);
}

TEST_F(ProfileStore, LayoutMappingsDecodeAndFilterByWidth) {
    // The column entry carries a key the decoder does not know, which must be ignored without
    // losing the column.
    insert_mapping("old", 595, "2024-01-01T00:00:00", 1,
                   R"([{"x_start": 0.1, "x_end": 0.2, "label": "date", "data_type": "date",)"
                   R"( "language": "nl", "header_text": "Datum", "unknown_key": 7}])");
    const auto one = list_layout_mappings(user_workspace);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].fingerprint_id, "old");
    EXPECT_FALSE(one[0].field_iban.has_value());  // a NULL box
    EXPECT_DOUBLE_EQ(one[0].header_region.x_end, 0.3);
    ASSERT_EQ(one[0].columns.size(), 1u);
    EXPECT_EQ(one[0].columns[0].header_text, "Datum");
    EXPECT_TRUE(one[0].has_footer);
    EXPECT_EQ(one[0].account_holder, "");  // NULL text
    // The insert never sets a page height, so 842 is what a row without one reads as.
    EXPECT_EQ(one[0].page_height_pt, 842);

    // These widths sit on both sides of the limits for 595 with a tolerance of 5: 590 and 600 are
    // within it, 589 and 601 just outside.
    for (int w : {589, 590, 600, 601})
        insert_mapping("w" + std::to_string(w), w, "2024-02-01T00:00:00", 1);
    // The day is i % 9 + 1, so only i = 8 falls on 9 March and n8 is the newest row. For i = 9, 10
    // and 11 the days start again at the 1st and are shared with i = 0, 1 and 2.
    for (int i = 0; i < 12; ++i)
        insert_mapping("n" + std::to_string(i), 597, "2024-03-0" + std::to_string(i % 9 + 1), i);
    const auto near = get_layout_mappings_by_width(user_workspace, 595);
    // Fifteen rows lie within 5 of 595: "old", w590, w600 and the twelve at 597. The lookup
    // returns at most ten.
    ASSERT_EQ(near.size(), 10u);
    for (const auto& m : near) {
        EXPECT_GE(m.page_width_pt, 590) << m.fingerprint_id;
        EXPECT_LE(m.page_width_pt, 600) << m.fingerprint_id;
    }
    EXPECT_EQ(near[0].fingerprint_id, "n8");  // newest day, then more confirmations
    EXPECT_EQ(get_layout_mappings_by_width(user_workspace, 584).size(),
              1u);  // 589 alone lies within 5

    // The result is the number of rows removed, so purging the same fingerprint again gives 0 and
    // no error.
    EXPECT_EQ(purge_layout_fingerprint(user_workspace, "old"), 1);
    EXPECT_EQ(purge_layout_fingerprint(user_workspace, "old"), 0);
    // 1 + 4 + 12 rows were inserted and one was purged.
    EXPECT_EQ(list_layout_mappings(user_workspace).size(), 16u);
}

TEST_F(ProfileStore, ProfilesForTheDiagnostics) {
    save_profile(user_workspace, Json{{"bank_anchor", "A"}, {"bic_normalized", "ABNANL2A"}});
    save_profile(user_workspace,
                 Json{{"account_number", "NL91ABNA0417164300"}, {"rules", {{"k", 1}}}});
    // Without an IBAN or a BIC this profile cannot be recognised in a document, so it is missing
    // from the two loaded below.
    save_profile(user_workspace, Json{{"bank_name", "No identity"}});
    const auto loaded = load_user_profiles(user_workspace);
    ASSERT_EQ(loaded.size(), 2u);
    // The newest profile comes first, so the second save is at index 0. Its IBAN was given as
    // account_number and is read back as iban_signature.
    EXPECT_EQ(loaded[0]["iban_signature"], "NL91ABNA0417164300");
    EXPECT_EQ(loaded[0]["rules"], (Json{{"k", 1}}));
    EXPECT_EQ(loaded[1]["bic_signature"], "ABNANL2A");
    // A profile saved without rules yields an empty object, not null.
    EXPECT_EQ(loaded[1]["rules"], Json::object());
}

// These lookups take no workspace and need no home directory. The suite has its own name because
// GoogleTest does not allow TEST and TEST_F to share one.
TEST(ProfileStoreFixed, LookupsWithFixedAnswers) {
    EXPECT_EQ(get_profile_by_hash("abc"), std::nullopt);
    EXPECT_EQ(get_layout_mapping_exact("T1_RABO_NL_595x842_4col_single_ab12cd"), std::nullopt);
    EXPECT_TRUE(get_layout_mappings_fuzzy("RABO", "NL").empty());
    EXPECT_TRUE(get_layout_mappings_fuzzy_geometry("RABO", "NL", 595, 842).empty());
}

}  // namespace
}  // namespace kestrova::ingestion
