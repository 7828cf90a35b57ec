// /support against the real service, uploading to a support service mocked on loopback.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <utime.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>

#include "core/base64.h"
#include "core/json.h"
#include "pdf_fixtures.h"
#include "support/loopback_server.h"
#include "support/service_client.h"

namespace {

namespace fs = std::filesystem;
using kestrova::Json;
using namespace kestrova::testing;

// Records each upload; answers 200 {"id": "S-1"} or the status it is told to.
class MockSupport {
  public:
    std::string url() const { return server_.url("/submit"); }
    void answer(int status) { status_ = status; }
    // Requests are recorded on the mock server's side, in another thread, so the test's reads take
    // the same lock and return copies.
    int count() {
        std::lock_guard<std::mutex> lock(mu_);
        return count_;
    }
    std::string body() {
        std::lock_guard<std::mutex> lock(mu_);
        return last_body_;
    }
    // The header map ignores case, so "x-meta" matches however the service spells it; nullopt
    // means the last upload didn't carry the header, or there was none.
    std::optional<std::string> header(const std::string& name) {
        std::lock_guard<std::mutex> lock(mu_);
        auto it = last_headers_.find(name);
        if (it == last_headers_.end()) return std::nullopt;
        return it->second;
    }

  private:
    // Each upload overwrites the last, whatever the status; only the count builds up over the
    // suite.
    void record(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard<std::mutex> lock(mu_);
        ++count_;
        last_body_ = req.body;
        last_headers_ = req.headers;
        if (status_ == 200) {
            res.set_content(R"({"id": "S-1"})", "application/json");
        } else {
            res.status = status_;
            // A long error text: the server-error test compares the service's whole reply, which
            // shows that none of this is passed on.
            res.set_content(std::string(400, 'e'), "text/plain");
        }
    }

    std::atomic<int> status_{200};
    std::mutex mu_;
    int count_ = 0;
    std::string last_body_;
    httplib::Headers last_headers_;
    // Last: it answers from the members above.
    LoopbackServer server_{[this](httplib::Server& s) {
        s.Post("/submit",
               [this](const httplib::Request& req, httplib::Response& res) { record(req, res); });
    }};
};

// One service, one mock and one stub folder serve all tests of the suite, so clones, the upload
// count and the last upload carry over from test to test.
class SupportRoutes : public SidecarSuite<SupportRoutes> {
  protected:
    static void SetUpTestSuite() {
        mock_ = std::make_unique<MockSupport>();
        stubs_ = std::make_unique<ScratchDir>();
        // A viewer that only notes what it was asked to open.
        const auto stub =
            stubs_->write("xdg-open", "#!/bin/sh\necho \"$@\" >> \"" +
                                          (stubs_->path() / "opened").string() + "\"\n");
        ::chmod(stub.c_str(), 0755);
        SidecarOptions options;
        options.env["KESTROVA_SUPPORT_API"] = mock_->url();
        // The stub folder comes first, so a search for xdg-open finds the stub; the old PATH
        // follows for other programs.
        options.env["PATH"] = stubs_->path().string() + ":" + std::getenv("PATH");
        start(options);
    }
    static void TearDownTestSuite() {
        // The service stops first, as it was started with the mock's address and the stub folder.
        stop();
        stubs_.reset();
        mock_.reset();
    }
    void SetUp() override { mock_->answer(200); }

    // Expects HTTP 200 even for refusals: those are told in the body, by `ok` with `reason` or
    // `error`.
    static Json call(const std::string& path, const Json& body) {
        return service().post(path, body).expect(200);
    }

    static fs::path clone_dir() { return fs::path(sidecar().home()) / ".kestrova" / "support_tmp"; }
    // A clone placed by hand, as an anonymisation would leave it.
    static std::string place_clone(const std::string& bytes) {
        static int n = 0;
        char token[33];
        // 32 lower-case hex digits, the shape the routes accept: the first call gives 26 zeros and
        // "abc001". The counter keeps tokens apart within the suite.
        std::snprintf(token, sizeof token, "%032x", 0xabc000 + ++n);
        fs::create_directories(clone_dir());
        std::ofstream(clone_dir() / (std::string(token) + ".pdf"), std::ios::binary) << bytes;
        return token;
    }

    static inline std::unique_ptr<MockSupport> mock_;
    static inline std::unique_ptr<ScratchDir> stubs_;
};

TEST_F(SupportRoutes, AnonymiseStoresAPrivateCloneAndPurgesOldOnes) {
    fs::create_directories(clone_dir());
    const fs::path old_clone = clone_dir() / "old.pdf";
    const fs::path fresh_clone = clone_dir() / "fresh.pdf";
    std::ofstream(old_clone) << "%PDF-old";
    std::ofstream(fresh_clone) << "%PDF-fresh";
    // One clone is three hours old and one new; the call must remove the first and keep the
    // second, so the age limit lies somewhere between.
    const auto three_hours_ago = fs::file_time_type::clock::now() - std::chrono::hours(3);
    fs::last_write_time(old_clone, three_hours_ago);

    const Json r = call("/support/anonymise", Json{{"file_path", fixture("two_lane_nl")}});
    ASSERT_EQ(r["ok"], true) << r.dump();
    const std::string token = r["token"];
    EXPECT_TRUE(std::regex_match(token, std::regex("^[0-9a-f]{32}$")));
    const fs::path preview = r["preview_path"].get<std::string>();
    EXPECT_EQ(preview, clone_dir() / (token + ".pdf"));
    EXPECT_EQ(r["page_count"], 2);
    EXPECT_EQ(r["size_bytes"], fs::file_size(preview));
    EXPECT_TRUE(r["reason"].is_null());
    // Masked to the permission bits, this must be exactly 0700: access for the owner alone.
    EXPECT_EQ(fs::status(clone_dir()).permissions() & fs::perms::all, fs::perms::owner_all);

    EXPECT_FALSE(fs::exists(old_clone));
    EXPECT_TRUE(fs::exists(fresh_clone));
    fs::remove(fresh_clone);
}

TEST_F(SupportRoutes, AnonymiseRefusals) {
    struct Case {
        Json body;
        const char* reason;
    };
    // A missing password and a wrong one give different reasons, and an empty password counts as
    // missing. The object-stream fixture must follow the same rules as enc_aes.
    const Case cases[] = {
        {Json{{"file_path", ""}}, "file_missing"},
        {Json{{"file_path", "/nowhere/statement.pdf"}}, "file_missing"},
        {Json{{"file_path", fixture("enc_aes")}}, "password_required"},
        {Json{{"file_path", fixture("enc_aes")}, {"password", "wrong"}}, "cannot_anonymise"},
        {Json{{"file_path", object_stream_fixture("two_lane_nl")}}, "password_required"},
        {Json{{"file_path", object_stream_fixture("two_lane_nl")}, {"password", ""}},
         "password_required"},
        {Json{{"file_path", object_stream_fixture("two_lane_nl")}, {"password", "wrong"}},
         "cannot_anonymise"},
        {Json{{"file_path", fixture("image_only_nl")}}, "cannot_anonymise"},
    };
    for (const Case& c : cases) {
        const Json r = call("/support/anonymise", c.body);
        EXPECT_EQ(r["ok"], false) << c.body.dump();
        EXPECT_EQ(r["reason"], c.reason) << c.body.dump();
        EXPECT_TRUE(r["token"].is_null());
        EXPECT_EQ(r["page_count"], 0);
    }
    // The same two files go through once the password is right, so their refusals above come from
    // the password and not from the files.
    const Json ok =
        call("/support/anonymise", Json{{"file_path", fixture("enc_aes")}, {"password", "s3cret"}});
    EXPECT_EQ(ok["ok"], true);
    const Json objstm =
        call("/support/anonymise",
             Json{{"file_path", object_stream_fixture("two_lane_nl")}, {"password", "pw"}});
    EXPECT_EQ(objstm["ok"], true) << objstm.dump();
    EXPECT_EQ(objstm["page_count"], 2);

    // A body without `file_path` fails as a request, while an empty path is answered with 200 and
    // file_missing.
    EXPECT_EQ(service().post("/support/anonymise", Json::object()).status, 422);
}

TEST_F(SupportRoutes, OpenChecksTheTokenAndStartsTheViewer) {
    // Each breaks the rule of 32 lower-case hex digits in its own way: too short, upper case, with
    // dashes, a path.
    for (const char* bad : {"ABC", "ABCDEF0123456789ABCDEF0123456789",
                            "abcdef01-2345-6789-abcd-ef0123456789", "../../etc/passwd"}) {
        EXPECT_EQ(call("/support/open", Json{{"token", bad}}),
                  Json({{"ok", false}, {"error", "invalid token"}}))
            << bad;
    }
    EXPECT_EQ(call("/support/open", Json{{"token", std::string(32, 'f')}}),
              Json({{"ok", false}, {"error", "anonymised copy not found"}}));

    const Json r = call("/support/anonymise", Json{{"file_path", fixture("two_lane_nl")}});
    ASSERT_EQ(r["ok"], true);
    EXPECT_EQ(call("/support/open", Json{{"token", r["token"]}}),
              Json({{"ok", true}, {"error", nullptr}}));
    const fs::path opened = stubs_->path() / "opened";
    // The viewer writes in its own time after the reply, so the test polls for up to 100 x 50 ms =
    // 5 s.
    for (int i = 0; i < 100 && read_file(opened).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(read_file(opened), r["preview_path"].get<std::string>() + "\n");
}

TEST_F(SupportRoutes, SubmitUploadsTheCloneWithItsMetadataAndRemovesIt) {
    const Json r = call("/support/anonymise", Json{{"file_path", fixture("two_lane_nl")}});
    ASSERT_EQ(r["ok"], true);
    // Read before submitting, because a successful upload deletes the clone.
    const std::string clone = read_file(r["preview_path"].get<std::string>());
    // 6000 characters in 6001 bytes, as é takes two in UTF-8. The expected metadata holds 5000, so
    // the cut falls within the run of n.
    const std::string long_note = std::string(5999, 'n') + "é";

    const Json sent = call("/support/submit", Json{{"token", r["token"]},
                                                   {"note", long_note},
                                                   {"original_filename", "Afschrift é.pdf"},
                                                   {"parser_error_code", "RECOGNITION_FAILED"}});
    EXPECT_EQ(sent, Json({{"ok", true}, {"id", "S-1"}, {"error", nullptr}}));
    EXPECT_EQ(mock_->body(), clone);
    EXPECT_EQ(mock_->header("Content-Type"), "application/pdf");
    // This suite sets no KESTROVA_SUPPORT_KEY, so the header must be missing and not just empty.
    EXPECT_EQ(mock_->header("x-support-key"), std::nullopt);
    const auto meta = kestrova::base64_decode(mock_->header("x-meta").value_or(""));
    ASSERT_TRUE(meta);
    EXPECT_EQ(*meta, R"({"original_filename": "Afschrift \u00e9.pdf", "app_version": null, )"
                     R"("platform": null, "contact_email": null, "note": ")" +
                         std::string(5000, 'n') +
                         R"(", "uid": null, "parser_error": null, "parser_error_code": )"
                         R"("RECOGNITION_FAILED"})");
    EXPECT_FALSE(fs::exists(r["preview_path"].get<std::string>()));
    EXPECT_EQ(call("/support/submit", Json{{"token", r["token"]}}),
              Json({{"ok", false},
                    {"id", nullptr},
                    {"error", "anonymised copy expired — please re-create it"}}));

    // An empty note is sent as null.
    const std::string token = place_clone("%PDF-1.7 small");
    EXPECT_EQ(call("/support/submit", Json{{"token", token}, {"note", ""}})["ok"], true);
    EXPECT_EQ(*kestrova::base64_decode(*mock_->header("x-meta")),
              R"({"original_filename": null, "app_version": null, "platform": null, )"
              R"("contact_email": null, "note": null, "uid": null, "parser_error": null, )"
              R"("parser_error_code": null})");
}

TEST_F(SupportRoutes, SubmitRefusalsAndServerErrors) {
    EXPECT_EQ(call("/support/submit", Json{{"token", "ABC"}})["error"], "invalid token");

    // "%PDF-" is 5 bytes, so the first clone is exactly 8388608 bytes (8 x 1024 x 1024) and the
    // second one byte more; the limit itself is still accepted.
    const std::string limit = place_clone("%PDF-" + std::string(8388608 - 5, 'x'));
    const std::string over = place_clone("%PDF-" + std::string(8388609 - 5, 'x'));
    const std::string not_pdf = place_clone("hello");
    // The mock counts for the whole suite, so the test compares with the count so far; equal
    // counts show that both refusals came before any upload.
    const int before = mock_->count();
    EXPECT_EQ(call("/support/submit", Json{{"token", over}})["error"], "clone too large");
    EXPECT_EQ(call("/support/submit", Json{{"token", not_pdf}})["error"], "clone is not a PDF");
    EXPECT_EQ(mock_->count(), before);
    EXPECT_EQ(call("/support/submit", Json{{"token", limit}})["ok"], true);
    EXPECT_EQ(mock_->body().size(), 8388608u);

    mock_->answer(500);
    // An error from the server keeps the clone, so the same token works again as soon as the mock
    // answers 200.
    const std::string kept = place_clone("%PDF-1.7 retry me");
    EXPECT_EQ(call("/support/submit", Json{{"token", kept}}),
              Json({{"ok", false}, {"id", nullptr}, {"error", "server error (500)"}}));
    EXPECT_TRUE(fs::exists(clone_dir() / (kept + ".pdf")));
    mock_->answer(200);
    EXPECT_EQ(call("/support/submit", Json{{"token", kept}})["ok"], true);
}

// Uses services of its own, since the key and the endpoint are environment variables given at the
// start.
TEST(SupportRoutesElsewhere, KeyHeaderAndNetworkFailure) {
    MockSupport mock;
    SidecarOptions with_key;
    with_key.env["KESTROVA_SUPPORT_API"] = mock.url();
    with_key.env["KESTROVA_SUPPORT_KEY"] = "k";
    SidecarProcess keyed(with_key);
    const std::string home = keyed.home();
    // The temporary home is known only once the process object exists, so the clone is placed
    // after the start; the service looks for it when the submit arrives.
    fs::create_directories(fs::path(home) / ".kestrova" / "support_tmp");
    const std::string token(32, 'a');
    std::ofstream(fs::path(home) / ".kestrova" / "support_tmp" / (token + ".pdf")) << "%PDF-1.7";
    Reply res = ServiceClient(keyed).post("/support/submit", Json{{"token", token}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res.body["ok"], true);
    EXPECT_EQ(mock.header("x-support-key"), "k");

    // The test environment points the endpoint at a closed loopback port.
    SidecarProcess closed;
    fs::create_directories(fs::path(closed.home()) / ".kestrova" / "support_tmp");
    std::ofstream(fs::path(closed.home()) / ".kestrova" / "support_tmp" / (token + ".pdf"))
        << "%PDF-1.7";
    Reply failed = ServiceClient(closed).post("/support/submit", Json{{"token", token}});
    ASSERT_TRUE(failed);
    // The reply says only that the network failed; the detail goes to stderr, checked below, and
    // the clone stays for another try.
    EXPECT_EQ(failed.body["error"], "network error — please try again");
    EXPECT_TRUE(
        fs::exists(fs::path(closed.home()) / ".kestrova" / "support_tmp" / (token + ".pdf")));
    EXPECT_NE(closed.stderr_text().find("support submit network error: "), std::string::npos);
}

}  // namespace
