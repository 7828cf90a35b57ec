// A signed statement through the running service: /parse carries the verdict in the
// statement's report, and a case keeps the report as parsed.
#include <gtest/gtest.h>

#include <functional>

#include "core/json.h"
#include "pdf_fixtures.h"
#include "support/sidecar_process.h"
#include "support/signed_pdf.h"

namespace {

using kestrova::Json;
using namespace kestrova::testing;

class SignedParse : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        scratch_ = new ScratchDir();
        SidecarOptions options;
        options.env["TMPDIR"] = scratch_->path().string();
        // The service's trust store reads the bundle OpenSSL names; here, only the test root.
        options.env["SSL_CERT_FILE"] =
            scratch_->write("roots.pem", to_pem(TestPki::get().root)).string();
        sidecar_ = new SidecarProcess(options);
    }
    static void TearDownTestSuite() {
        delete sidecar_;
        delete scratch_;
    }

    static Json post(const std::string& route, const Json& body) {
        auto client = sidecar_->client();
        client.set_read_timeout(120);
        auto res = post_json(client, route, body.dump());
        EXPECT_TRUE(res) << route;
        if (!res) return Json();
        EXPECT_EQ(res->status, 200) << res->body;
        return Json::parse(res->body);
    }

    static ScratchDir* scratch_;
    static SidecarProcess* sidecar_;
};

ScratchDir* SignedParse::scratch_ = nullptr;
SidecarProcess* SignedParse::sidecar_ = nullptr;

TEST_F(SignedParse, VerifiedReportTravelsWithTheStatementIntoTheCase) {
    const std::string pdf =
        sign_pdf(read_file(fixture("running_balance_en")), rsa_signing(TestPki::get()));
    const auto path = scratch_->write("signed_statement.pdf", pdf);
    const Json parsed = post("/parse", Json{{"file_path", path.string()}});
    ASSERT_TRUE(parsed["statement"].is_object()) << parsed.dump();
    const Json& st = parsed["statement"];
    const Json& report = st["authenticity"];
    EXPECT_EQ(report["risk_band"], "verified");
    EXPECT_EQ(report["risk_score"], 0);
    EXPECT_EQ(report["analyzer_version"], "1.5");
    EXPECT_EQ(report["checks_run"].size(), 9u);
    ASSERT_EQ(report["findings"].size(), 1u);
    EXPECT_EQ(report["findings"][0]["code"], "DIGITAL_SIGNATURE_VERIFIED");
    const Json& sig = report["signature"];
    EXPECT_EQ(sig["status"], "verified");
    EXPECT_EQ(sig["trust_anchor"], "Test Root CA");
    EXPECT_EQ(sig["signer_organization"], "Example Bank N.V.");
    EXPECT_EQ(sig["integrity_intact"], true);
    EXPECT_EQ(sig["covers_whole_document"], true);
    EXPECT_EQ(sig["digest_algorithm"], "sha256");
    EXPECT_FALSE(st["transactions"].empty());

    post("/workspace/entities", Json{{"id", "case-signed"}, {"holderName", "Jordan Lee"}});
    post("/workspace/account", Json{{"id", "acct-signed"},
                                    {"entity_id", "case-signed"},
                                    {"bankName", st["bank_name"]},
                                    {"accountNumber", st["account_number"]},
                                    {"accountType", "checking"}});
    const Json saved = post("/workspace/statement", Json{{"account_id", "acct-signed"},
                                                         {"statement", st},
                                                         {"verification", parsed["verification"]}});
    EXPECT_EQ(saved["status"], "ok") << saved.dump();

    auto client = sidecar_->client();
    auto res = client.Get("/workspace/entities/case-signed");
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    Json stored;
    std::function<void(const Json&)> find = [&](const Json& j) {
        if (j.is_object()) {
            if (j.contains("id") && j["id"] == st["id"] && j.contains("authenticity")) stored = j;
            for (const auto& [k, v] : j.items())
                find(v);
        } else if (j.is_array()) {
            for (const auto& v : j)
                find(v);
        }
    };
    find(Json::parse(res->body));
    ASSERT_TRUE(stored.is_object()) << res->body;
    EXPECT_EQ(stored["authenticity"], report);
}

TEST_F(SignedParse, StatementSignedByAnUnknownIssuerIsReviewedWithEveryCheck) {
    const TestPki& pki = TestPki::get();
    SignOptions other = rsa_signing(pki);
    other.signer = pki.other_signer;
    other.key = pki.ec_key;
    other.chain = {pki.other_root};
    const auto path = scratch_->write("other_signed.pdf",
                                      sign_pdf(read_file(fixture("running_balance_en")), other));
    const Json parsed = post("/parse", Json{{"file_path", path.string()}});
    ASSERT_TRUE(parsed["statement"].is_object()) << parsed.dump();
    const Json& report = parsed["statement"]["authenticity"];
    EXPECT_EQ(report["signature"]["status"], "valid_untrusted");
    EXPECT_EQ(report["findings"][0]["code"], "DIGITAL_SIGNATURE_UNVERIFIED_ISSUER");
    EXPECT_NE(report["risk_band"], "verified");
}

}  // namespace
