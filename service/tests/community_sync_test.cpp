// The community sync client against a community backend mocked on loopback: what is sent,
// with which credentials, and that a failure leaves the local files as they were.
#include "services/community/community_sync.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/digest.h"
#include "core/http_client.h"
#include "core/json.h"
#include "core/sqlite.h"
#include "pdf_fixtures.h"
#include "support/loopback_server.h"
#include "support/service_client.h"

namespace {

namespace fs = std::filesystem;
using kestrova::Json;
using kestrova::categorise::CommunityShare;
using kestrova::community::CommunitySync;
using kestrova::community::CommunitySyncOptions;
using kestrova::testing::ScratchDir;
using namespace std::chrono_literals;

// One request as the mock saw it. The authorization field stays empty when the header is absent,
// so a test can tell "no credentials sent" apart from an empty header value.
struct Received {
    std::string method;
    std::string path;
    std::optional<std::string> authorization;
    std::string body;
};

// Records every request; each path answers the status and body it is told to.
class MockBackend {
  public:
    std::string url(const std::string& path) const { return server_.url(path); }
    // The answer is keyed by path alone, whatever the method, and stays in force until the next
    // call for the same path replaces it. The lock is needed because the test thread writes here
    // while the server may be handling a request.
    void answer(const std::string& path, int status, std::string body) {
        std::lock_guard<std::mutex> lock(mu_);
        answers_[path] = {status, std::move(body)};
    }
    // Returns a copy made under the lock, so callers can index the result freely while more
    // requests come in. A count taken earlier does not grow by itself; call again for a fresh
    // view.
    std::vector<Received> received() {
        std::lock_guard<std::mutex> lock(mu_);
        return received_;
    }
    // Waits until `n` requests have arrived.
    std::vector<Received> wait_for(size_t n, std::chrono::seconds limit = 30s) {
        // Polls against a steady clock, so a change of the system time cannot stretch or cut the
        // wait. Running out of time is not reported: the caller gets whatever has arrived, which
        // may be fewer or more than n, and has to assert the size itself.
        const auto end = std::chrono::steady_clock::now() + limit;
        while (received().size() < n && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(20ms);
        return received();
    }

  private:
    // Storing the request and looking up its answer happen under one lock, so a test that changes
    // an answer cannot slip in between the two.
    void record(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(mu_);
        Received r{req.method, req.path, std::nullopt, req.body};
        // Asking for a missing header would yield an empty string, so presence is tested first and
        // the field is left unset when there is none.
        if (req.has_header("Authorization"))
            r.authorization = req.get_header_value("Authorization");
        received_.push_back(r);
        const auto it = answers_.find(req.path);
        // A path nobody configured answers 200 with an empty JSON object. Tests can thus ignore
        // endpoints they do not care about, but a wrong path shows up in the recorded requests and
        // not as an HTTP error.
        res.status = it == answers_.end() ? 200 : it->second.first;
        res.set_content(it == answers_.end() ? "{}" : it->second.second, "application/json");
    }

    std::mutex mu_;
    std::map<std::string, std::pair<int, std::string>> answers_;
    std::vector<Received> received_;
    // Last: it answers from the members above.
    kestrova::testing::LoopbackServer server_{[this](httplib::Server& s) {
        auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            record(req, res);
        };
        // GET and POST share one handler on a pattern that matches any path. A request with
        // another method would not be recorded.
        s.Get(".*", handler);
        s.Post(".*", handler);
    }};
};

constexpr const char* kInstallKey = "a key of this installation";

// Two entries, so a good fetch counts 2. The accented name shows whether text is written
// unescaped, the null subcategory has to survive, and the extra "generated" key must not reach the
// cache.
const char* kPatterns = R"({"patterns": [
  {"match": ["streamco"], "category": "Leisure", "subcategory": "Streaming"},
  {"match": ["café bleu"], "category": "Food & Drink", "subcategory": null}
], "generated": "2026-12-01"})";

class CommunityClient : public ::testing::Test {
  protected:
    // The callbacks capture the fixture, so a client built from these options must not outlive the
    // test. They look at the fixture's members when called, which lets a test flip sync_on_ or
    // refill stored_ after the client exists.
    CommunitySyncOptions options() {
        CommunitySyncOptions o;
        o.merchant_submit_url = backend_.url("/merchant");
        o.rules_url = backend_.url("/patterns");
        o.fetch_profiles_url = [this] { return backend_.url("/profiles"); };
        o.update_meta_url = [this] { return backend_.url("/meta"); };
        o.install_key = [] { return std::string(kInstallKey); };
        o.rules_cache = dir_.path() / "community_rules.json";
        o.legacy_profiles = dir_.path() / "bank_profiles";
        o.sync_allowed = [this] { return sync_on_; };
        // Saved profiles go to saved_ and are not written back to stored_. A second update in the
        // same test therefore starts again from the unpatched profile.
        o.save_profile = [this](const Json& p) {
            saved_.push_back(p);
            return std::string("id");
        };
        o.list_profiles = [this] { return stored_; };
        return o;
    }
    // Builds a share that qualifies by default: its confidence of 0.95 lies above the 0.8 floor,
    // so a test needs to change just the field it is about.
    static CommunityShare share(std::string keyword, double confidence = 0.95) {
        CommunityShare s;
        s.description = "STREAMCO AMSTERDAM";
        s.category = "Leisure";
        s.subcategory = "Streaming";
        s.confidence = confidence;
        s.keyword = std::move(keyword);
        return s;
    }
    // Reads the raw file and not parsed JSON, because the tests compare indentation and escaping
    // as well as content.
    std::string cache_bytes() const {
        return kestrova::testing::read_file(dir_.path() / "community_rules.json");
    }

    MockBackend backend_;
    ScratchDir dir_;
    bool sync_on_ = true;
    std::vector<Json> saved_;
    std::vector<Json> stored_;
};

TEST_F(CommunityClient, MerchantPatternIsSentOnlyWhenItQualifies) {
    // Sent and accepted are separate columns because they can differ: a reply of 500 means the
    // request went out but the submission returns false. The floor is inclusive, as 0.8 is sent
    // and 0.79 is not.
    struct Case {
        const char* name;
        std::string keyword;
        std::string category;
        double confidence;
        bool sync_on;
        int status;
        bool sent;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"accepted", "  STREAMCO ", "Leisure", 0.95, true, 200, true, true},
        {"created", "STREAMCO", "Leisure", 0.8, true, 201, true, true},
        {"server error", "STREAMCO", "Leisure", 0.95, true, 500, true, false},
        {"below the floor", "STREAMCO", "Leisure", 0.79, true, 200, false, false},
        {"no keyword", " ", "Leisure", 0.95, true, 200, false, false},
        {"no category", "STREAMCO", "", 0.95, true, 200, false, false},
        {"sharing off", "STREAMCO", "Leisure", 0.95, false, 200, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the client is built and again for each row, so the row with sharing off
        // cannot affect another one.
        sync_on_ = c.sync_on;
        backend_.answer("/merchant", c.status, "{}");
        CommunitySync sync(options());
        // The mock lives through all rows and keeps its history, so a row is judged by how far the
        // count grows and not by the total.
        const size_t before = backend_.received().size();
        CommunityShare s = share(c.keyword, c.confidence);
        s.category = c.category;
        EXPECT_EQ(sync.submit_merchant(s), c.accepted);
        const auto got = backend_.received();
        ASSERT_EQ(got.size(), before + (c.sent ? 1 : 0));
        // Without a new request the last entry belongs to an earlier row, so checking its body
        // here would test the wrong case.
        if (!c.sent) continue;
        EXPECT_EQ(got.back().path, "/merchant");
        EXPECT_FALSE(got.back().authorization);
        const Json body = Json::parse(got.back().body);
        // Comparing whole objects also catches extra fields. The keyword is expected as STREAMCO
        // even for the row that submits it with spaces around it, and the confidence goes through
        // the JSON writer so that 0.8 has the same spelling on both sides.
        EXPECT_EQ(body, Json::parse(R"({"keyword": "STREAMCO", "category": "Leisure",
            "subcategory": "Streaming", "confidence": )" +
                                    Json(c.confidence).dump() +
                                    R"(, "original_description": "STREAMCO AMSTERDAM",
            "client_version": "3.1"})"));
    }
}

// The first part sends a real request to the mock's loopback address and expects the token in the
// header. The table then tests the address rule by itself, without any network traffic.
TEST_F(CommunityClient, BearerTokenTravelsOnlyToSafeAddresses) {
    CommunitySync sync(options());
    CommunityShare s = share("STREAMCO");
    s.auth_token = "tok";
    ASSERT_TRUE(sync.submit_merchant(s));
    EXPECT_EQ(backend_.received().back().authorization, "Bearer tok");

    struct Case {
        const char* url;
        bool safe;
    };
    for (const Case& c : std::vector<Case>{
             {"https://sync.example.org/x", true},
             {"HTTPS://sync.example.org/x", true},
             {"http://127.0.0.1:9/x", true},
             {"http://localhost/x", true},
             {"http://[::1]:9/x", true},
             {"http://sync.example.org/x", false},
             {"http://127.0.0.1.example.org/x", false},
             {"http://localhost:1@sync.example.org/x", false},
             {"http://127.0.0.1:80@sync.example.org/x", false},
             {"ftp://127.0.0.1/x", false},
             {"not an address", false},
         }) {
        EXPECT_EQ(kestrova::is_safe_for_credentials(c.url), c.safe) << c.url;
    }
}

TEST_F(CommunityClient, BackgroundShareRunsOnTheClientsThread) {
    CommunitySync sync(options());
    sync.sync_merchant_background(share("STREAMCO"));
    // The count is read straight after this call with no polling, so the test depends on drain
    // returning once the queued share has been delivered.
    sync.drain();
    ASSERT_EQ(backend_.received().size(), 1u);
    EXPECT_EQ(Json::parse(backend_.received()[0].body)["keyword"], "STREAMCO");
}

TEST_F(CommunityClient, PatternsReplaceTheCacheOnlyOnAGoodReply) {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the client touches it. The old entry lets the test tell replacing from merging.
    std::ofstream(dir_.path() / "community_rules.json") << "{\"patterns\": [\"previous\"]}\n";
    backend_.answer("/patterns", 200, kPatterns);
    CommunitySync sync(options());
    EXPECT_EQ(sync.fetch_community_rules(), 2);
    EXPECT_FALSE(backend_.received().back().authorization);
    // Just the patterns list is expected in the cache, so "generated" is dropped. The dump
    // arguments mean an indent of two spaces and no ASCII escaping, and the comparison allows no
    // trailing newline.
    const Json expected = {{"patterns", Json::parse(kPatterns)["patterns"]}};
    EXPECT_EQ(cache_bytes(), expected.dump(2, ' ', false));
    EXPECT_NE(cache_bytes().find("café bleu"), std::string::npos);  // UTF-8, not escaped

    // Taken after the good fetch, so each failure below is measured against a cache that the
    // client itself wrote.
    const std::string good = cache_bytes();
    struct Failure {
        const char* name;
        int status;
        std::string body;
    };
    // The first row pairs status 500 with a perfectly valid body, so the status alone must be
    // enough to refuse it. The last three have status 200 and fail on content: unparsable text,
    // patterns that are an object, and a top level that is an array.
    for (const auto& f : std::vector<Failure>{{"server error", 500, kPatterns},
                                              {"not found", 404, "{}"},
                                              {"not JSON", 200, "<html>"},
                                              {"not a list", 200, R"({"patterns": {"a": 1}})"},
                                              {"not an object", 200, "[1, 2]"}}) {
        SCOPED_TRACE(f.name);
        backend_.answer("/patterns", f.status, f.body);
        EXPECT_EQ(sync.fetch_community_rules(), 0);
        EXPECT_EQ(cache_bytes(), good);
    }

    // Covers the case of no reply at all, where there is neither a status nor a body to judge. It
    // uses a second client on the same cache path.
    CommunitySyncOptions closed = options();
    closed.rules_url = kestrova::testing::closed_endpoint();
    EXPECT_EQ(CommunitySync(closed).fetch_community_rules(), 0);
    EXPECT_EQ(cache_bytes(), good);
}

TEST_F(CommunityClient, ProfilesAreStoredAsCommunityProfiles) {
    // Three elements are sent and two are expected back: the bare string is skipped without
    // failing the rest. The first profile claims is_community 0 and the second leaves it out, yet
    // both must be stored with 1.
    backend_.answer("/profiles", 200, R"({"profiles": [
        {"bank_anchor": "ABN AMRO | Rekeningafschrift", "bank_name": "ABN AMRO", "is_community": 0},
        "not a profile",
        {"bank_anchor": "ING | Afschrift", "bank_name": "ING"}]})");
    CommunitySync sync(options());
    EXPECT_EQ(sync.fetch_community_profiles(), 2);
    EXPECT_FALSE(backend_.received().back().authorization);
    ASSERT_EQ(saved_.size(), 2u);
    for (const Json& p : saved_)
        EXPECT_EQ(p["is_community"], 1);
    // Index 1 is the third element of the reply, which shows that the skipped string leaves no gap
    // and that the order is kept.
    EXPECT_EQ(saved_[1]["bank_name"], "ING");

    // Cleared so that the emptiness check below speaks about the failed fetch alone.
    saved_.clear();
    backend_.answer("/profiles", 503, "{}");
    EXPECT_EQ(sync.fetch_community_profiles(), 0);
    EXPECT_TRUE(saved_.empty());
}

TEST_F(CommunityClient, MetadataPatchKeepsTheHolderAndTheNumberAtHome) {
    // The profile is found by the file_hash inside sync_meta. The third one has no sync_meta at
    // all, so the search must cope with a missing key.
    stored_ = {Json{{"id", "p1"}, {"bank_name", "Old"}, {"sync_meta", {{"file_hash", "f1"}}}},
               Json{{"id", "p2"}, {"bank_name", "Other"}, {"sync_meta", {{"file_hash", "f2"}}}},
               Json{{"id", "p3"}, {"bank_name", "None"}}};
    // Each value takes a different route: the noise word is kept out of the local profile but
    // still sent, the BIC goes both ways, the account number leaves as a hash, and the holder
    // stays local.
    const Json patches = {{"bank_name", "Page 1"},
                          {"bic", "RABONL2U"},
                          {"account_number", "NL91 ABNA 0417 1643 00"},
                          {"account_holder", "R. Falk"}};
    CommunitySync sync(options());
    EXPECT_TRUE(sync.update_profile_metadata("f1", patches, std::string("tok")));

    // Locally every value but the noise word lands on the matching profile only.
    ASSERT_EQ(saved_.size(), 1u);
    EXPECT_EQ(saved_[0]["id"], "p1");
    // "Page 1" counts as garbage, so the stored name survives instead of being overwritten.
    EXPECT_EQ(saved_[0]["bank_name"], "Old");
    EXPECT_EQ(saved_[0]["bic"], "RABONL2U");
    EXPECT_EQ(saved_[0]["account_holder"], "R. Falk");

    const auto got = backend_.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].path, "/meta");
    EXPECT_EQ(got[0].authorization, "Bearer tok");
    // An exact comparison of the whole body, so any additional field fails the test. The expected
    // hash is computed from the number without spaces although the patch was given with them.
    EXPECT_EQ(Json::parse(got[0].body),
              Json({{"file_hash", "f1"},
                    {"patches",
                     {{"bank_name", "Page 1"},
                      {"bic", "RABONL2U"},
                      {"iban_hash",
                       kestrova::community::iban_hash(kInstallKey, "NL91ABNA0417164300")}}}}));
    const Json sent = Json::parse(got[0].body)["patches"];
    EXPECT_EQ(sent["iban_hash"], kestrova::community::iban_hash(kInstallKey, "NL91ABNA0417164300"));
    EXPECT_FALSE(sent.contains("account_number"));
    EXPECT_FALSE(sent.contains("account_holder"));
    // Searching the raw text finds the number or the name under any key, which the checks by key
    // name above would miss.
    EXPECT_EQ(got[0].body.find("NL91"), std::string::npos);
    EXPECT_EQ(got[0].body.find("Falk"), std::string::npos);

    // With sharing off the profile is still patched, and nothing leaves.
    sync_on_ = false;
    saved_.clear();
    // False here means that nothing was shared, not that the update failed: the local save still
    // happens, as the next line shows.
    EXPECT_FALSE(sync.update_profile_metadata("f1", patches));
    EXPECT_EQ(saved_.size(), 1u);
    EXPECT_EQ(backend_.received().size(), 1u);

    // Only the holder's name: nothing to share.
    sync_on_ = true;
    // Once the holder is removed the patch is empty, and an empty patch must not cause a request
    // even with sharing on.
    EXPECT_FALSE(sync.update_profile_metadata("f1", Json{{"account_holder", "R. Falk"}}));
    EXPECT_EQ(backend_.received().size(), 1u);
}

// The hash is keyed per installation: the backend can group one account's patches, but an
// unkeyed digest of an IBAN is reversed by trying the numbers a bank issues.
TEST(CommunityValues, IbanHashIsTheKeyedDigestOfTheCompactNumber) {
    using kestrova::community::iban_hash;
    // Spaces are removed before hashing, so the printed and the compact form of one account fall
    // into the same group.
    EXPECT_EQ(iban_hash("k", "NL91 ABNA 0417 1643 00"), iban_hash("k", "NL91ABNA0417164300"));
    // Sixteen hex digits are the first 64 bits of the 256-bit digest.
    EXPECT_EQ(iban_hash("k", "NL91ABNA0417164300").size(), 16u);
    // HMAC-SHA256 under "key" of "abc" (openssl dgst -sha256 -hmac key), first 16 hex digits.
    EXPECT_EQ(iban_hash("key", "abc"), "9c196e32dc0175f8");
    // Guards against the key being ignored: a plain SHA-256 of the same text must give a different
    // prefix.
    EXPECT_NE(iban_hash("key", "abc"), kestrova::sha256_hex("abc").substr(0, 16));
    EXPECT_NE(iban_hash("one install", "NL91ABNA0417164300"),
              iban_hash("another", "NL91ABNA0417164300"));
}

TEST(CommunityValues, InstallKeyIsMadeOnceAndKeptPrivate) {
    ScratchDir dir;
    const fs::path file = dir.path() / "install_key";
    const std::string key = kestrova::community::read_or_make_install_key(file);
    EXPECT_EQ(key.size(), 64u);
    // The second call finds the file and must return its content. A fresh key here would change
    // the hashes and break the grouping of earlier patches.
    EXPECT_EQ(kestrova::community::read_or_make_install_key(file), key);
    // Masks out the owner's bits, so the check is that group and others have no access whatever
    // the owner has.
    EXPECT_EQ(fs::status(file).permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);
    // A different folder must yield a different key, which rules out a constant one.
    ScratchDir other;
    EXPECT_NE(kestrova::community::read_or_make_install_key(other.path() / "install_key"), key);
}

TEST(CommunityValues, GarbageMetadataIsNoiseOrHeaderWords) {
    struct Case {
        std::string text;
        bool garbage;
    };
    const std::string long_name = "Cooperatieve Rabobank Period Services Noord-Holland Zuid B.V.";
    // Keeps the sample at 40 characters or more if somebody edits the literal, since the long-name
    // rows below depend on its length.
    ASSERT_GE(long_name.size(), 40u);
    // The long name passes although it contains "Period", yet the same name followed by a line
    // reading "saldo" is garbage, so length alone does not clear a value. SALDO and saldo both
    // count, an empty text is garbage, and a BIC or a person's name is not.
    for (const auto& c : std::vector<Case>{{"", true},
                                           {"Page 1", true},
                                           {"SALDO", true},
                                           {"Estratto Conto", true},
                                           {"Rabobank", false},
                                           {"RABONL2U", false},
                                           {long_name, false},
                                           {long_name + "\nsaldo", true},
                                           {"Ruben Falk", false}}) {
        EXPECT_EQ(kestrova::community::is_garbage_metadata(c.text), c.garbage) << c.text;
    }
}

TEST_F(CommunityClient, LegacyProfileFilesArePurged) {
    const fs::path legacy = dir_.path() / "bank_profiles";
    // A directory whose name ends like a profile file, to show that the purge goes by file type as
    // well as extension. This call creates the parent folder too.
    fs::create_directories(legacy / "sub.json");
    for (const char* name : {"old.kvp", "abn.json", "keep.txt"})
        std::ofstream(legacy / name) << "x";
    CommunitySync(options()).purge_legacy_profiles();
    EXPECT_FALSE(fs::exists(legacy / "old.kvp"));
    EXPECT_FALSE(fs::exists(legacy / "abn.json"));
    EXPECT_TRUE(fs::exists(legacy / "keep.txt"));
    EXPECT_TRUE(fs::is_directory(legacy / "sub.json"));

    // A missing folder is made.
    fs::remove_all(legacy);
    CommunitySync(options()).purge_legacy_profiles();
    EXPECT_TRUE(fs::is_directory(legacy));
}

// The real service with every community endpoint on the mock.
class CommunityService : public ::testing::Test {
  protected:
    // Points the four endpoints at the mock through the environment. The separate home directory
    // keeps the service's files apart from those of other runs.
    kestrova::testing::SidecarOptions options(const std::string& home) {
        kestrova::testing::SidecarOptions o;
        o.home = home;
        o.env["KESTROVA_COMMUNITY_API"] = backend_.url("/merchant");
        o.env["KESTROVA_RULES_API"] = backend_.url("/patterns");
        o.env["KESTROVA_FETCH_PROFILES_API"] = backend_.url("/profiles");
        o.env["KESTROVA_UPDATE_META_API"] = backend_.url("/meta");
        return o;
    }
    static bool wait_for_line(kestrova::testing::SidecarProcess& s, const std::string& line) {
        // Up to 600 rounds of 50 ms, about 30 seconds. The search covers everything written to
        // stderr so far, so a line printed before the call counts, and so does an older copy of
        // the same line.
        for (int i = 0; i < 600; ++i) {
            if (s.stderr_text().find(line) != std::string::npos) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    // The user's switch, as the Settings page sets it.
    static void set_sharing(kestrova::testing::SidecarProcess& s, bool on) {
        kestrova::testing::ServiceClient c(s);
        // Waits for the reply and checks that it echoes the new value, so requests made after this
        // helper run under the new setting.
        const Json doc = c.post("/settings", {{"allow_community_sync", on}}).expect(200);
        EXPECT_EQ(doc["allow_community_sync"], on);
    }

    MockBackend backend_;
};

TEST_F(CommunityService, StartFetchesWithoutCredentialsAndSharesCorrections) {
    const std::string home = kestrova::testing::make_temp_dir();
    const fs::path root = fs::path(home) / ".kestrova";
    fs::create_directories(root / "bank_profiles");
    std::ofstream(root / "bank_profiles" / "old.kvp") << "x";
    // The answers and the old profile file have to be in place before the process starts, because
    // the downloads and the purge run at startup without being asked for.
    backend_.answer("/patterns", 200, kPatterns);
    backend_.answer("/profiles", 200, R"({"profiles": [
        {"bank_anchor": "ABN AMRO | Rekeningafschrift", "bank_name": "ABN AMRO"},
        {"bank_anchor": "ING | Afschrift", "bank_name": "ING"}]})");
    kestrova::testing::SidecarProcess sidecar(options(home));
    // The rules are fetched after the profiles, so once this line appears both downloads are over
    // and the requests can be read without polling.
    ASSERT_TRUE(wait_for_line(sidecar, "Synced 2 community merchant rules."))
        << sidecar.stderr_text();

    auto got = backend_.received();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].method + " " + got[0].path, "GET /profiles");
    EXPECT_EQ(got[1].method + " " + got[1].path, "GET /patterns");
    EXPECT_FALSE(got[0].authorization);
    EXPECT_FALSE(got[1].authorization);
    const Json cache = {{"patterns", Json::parse(kPatterns)["patterns"]}};
    EXPECT_EQ(kestrova::testing::read_file(root / "community_rules.json"),
              cache.dump(2, ' ', false));
    {
        // The inner scope closes the test's own connection to the database before the service is
        // asked to write corrections.
        auto db = kestrova::sqlite::Database::open((root / "anonymous" / "kestrova.db").string());
        EXPECT_EQ(db.query_integer("SELECT count(*) FROM parser_profiles WHERE is_community = 1"),
                  2);
    }
    EXPECT_FALSE(fs::exists(root / "bank_profiles" / "old.kvp"));
    EXPECT_NE(sidecar.stderr_text().find("[sidecar] Corvanet: Purged legacy profile old.kvp"),
              std::string::npos);

    // A correction: the reply first, then the scrubbed pattern with the token.
    kestrova::testing::ServiceClient c(sidecar);
    EXPECT_EQ(c.post("/categorise/override", {{"description_clean", "BONIFICO A RUBEN FALK"},
                                              {"category", "Leisure"},
                                              {"subcategory", "Streaming"},
                                              {"keyword", "STREAMCO"},
                                              {"auth_token", "tok"}})
                  .expect(200),
              Json({{"success", true}, {"keyword_refused", false}}));
    // The share leaves after the reply to the correction, so its arrival has to be waited for.
    got = backend_.wait_for(3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2].method + " " + got[2].path, "POST /merchant");
    EXPECT_EQ(got[2].authorization, "Bearer tok");
    const Json shared = Json::parse(got[2].body);
    EXPECT_EQ(shared["keyword"], "STREAMCO");
    EXPECT_EQ(shared["client_version"], "3.1");
    // The description holds a person's name, so the raw body is searched for both parts of it,
    // whatever field they might be in.
    EXPECT_EQ(got[2].body.find("RUBEN"), std::string::npos) << got[2].body;
    EXPECT_EQ(got[2].body.find("FALK"), std::string::npos) << got[2].body;

    // Sharing turned off: the next correction stays home. Turned on again, the one after it
    // is the next request the backend sees (the client sends in order).
    set_sharing(sidecar, false);
    c.post("/categorise/override", {{"description_clean", "KLMN VOF ROTTERDAM"},
                                    {"category", "Shopping"},
                                    {"keyword", "KLMN"}})
        .expect(200);
    c.post("/update-profile-metadata", {{"file_hash", "f1"}, {"bic", "RABONL2U"}}).expect(200);
    // The patch is handed on after its reply, on the route executor; a later route on that
    // executor answers only once it has been.
    ASSERT_TRUE(c.get("/settings"));
    set_sharing(sidecar, true);
    c.post("/update-profile-metadata", {{"file_hash", "f1"},
                                        {"account_number", "NL91 ABNA 0417 1643 00"},
                                        {"account_holder", "R. Falk"}})
        .expect(200);
    // Had the KLMN correction or the BIC patch been sent, it would sit at index 3 in front of this
    // one and the path or body check would fail. That proves silence without a fixed sleep.
    got = backend_.wait_for(4);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[3].method + " " + got[3].path, "POST /meta");
    // The expected hash uses the service's own install_key file as its key. The holder is missing
    // from the patch, which leaves the hash as its single entry.
    EXPECT_EQ(Json::parse(got[3].body),
              Json({{"file_hash", "f1"},
                    {"patches",
                     {{"iban_hash", kestrova::community::iban_hash(
                                        kestrova::testing::read_file(root / "install_key"),
                                        "NL91ABNA0417164300")}}}}));
}

TEST_F(CommunityService, FailedDownloadLeavesTheCacheByteIdentical) {
    const std::string home = kestrova::testing::make_temp_dir();
    const fs::path root = fs::path(home) / ".kestrova";
    fs::create_directories(root);
    // Laid out differently from the client's own two-space dump, with the entry on a single line,
    // so even a harmless parse and rewrite would change the bytes.
    const std::string previous =
        "{\n  \"patterns\": [{\"match\": [\"x\"], \"category\": \"A\"}]\n}";
    // Binary mode prevents newline translation, which would spoil the byte comparison on some
    // platforms.
    std::ofstream(root / "community_rules.json", std::ios::binary) << previous;
    // The body is a valid pattern list, so nothing but the status tells the service to keep the
    // old file.
    backend_.answer("/patterns", 500, kPatterns);
    kestrova::testing::SidecarProcess sidecar(options(home));
    ASSERT_TRUE(wait_for_line(sidecar, "No community merchant rules available yet."))
        << sidecar.stderr_text();
    // Both startup downloads were attempted. The profiles request got the mock's default empty
    // object.
    EXPECT_EQ(backend_.received().size(), 2u);
    EXPECT_EQ(kestrova::testing::read_file(root / "community_rules.json"), previous);

    // A stored correction that the bulk share would offer, were sharing on.
    kestrova::testing::ServiceClient c(sidecar);
    c.post("/categorise/override", {{"description_clean", "STREAMCO AMSTERDAM"},
                                    {"category", "Leisure"},
                                    {"keyword", "STREAMCO"},
                                    {"allow_community_sync", false}})
        .expect(200);
    // The bulk share must follow the stored setting: with it off the call still succeeds and
    // reports zero, although a correction is there to send.
    set_sharing(sidecar, false);
    EXPECT_EQ(c.post("/categorise/sync", Json::object()).expect(200),
              Json({{"success", true}, {"synced_count", 0}}));
}

}  // namespace
