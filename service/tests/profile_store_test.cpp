// The parser-profile store and the encrypted profile format.
#include <gtest/gtest.h>

#include "services/ingestion/profile_crypto.h"

namespace kestrova::ingestion {
namespace {

// The published Fernet test vector.
constexpr const char* kSpecKey = "cw_0x689RpI-jtRR7oE8h_eQsKImvJapLeSbXpwF4e4=";
constexpr const char* kSpecToken =
    "gAAAAAAdwJ6wAAECAwQFBgcICQoLDA0ODy021cpGVWKZ_eEwCGM4BLLF_5CV9dOPmrhuVUPgJobwOz7JcbmrR64jVmpU4"
    "IwqDA==";

TEST(ProfileCrypto, MatchesThePublishedToken) {
    const EncryptionService svc(kSpecKey);
    std::string iv;
    for (int i = 0; i < 16; ++i)
        iv.push_back(static_cast<char>(i));
    EXPECT_EQ(svc.encrypt("hello", 499162800, iv), kSpecToken);
    EXPECT_EQ(svc.decrypt(kSpecToken), "hello");
}

TEST(ProfileCrypto, ReadsATokenWrittenElsewhere) {
    // Made by another Fernet writer with the same key.
    const EncryptionService svc(kSpecKey);
    const Json profile = svc.decrypt_to_dict(
        "gAAAAABrIjdDS1AWECbl3FwHwtAZxk0oTkl3yThkEo0HvM8Ohzq5gq9ykUUusIMrokxPfCKIRP4crXROtfz-ULg2I"
        "UCO2-v2RQA0GzUl-cc4KIDQprEhsKs=");
    EXPECT_EQ(profile, (Json{{"bank_name", "Caf\u00e9"}}));
}

TEST(ProfileCrypto, RoundTripAndRefusals) {
    const EncryptionService svc(EncryptionService::generate_key());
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
    altered[40] = altered[40] == 'A' ? 'B' : 'A';
    EXPECT_THROW(svc.decrypt_to_dict(altered), InvalidToken);
    EXPECT_THROW(svc.decrypt_to_dict(token.substr(0, token.size() - 4)), InvalidToken);
    EXPECT_THROW(svc.decrypt_to_dict("not a token!"), InvalidToken);
    // A valid token whose text is no profile.
    EXPECT_THROW(svc.decrypt_to_dict(svc.encrypt("[1, 2]", 0)), InvalidToken);
}

TEST(ProfileCrypto, KeysAndFileNames) {
    EXPECT_THROW(EncryptionService("short"), std::invalid_argument);
    EXPECT_THROW(EncryptionService(std::string(44, '!')), std::invalid_argument);
    EXPECT_EQ(EncryptionService::generate_key().size(), 44u);
    EXPECT_TRUE(EncryptionService::is_encrypted("/x/profile.kvp"));
    EXPECT_FALSE(EncryptionService::is_encrypted("/x/profile.KVP"));
    EXPECT_FALSE(EncryptionService::is_encrypted("/x/profile.kvp.json"));
}

}  // namespace
}  // namespace kestrova::ingestion
