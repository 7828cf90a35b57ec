// Signature verification over PDFs signed at test time with a hierarchy made for the run.
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <gtest/gtest.h>

#include <random>

#include "services/forensics/signatures/pdf_signatures.h"
#include "support/raw_pdf.h"
#include "support/signed_pdf.h"

namespace kestrova::forensics {
namespace {

using namespace kestrova::testing;

const std::string kNotRecognised =
    "the issuing authority is not among the recognised certification authorities";
const std::string kNotInValidity =
    "the time of signing could not be confirmed to fall within the certificate's validity "
    "period";
const std::string kAppendedStart =
    "This document carries a digital signature, but additional content was appended";
const std::string kMismatch =
    "The document content does not match its digital signature, indicating that the document "
    "has been modified since it was signed.";

const std::string& statement() {
    static const std::string pdf = write_raw_pdf(
        text_pages({{"Example Bank N.V.", "Statement 1 March 2024 - 31 March 2024",
                     "01-03 Opening balance 1.234,56", "04-03 Grocer Amsterdam -45,10",
                     "31-03 Closing balance 1.189,46"}}));
    return pdf;
}

const TrustStore& trusted() {
    static const TrustStore store = TrustStore::from_pem({to_pem(TestPki::get().root)});
    return store;
}

const TrustStore& nothing_trusted() {
    static const TrustStore store = TrustStore::from_pem({});
    return store;
}

std::string flip_byte(std::string pdf, size_t at) {
    pdf[at] = static_cast<char>(pdf[at] ^ 0x01);
    return pdf;
}

std::string replace_range(std::string pdf, const std::string& from_text, const std::string& to) {
    const size_t at = pdf.rfind(from_text);
    pdf.replace(at, from_text.size(), to);
    return pdf;
}

struct Case {
    const char* name;
    std::string pdf;
    const TrustStore* trust;
    std::string status;
    bool intact;
    bool whole;
    std::string detail_part;  // a part of the expected detail
};

TEST(VerifyPdfSignatures, GeneratedFilesGiveTheirStatus) {
    const TestPki& pki = TestPki::get();
    const SignOptions rsa = rsa_signing(pki);
    const std::string signed_rsa = sign_pdf(statement(), rsa);
    SignOptions ec = rsa;
    ec.signer = pki.ec_signer;
    ec.key = pki.ec_key;
    SignOptions pss = rsa;
    pss.pss = true;
    pss.pss_salt = RSA_PSS_SALTLEN_DIGEST;
    SignOptions pss_max = pss;
    pss_max.pss_salt = RSA_PSS_SALTLEN_MAX;
    SignOptions sha1 = rsa;
    sha1.digest = EVP_sha1();
    SignOptions sha512 = rsa;
    sha512.digest = EVP_sha512();
    SignOptions legacy = sha1;
    legacy.embedded_sha1 = true;
    SignOptions self = rsa;
    self.signer = pki.self_signed;
    self.chain = {};
    SignOptions untrusted = rsa;
    untrusted.signer = pki.other_signer;
    untrusted.key = pki.ec_key;
    untrusted.chain = {pki.other_root};
    SignOptions later = rsa;
    later.signer = pki.not_yet_valid_signer;
    SignOptions no_usage = rsa;
    no_usage.signer = pki.no_signing_usage;
    SignOptions no_chain = rsa;
    no_chain.chain = {};
    SignOptions stamped = rsa;
    stamped.timestamp_attribute = true;

    const size_t first_stretch = statement().size() / 2;
    const std::string appended = signed_rsa + "% added after signing\n";
    const std::string dated_again = append_update(
        signed_rsa,
        {{root_number(signed_rsa), object_dict(signed_rsa, root_number(signed_rsa)) + ""},
         {next_number(signed_rsa),
          "<< /Type /Annot /Subtype /FreeText /Rect [50 700 200 720] /Contents (9.999,00) >>"}});
    // A range that skips the first bytes: they are not signed, whatever they say.
    std::string late_start = signed_rsa;
    {
        const size_t at = late_start.rfind("/ByteRange [0 ");
        late_start.replace(at + 11, 3, "[9 ");
    }

    SignOptions skip_prefix = rsa;
    skip_prefix.unsigned_prefix = 9;
    std::string padded = signed_rsa;
    padded[padded.rfind(std::string(64, '0')) + 10] = '7';  // inside the zero padding
    std::string spaced = signed_rsa;
    spaced[spaced.rfind(std::string(64, '0')) + 10] = ' ';

    const std::vector<Case> cases = {
        {"rsa", signed_rsa, &trusted(), "verified", true, true,
         "anchored to the trusted certification authority \u201cTest Root CA\u201d"},
        {"ecdsa", sign_pdf(statement(), ec), &trusted(), "verified", true, true, ""},
        {"pss salt = digest", sign_pdf(statement(), pss), &trusted(), "verified", true, true, ""},
        {"pss salt = max", sign_pdf(statement(), pss_max), &trusted(), "verified", true, true, ""},
        {"sha512", sign_pdf(statement(), sha512), &trusted(), "verified", true, true, ""},
        {"trailing line breaks", signed_rsa + "\r\n\r\n \t", &trusted(), "verified", true, true,
         ""},
        {"signing-time token", sign_pdf(statement(), stamped), &trusted(), "verified", true, true,
         ""},
        {"untrusted root", signed_rsa, &nothing_trusted(), "valid_untrusted", true, true,
         kNotRecognised},
        {"other hierarchy", sign_pdf(statement(), untrusted), &trusted(), "valid_untrusted", true,
         true, kNotRecognised},
        {"self-signed", sign_pdf(statement(), self), &trusted(), "valid_untrusted", true, true,
         kNotRecognised},
        {"signed before validity", sign_pdf(statement(), later), &trusted(), "valid_untrusted",
         true, true, kNotInValidity},
        {"sha1", sign_pdf(statement(), sha1), &trusted(), "valid_untrusted", true, true,
         "sha1 digest, which is too weak"},
        {"sha1 content form", sign_pdf(statement(), legacy), &trusted(), "valid_untrusted", true,
         true, "sha1 digest"},
        {"chain left out", sign_pdf(statement(), no_chain), &trusted(), "valid_untrusted", true,
         true, kNotRecognised},
        {"signer may not sign", sign_pdf(statement(), no_usage), &trusted(), "invalid", true, true,
         "certificate chain could not be validated"},
        {"flipped byte", flip_byte(signed_rsa, first_stretch), &trusted(), "invalid", false, false,
         kMismatch},
        {"appended bytes", appended, &trusted(), "invalid", true, false, kAppendedStart},
        {"appended update", dated_again, &trusted(), "invalid", true, false, kAppendedStart},
        {"range moved off its contents", late_start, &trusted(), "unsigned", false, false,
         "No usable digital signature is present."},
        {"range not from 0", sign_pdf(statement(), skip_prefix), &trusted(), "invalid", true, false,
         "leaves part of the file outside the signature"},
        {"padding changed", padded, &trusted(), "invalid", true, false,
         "leaves part of the file outside the signature"},
        {"blank in padding", spaced, &trusted(), "invalid", true, false,
         "leaves part of the file outside the signature"},
        {"unsigned", statement(), &trusted(), "unsigned", false, false,
         "No digital signature is present"},
        {"range past the end",
         replace_range(signed_rsa, "/ByteRange [0 ", "/ByteRange [0 99999999 99999999 9 "),
         &trusted(), "unsigned", false, false, "No usable digital signature is present."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SignatureResult r = verify_pdf_signatures(c.pdf, *c.trust);
        EXPECT_EQ(r.status, c.status) << r.detail;
        EXPECT_EQ(r.integrity_intact, c.intact);
        EXPECT_EQ(r.covers_whole_document, c.whole);
        EXPECT_NE(r.detail.find(c.detail_part), std::string::npos) << r.detail;
        EXPECT_EQ(r.present, c.status != "unsigned");
        EXPECT_EQ(r.signature_count, c.status == "unsigned" ? 0 : 1);
    }
}

TEST(VerifyPdfSignatures, VerifiedResultCarriesSignerChainAndTime) {
    const TestPki& pki = TestPki::get();
    const SignatureResult r =
        verify_pdf_signatures(sign_pdf(statement(), rsa_signing(pki)), trusted());
    ASSERT_EQ(r.status, "verified");
    EXPECT_EQ(r.signer_organization, "Example Bank N.V.");
    EXPECT_EQ(r.signer_common_name, "Example Bank Statements");
    EXPECT_EQ(r.issuer_chain, (std::vector<std::string>{"Test Issuing CA", "Test Root CA"}));
    EXPECT_EQ(r.trust_anchor, "Test Root CA");
    EXPECT_EQ(r.digest_algorithm, "sha256");
    EXPECT_EQ(r.signature_algorithm, "rsaEncryption");
    ASSERT_TRUE(r.signing_time.has_value());
    EXPECT_EQ(r.signing_time->size(), 25u);
    EXPECT_EQ(r.signing_time->substr(19), "+00:00");
    EXPECT_FALSE(r.timestamped);
    EXPECT_NE(r.detail.find("issued to Example Bank N.V. on " + r.signing_time->substr(0, 10) +
                            ", anchored"),
              std::string::npos);

    SignOptions stamped = rsa_signing(pki);
    stamped.timestamp_attribute = true;
    EXPECT_TRUE(verify_pdf_signatures(sign_pdf(statement(), stamped), trusted()).timestamped);
    SignOptions pss = rsa_signing(pki);
    pss.pss = true;
    EXPECT_EQ(verify_pdf_signatures(sign_pdf(statement(), pss), trusted()).signature_algorithm,
              "rsassaPss");
}

TEST(VerifyPdfSignatures, SignerKeyInTheStoreAnchorsByItself) {
    const TestPki& pki = TestPki::get();
    SignOptions self = rsa_signing(pki);
    self.signer = pki.self_signed;
    self.chain = {};
    const TrustStore store = TrustStore::from_pem({to_pem(pki.self_signed)});
    const SignatureResult r = verify_pdf_signatures(sign_pdf(statement(), self), store);
    EXPECT_EQ(r.status, "verified");
    EXPECT_EQ(r.trust_anchor, "Self Made");
    EXPECT_TRUE(r.issuer_chain.empty());
}

TEST(VerifyPdfSignatures, ValidationUpdatesAfterSigningAreNotTampering) {
    const TestPki& pki = TestPki::get();
    const std::string signed_rsa = sign_pdf(statement(), rsa_signing(pki));
    const std::string stamped = add_document_timestamp(signed_rsa, pki);
    const std::string ltv = add_validation_data(stamped, pki);
    for (const std::string* pdf : {&stamped, &ltv}) {
        const SignatureResult r = verify_pdf_signatures(*pdf, trusted());
        EXPECT_EQ(r.status, "verified") << r.detail;
        EXPECT_TRUE(r.covers_whole_document);
        // The time-stamp seals the file but is no signer's signature.
        EXPECT_EQ(r.signature_count, 1);
    }
    // A time-stamp whose imprint no longer matches reveals a change after it was applied.
    const size_t ts_range = stamped.rfind("/ByteRange [0 ");
    const std::string changed = flip_byte(stamped, ts_range - 40);
    EXPECT_EQ(verify_pdf_signatures(changed, trusted()).status, "invalid");
    // An update that changes a page after the validation data is still appended content.
    const std::string page_changed = append_update(
        ltv, {{next_number(ltv), "<< /Type /Annot /Subtype /FreeText /Rect [0 0 9 9] >>"}});
    const SignatureResult r = verify_pdf_signatures(page_changed, trusted());
    EXPECT_EQ(r.status, "invalid");
    EXPECT_FALSE(r.covers_whole_document);
}

TEST(VerifyPdfSignatures, MalformedContentsAreIgnoredWithoutCrashing) {
    const std::vector<std::pair<const char*, std::string>> blobs = {
        {"not DER", "DEADBEEF"},
        {"odd digits", "3082010"},
        {"empty", ""},
        {"truncated SEQUENCE", "30820FFF0609"},
        {"huge length", "3084FFFFFFFF"},
        {"blanks only", "   "},
    };
    for (const auto& [name, hex] : blobs) {
        SCOPED_TRACE(name);
        const std::string head = "%PDF-1.7\n";
        const std::string gap = "<" + hex + ">";
        const std::string tail = "\n1 0 obj << /ByteRange [0 " + std::to_string(head.size()) + " " +
                                 std::to_string(head.size() + gap.size()) + " 40] >>\n" +
                                 std::string(40, ' ');
        const SignatureResult r = verify_pdf_signatures(head + gap + tail, trusted());
        EXPECT_EQ(r.status, "unsigned");
        EXPECT_EQ(r.detail, "No usable digital signature is present.");
    }
}

TEST(VerifyPdfSignatures, RandomMutationsNeverVerify) {
    const std::string original = sign_pdf(statement(), rsa_signing(TestPki::get()));
    ASSERT_EQ(verify_pdf_signatures(original, trusted()).status, "verified");
    // The signature container itself is unsigned by design: a change there that leaves the
    // signature valid (say, in a certificate nothing checks) is no change to the document.
    const size_t der_start = original.rfind("/Contents <") + 11;
    const size_t der_end = original.find(std::string(64, '0'), der_start);
    std::mt19937 rng(20240301);  // fixed: the same positions every run
    std::uniform_int_distribution<size_t> pos(0, original.size() - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < 400; ++i) {
        std::string pdf = original;
        const size_t at = pos(rng);
        pdf[at] = static_cast<char>(byte(rng));
        if (pdf[at] == original[at]) pdf[at] = static_cast<char>(original[at] ^ 0x20);
        const SignatureResult r = verify_pdf_signatures(pdf, trusted());
        if (at < der_start || at >= der_end) {
            EXPECT_NE(r.status, "verified") << "byte " << at;
        }
    }
}

TEST(SummariseSignatures, HighestRankFirstInFileOrderOnATie) {
    auto result = [](const char* status, const char* org) {
        SignatureResult r;
        r.present = true;
        r.status = status;
        r.signer_organization = org;
        return r;
    };
    struct Row {
        std::vector<SignatureResult> in;
        std::string status;
        std::string org;
    };
    const std::vector<Row> rows = {
        {{result("valid_untrusted", "A"), result("verified", "B")}, "verified", "B"},
        {{result("verified", "A"), result("invalid", "B")}, "invalid", "B"},
        {{result("error", "A"), result("valid_untrusted", "B")}, "valid_untrusted", "B"},
        {{result("verified", "A"), result("verified", "B")}, "verified", "A"},
        {{result("error", "A")}, "error", "A"},
    };
    for (const Row& row : rows) {
        const SignatureResult s = summarise_signatures(row.in);
        EXPECT_EQ(s.status, row.status);
        EXPECT_EQ(s.signer_organization, row.org);
        EXPECT_EQ(s.signature_count, static_cast<int>(row.in.size()));
    }
    const SignatureResult none = summarise_signatures({});
    EXPECT_EQ(none.status, "unsigned");
    EXPECT_FALSE(none.present);
    EXPECT_EQ(none.signature_count, 0);
}

TEST(SignatureStatusLabel, ShortTextsForReports) {
    auto info = [](const char* status, std::optional<std::string> org,
                   std::optional<std::string> cn) {
        SignatureInfo s;
        s.status = status;
        s.signer_organization = std::move(org);
        s.signer_common_name = std::move(cn);
        return std::optional<SignatureInfo>(s);
    };
    const std::vector<std::pair<std::optional<SignatureInfo>, std::string>> rows = {
        {std::nullopt, "\u2014"},
        {info("", std::nullopt, std::nullopt), "\u2014"},
        {info("verified", "Bank", "Signer"), "Verified \u2014 Bank"},
        {info("verified", std::nullopt, "Signer"), "Verified \u2014 Signer"},
        {info("verified", std::nullopt, std::nullopt), "Verified \u2014 issuer"},
        {info("valid_untrusted", "Bank", std::nullopt), "Signed (issuer unconfirmed)"},
        {info("invalid", "Bank", std::nullopt), "Signature invalid"},
        {info("unsigned", std::nullopt, std::nullopt), "None present"},
        {info("error", std::nullopt, std::nullopt), "\u2014"},
    };
    for (const auto& [in, label] : rows)
        EXPECT_EQ(signature_status_label(in), label);
}

TEST(VerifyPdfSignatures, UnreadableFileIsAnError) {
    const SignatureResult r = verify_pdf_signatures(std::filesystem::path("/nonexistent/x.pdf"));
    EXPECT_EQ(r.status, "error");
    EXPECT_FALSE(r.present);
    EXPECT_EQ(r.detail, "Could not read the file.");
}

}  // namespace
}  // namespace kestrova::forensics
