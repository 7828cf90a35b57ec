// A signed statement through the running service: /parse carries the verdict in the
// statement's report, and a case keeps the report as parsed.
#include <gtest/gtest.h>

#include <memory>

#include "core/json.h"
#include "pdf_fixtures.h"
#include "support/saved_case.h"
#include "support/service_client.h"
#include "support/signed_pdf.h"

namespace {

using kestrova::Json;
using namespace kestrova::testing;

// Signs fixture statements, sends them to a running service through /parse and reads the
// authenticity report from the JSON that returns. The tests of this suite share one service
// process and one scratch directory. The bundle with the test root is written and named in the
// environment before the service starts, and at the end the service is stopped before the
// directory goes. The last test starts a process of its own, because it needs a service that has
// not yet checked a signature.
class SignedParse : public SidecarSuite<SignedParse> {
  protected:
    static void SetUpTestSuite() {
        scratch_ = std::make_unique<ScratchDir>();
        SidecarOptions options;
        options.private_tmp = true;
        // The service's trust store reads the bundle OpenSSL names; here, only the test root.
        options.env["SSL_CERT_FILE"] =
            scratch_->write("roots.pem", to_pem(TestPki::get().root)).string();
        start(options);
    }
    static void TearDownTestSuite() {
        stop();
        scratch_.reset();
    }

    static inline std::unique_ptr<ScratchDir> scratch_;
};

TEST_F(SignedParse, VerifiedReportTravelsWithTheStatementIntoTheCase) {
    // The signature is the last thing written to the file, which is why the report can say that it
    // covers the whole document.
    const std::string pdf =
        sign_pdf(read_file(fixture("running_balance_en")), rsa_signing(TestPki::get()));
    const auto path = scratch_->write("signed_statement.pdf", pdf);
    const Json parsed = service().post("/parse", Json{{"file_path", path.string()}}).expect(200);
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
    // The verdict is an addition to the parse: a signed file must still yield its transactions.
    EXPECT_FALSE(st["transactions"].empty());

    ServiceClient c = service();
    Json stored = save_to_new_case(c, {"case-signed", "acct-signed"}, parsed);
    ASSERT_TRUE(stored.is_object());
    // Compares the whole report, so a field that is lost or altered on the way into the case fails
    // here, even one not named above.
    EXPECT_EQ(stored["authenticity"], report);
}

TEST_F(SignedParse, StatementSignedByAnUnknownIssuerIsReviewedWithEveryCheck) {
    const TestPki& pki = TestPki::get();
    SignOptions other = rsa_signing(pki);
    // Certificate, key and chain are replaced together, since the signature has to verify against
    // the certificate it carries. The file brings its own root along in the chain, but that root
    // is not in the service's bundle, so the result is valid_untrusted rather than verified.
    other.signer = pki.other_signer;
    other.key = pki.ec_key;
    other.chain = {pki.other_root};
    const auto path = scratch_->write("other_signed.pdf",
                                      sign_pdf(read_file(fixture("running_balance_en")), other));
    const Json parsed = service().post("/parse", Json{{"file_path", path.string()}}).expect(200);
    ASSERT_TRUE(parsed["statement"].is_object()) << parsed.dump();
    const Json& report = parsed["statement"]["authenticity"];
    EXPECT_EQ(report["signature"]["status"], "valid_untrusted");
    EXPECT_EQ(report["findings"][0]["code"], "DIGITAL_SIGNATURE_UNVERIFIED_ISSUER");
    EXPECT_NE(report["risk_band"], "verified");
}

// The roots are read when a signature is first checked, not at the first /parse: the bundle
// the service names is written only after an unsigned statement was parsed, and the signed
// one that follows is still anchored in it.
TEST(SignedParseRoots, AreReadWhenTheFirstSignatureIsChecked) {
    // Declared before the process and the client, so the directory is destroyed last, after the
    // service that reads from it.
    ScratchDir scratch;
    const auto bundle = scratch.path() / "roots.pem";
    SidecarOptions options;
    options.private_tmp = true;
    // Names a file that does not exist yet. A service that loaded its roots at start, or at the
    // first parse, would find none.
    options.env["SSL_CERT_FILE"] = bundle.string();
    SidecarProcess sidecar(options);
    ServiceClient client(sidecar);

    const auto unsigned_path =
        scratch.write("unsigned.pdf", read_file(fixture("running_balance_en")));
    const Json plain =
        client.post("/parse", Json{{"file_path", unsigned_path.string()}}).expect(200);
    ASSERT_TRUE(plain["statement"].is_object()) << plain.dump();
    // Proves that the first parse went through without a signature to check, so the roots have not
    // been needed so far.
    EXPECT_EQ(plain["statement"]["authenticity"]["signature"]["status"], "unsigned");

    // Has to come after the unsigned parse and before the signed one; written any earlier, the
    // test would pass whenever the roots are read.
    scratch.write("roots.pem", to_pem(TestPki::get().root));
    const auto signed_path = scratch.write(
        "signed.pdf",
        sign_pdf(read_file(fixture("running_balance_en")), rsa_signing(TestPki::get())));
    const Json parsed =
        client.post("/parse", Json{{"file_path", signed_path.string()}}).expect(200);
    ASSERT_TRUE(parsed["statement"].is_object()) << parsed.dump();
    const Json& report = parsed["statement"]["authenticity"];
    EXPECT_EQ(report["signature"]["status"], "verified");
    EXPECT_EQ(report["signature"]["trust_anchor"], "Test Root CA");
    EXPECT_EQ(report["risk_band"], "verified");
}

}  // namespace
