// Statements through the running service: POST /parse and its refusals, the password flow as
// the interface drives it, the maintenance routes, and the service still serving afterwards.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/digest.h"
#include "core/json.h"
#include "pdf_fixtures.h"
#include "support/sidecar_process.h"

namespace {

using kestrova::Json;
using kestrova::testing::fixture;
using kestrova::testing::post_json;
using kestrova::testing::ScratchDir;
using kestrova::testing::SidecarOptions;
using kestrova::testing::SidecarProcess;

class ParseFlow : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        scratch_ = new ScratchDir();
        SidecarOptions options;
        options.env["TMPDIR"] = scratch_->path().string();
        sidecar_ = new SidecarProcess(options);
    }
    static void TearDownTestSuite() {
        delete sidecar_;
        delete scratch_;
    }

    static Json post(const std::string& route, const Json& body, int status = 200) {
        auto client = sidecar_->client();
        client.set_read_timeout(120);
        auto res = post_json(client, route, body.dump());
        EXPECT_TRUE(res) << route;
        if (!res) return Json();
        EXPECT_EQ(res->status, status) << res->body;
        return Json::parse(res->body);
    }
    static Json parse(const std::filesystem::path& path, const Json& password = Json()) {
        Json body = {{"file_path", path.string()}, {"auth_token", "tok-123"}};
        if (!password.is_null()) body["pdf_password"] = password;
        return post("/parse", body);
    }
    static void expect_healthy() {
        auto client = sidecar_->client();
        auto res = client.Get("/health");
        ASSERT_TRUE(res);
        EXPECT_EQ(Json::parse(res->body)["status"], "ok");
    }
    static int decrypted_copies() {
        int n = 0;
        for (const auto& e : std::filesystem::recursive_directory_iterator(scratch_->path()))
            if (e.path().filename().string().starts_with("kestrova_dec_")) ++n;
        return n;
    }

    static ScratchDir* scratch_;
    static SidecarProcess* sidecar_;
};

ScratchDir* ParseFlow::scratch_ = nullptr;
SidecarProcess* ParseFlow::sidecar_ = nullptr;

TEST_F(ParseFlow, CodedRefusalsAndTheServiceGoesOn) {
    ScratchDir dir;
    const auto txt = dir.write("notes.txt", "not a statement");
    const auto empty = dir.write("empty.pdf", "");
    struct Case {
        std::filesystem::path path;
        const char* code;
    };
    const Case cases[] = {
        {dir.path() / "nowhere.pdf", "FILE_NOT_FOUND"},
        {txt, "INVALID_FILE_TYPE"},
        {fixture("image_only_nl"), "NO_TEXT_LAYER"},
        {fixture("corrupt"), "PARSE_ERROR"},
        {empty, "PARSE_ERROR"},
    };
    for (const Case& c : cases) {
        const Json r = parse(c.path);
        EXPECT_EQ(r["error_code"], c.code) << c.path;
        EXPECT_TRUE(r["statement"].is_null());
        expect_healthy();
    }
    EXPECT_EQ(parse(txt)["error"],
              "Unsupported file format: '.txt'. Kestrova requires original digital bank "
              "statements in PDF format.");
    const Json image = parse(fixture("image_only_nl"));
    EXPECT_EQ(image["authenticity"]["findings"][0]["code"], "NO_TEXT_LAYER");
    EXPECT_EQ(image["authenticity"]["risk_band"], "high_risk");
    // A body without its path is the framework's 422.
    post("/parse", Json{{"pdf_password", "x"}}, 422);
}

TEST_F(ParseFlow, PasswordFlowAsTheInterfaceDrivesIt) {
    const auto path = fixture("enc_aes");
    EXPECT_EQ(parse(path)["error_code"], "PASSWORD_REQUIRED");
    EXPECT_EQ(parse(path, "")["error_code"], "PASSWORD_REQUIRED");
    const Json wrong = parse(path, "not-it-9");
    EXPECT_EQ(wrong["error_code"], "PASSWORD_INCORRECT");
    EXPECT_EQ(wrong["error"], "The password was incorrect. Please try again.");
    const Json ok = parse(path, "s3cret");
    ASSERT_TRUE(ok["statement"].is_object()) << ok.dump();
    const std::string hash = kestrova::sha256_file_hex(path);
    EXPECT_EQ(ok["statement"]["id"], hash);
    EXPECT_EQ(ok["statement"]["file_hash"], hash);
    EXPECT_EQ(ok["statement"]["file_name"], "enc_aes.pdf");
    EXPECT_TRUE(ok["authenticity"].is_null());
    EXPECT_EQ(ok["statement"]["authenticity"]["analyzer_version"], "1.5");
    EXPECT_EQ(ok["manual_mapping_required"], false);
    EXPECT_EQ(decrypted_copies(), 0);

    const std::string err = sidecar_->stderr_text() + sidecar_->stdout_text();
    EXPECT_NE(err.find("[sidecar] Parsing file: enc_aes.pdf (Hash: " + hash + ")"),
              std::string::npos);
    for (const char* secret : {"s3cret", "not-it-9", "tok-123"})
        EXPECT_EQ(err.find(secret), std::string::npos) << secret;
}

TEST_F(ParseFlow, MaintenanceRoutes) {
    EXPECT_EQ(post("/update-profile-metadata", Json{{"file_hash", "f"}, {"auth_token", "t"}}),
              (Json{{"status", "ignored"}, {"message", "No patches provided"}}));
    EXPECT_EQ(post("/update-profile-metadata", Json{{"file_hash", "f"}, {"bic", " abna nl2a "}}),
              (Json{{"status", "success"}, {"message", "Profile update queued"}}));
    EXPECT_EQ(post("/record-confirmation", Json{{"file_hash", "f"}, {"metadata", Json::object()}}),
              (Json{{"status", "error"},
                    {"message", "No layout fingerprint associated with this file"}}));
    post("/record-confirmation", Json{{"file_hash", "f"}}, 422);
    expect_healthy();
}

}  // namespace
