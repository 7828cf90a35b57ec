// Signature verification over PDFs signed at test time with a hierarchy made for the run.
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>

#include "services/forensics/signatures/pdf_signatures.h"
#include "support/raw_pdf.h"
#include "support/report_readers.h"
#include "support/sidecar_process.h"
#include "support/signed_pdf.h"

namespace kestrova::forensics {
namespace {

using namespace kestrova::testing;

// These texts are looked up inside the result's detail with find, so a fragment is enough where
// the rest of the sentence varies. Rewording a message in the verifier means changing it here too,
// or the rows that name it fail.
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
const std::string kBadRange = "its signed byte range does not fit the file";

// Built on first use and then shared by reference, so the tests in this run sign the same bytes.
// Code that takes an offset from its size, such as the flipped byte below, relies on that.
const std::string& statement() {
    static const std::string pdf = write_raw_pdf(
        text_pages({{"Example Bank N.V.", "Statement 1 March 2024 - 31 March 2024",
                     "01-03 Opening balance 1.234,56", "04-03 Grocer Amsterdam -45,10",
                     "31-03 Closing balance 1.189,46"}}));
    return pdf;
}

// Holds the root alone. The issuing certificate between signer and root therefore has to come from
// the signature itself, which is why the "chain left out" row below falls back to
// "valid_untrusted".
const TrustStore& trusted() {
    static const TrustStore store = TrustStore::from_pem({to_pem(TestPki::get().root)});
    return store;
}

// An empty store in place of the root: the same signed file that gives "verified" against
// trusted() gives "valid_untrusted" against this one, so the row isolates the effect of trust.
const TrustStore& nothing_trusted() {
    static const TrustStore store = TrustStore::from_pem({});
    return store;
}

// Works on its own copy, so the caller's file stays as it was. XOR with 1 changes the byte
// whatever its value ('0', 0x30, becomes '1', 0x31), and the length stays the same, so offsets
// stored in the file do not move. `at` must lie inside the string, as nothing checks it.
std::string flip_byte(std::string pdf, size_t at) {
    pdf[at] = static_cast<char>(pdf[at] ^ 0x01);
    return pdf;
}

// Edits the last match, which in an incrementally saved file belongs to the newest revision. `to`
// may be longer than the text it replaces, and then what follows it shifts. If the text is absent,
// rfind gives npos and replace throws, so a stale pattern stops the test instead of leaving the
// file unedited.
std::string replace_range(std::string pdf, const std::string& from_text, const std::string& to) {
    const size_t at = pdf.rfind(from_text);
    pdf.replace(at, from_text.size(), to);
    return pdf;
}

// One signed file with the result expected for it. `trust` is dereferenced without a check and
// must point to a store that outlives the table; the rows use the function-local statics above. An
// empty detail_part matches any detail, because find("") returns 0.
struct Case {
    const char* name;
    std::string pdf;
    const TrustStore* trust;
    std::string status;
    // `intact` and `whole` are separate questions: whether the signed bytes still match the
    // signature, and whether the signature covers the file as it stands. Appended bytes leave the
    // first true and make the second false; a flipped byte inside the signed part makes both
    // false.
    bool intact;
    bool whole;
    std::string detail_part;  // a part of the expected detail
};

// The options below start from one working RSA signature and change one aspect at a time, so a
// failing row points at that aspect. The files that are edited after signing start from signed_rsa
// instead, and need no new signature.
TEST(VerifyPdfSignatures, GeneratedFilesGiveTheirStatus) {
    const TestPki& pki = TestPki::get();
    const SignOptions rsa = rsa_signing(pki);
    const std::string signed_rsa = sign_pdf(statement(), rsa);
    // Certificate and key are replaced together: a signature made with a key other than the one in
    // the signer's certificate would not check. The chain stays, so the EC signer is reached
    // through the same issuers.
    SignOptions ec = rsa;
    ec.signer = pki.ec_signer;
    ec.key = pki.ec_key;
    SignOptions pss = rsa;
    pss.pss = true;
    pss.pss_salt = RSA_PSS_SALTLEN_DIGEST;
    // Copied from pss, not rsa, so it keeps the PSS padding and differs in the salt length alone.
    // Both lengths have to verify, so the verifier cannot assume that the salt is as long as the
    // digest.
    SignOptions pss_max = pss;
    pss_max.pss_salt = RSA_PSS_SALTLEN_MAX;
    SignOptions sha1 = rsa;
    sha1.digest = EVP_sha1();
    SignOptions sha512 = rsa;
    sha512.digest = EVP_sha512();
    // Copied from sha1, so the digest stays SHA-1 and the embedded form is the one thing added.
    // Both rows expect intact content with a "valid_untrusted" status: the weak digest lowers the
    // trust, not the integrity result.
    SignOptions legacy = sha1;
    legacy.embedded_sha1 = true;
    // The key is left as in rsa, so the self-signed certificate has to be made for that same key.
    // With an empty chain there is nothing between signer and store.
    SignOptions self = rsa;
    self.signer = pki.self_signed;
    self.chain = {};
    SignOptions untrusted = rsa;
    untrusted.signer = pki.other_signer;
    untrusted.key = pki.ec_key;
    untrusted.chain = {pki.other_root};
    // The certificate's validity starts after the moment of signing. The signature itself holds,
    // so the expected status is "valid_untrusted" with the validity text, not "invalid".
    SignOptions later = rsa;
    later.signer = pki.not_yet_valid_signer;
    // A chain that reaches the trusted root is not enough: the certificate's usage must also allow
    // signing. This row expects "invalid" though the content is intact and fully covered, which is
    // stricter than the result for an unknown issuer.
    SignOptions no_usage = rsa;
    no_usage.signer = pki.no_signing_usage;
    SignOptions no_chain = rsa;
    no_chain.chain = {};
    SignOptions stamped = rsa;
    stamped.timestamp_attribute = true;
    // A signer whose serial its issuing CA also carries, under another issuer: only issuer and
    // serial together name the signer.
    const CertSpec ca{"Test Trust", "Twin Serial CA", true, "critical,keyCertSign,cRLSign", -1,
                      1825};
    const Key twin_ca_key = make_ec_key();
    // 4097 is handed out twice: the root issues this CA under it, and this CA issues the signer
    // below under it. A lookup by serial alone could pick the CA's certificate, whose key did not
    // make the signature.
    const Cert twin_ca = make_cert(ca, twin_ca_key, pki.root, pki.root_key, 4097);
    SignOptions twin = rsa;
    twin.signer = make_cert({"Example Bank N.V.", "Example Bank Statements", false,
                             "critical,digitalSignature,nonRepudiation", -1, 365},
                            pki.rsa_key, twin_ca, twin_ca_key, 4097);
    // Both issuers are embedded because this CA is made on the spot and the store knows just the
    // root. The signing key stays that of rsa, which is why the certificate above is made for
    // pki.rsa_key.
    twin.chain = {twin_ca, pki.root};
    // The signature names its signer by key identifier instead of by issuer and serial, so the
    // verifier needs a second way to find the certificate among the embedded ones.
    SignOptions by_key_id = rsa;
    by_key_id.key_id = true;

    // Half the unsigned length. Signing adds its data after the statement, so this offset in the
    // signed file falls in the original content, well before the signature's gap, and flipping it
    // must break the digest.
    const size_t first_stretch = statement().size() / 2;
    const std::string appended = signed_rsa + "% added after signing\n";
    // The catalog is saved again with the same content, and the new annotation is listed on no
    // page. The update changes nothing that a viewer shows, yet it is still expected to count as
    // appended content.
    const std::string dated_again = append_update(
        signed_rsa,
        {{root_number(signed_rsa), object_dict(signed_rsa, root_number(signed_rsa)) + ""},
         {next_number(signed_rsa),
          "<< /Type /Annot /Subtype /FreeText /Rect [50 700 200 720] /Contents (9.999,00) >>"}});
    // A range that skips the first bytes: they are not signed, whatever they say.
    std::string late_start = signed_rsa;
    {
        // at + 11 is the "[" after "/ByteRange ", and the three characters swapped in are as long
        // as those they replace, so no offset moves. The first stretch keeps its length but starts
        // at 9, so it now ends 9 bytes too far to meet the gap that holds the signature. Hence the
        // bad-range text, not the mismatch one.
        const size_t at = late_start.rfind("/ByteRange [0 ");
        late_start.replace(at + 11, 3, "[9 ");
    }

    // Here the file is signed with a range that starts at byte 9, so the digest matches and
    // `intact` is true. What fails is coverage: the first 9 bytes are under no signature. Compare
    // late_start, where the range was edited after signing.
    SignOptions skip_prefix = rsa;
    skip_prefix.unsigned_prefix = 9;
    // The padding sits in the gap that the byte range leaves out, so the digest cannot notice this
    // change. It is expected to be reported as an unsigned part of the file: `intact` true,
    // `whole` false.
    std::string padded = signed_rsa;
    padded[padded.rfind(std::string(64, '0')) + 10] = '7';  // inside the zero padding
    // The same place with a blank. PDF readers skip white space in a hex string, so the decoded
    // signature can still be read; the row makes sure that the gap's raw characters are examined
    // and not just their decoded value.
    std::string spaced = signed_rsa;
    spaced[spaced.rfind(std::string(64, '0')) + 10] = ' ';

    // Neighbouring rows mark the limits. White space after the last signed byte keeps "verified",
    // while a comment line there gives "invalid". An unknown issuer, a time outside the validity
    // period or a weak digest gives "valid_untrusted"; a damaged range, uncovered bytes or a
    // certificate that may not sign gives "invalid".
    const std::vector<Case> cases = {
        {"rsa", signed_rsa, &trusted(), "verified", true, true,
         "anchored to the trusted certification authority \u201cTest Root CA\u201d"},
        {"ecdsa", sign_pdf(statement(), ec), &trusted(), "verified", true, true, ""},
        {"pss salt = digest", sign_pdf(statement(), pss), &trusted(), "verified", true, true, ""},
        {"pss salt = max", sign_pdf(statement(), pss_max), &trusted(), "verified", true, true, ""},
        {"sha512", sign_pdf(statement(), sha512), &trusted(), "verified", true, true, ""},
        {"signer serial equals its CA's", sign_pdf(statement(), twin), &trusted(), "verified", true,
         true, ""},
        {"signer named by key identifier", sign_pdf(statement(), by_key_id), &trusted(), "verified",
         true, true, ""},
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
        {"range moved off its contents", late_start, &trusted(), "invalid", false, false,
         kBadRange},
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
         &trusted(), "invalid", false, false, kBadRange},
        {"stretches overlap",
         replace_range(signed_rsa, "/ByteRange [0 ", "/ByteRange [0 900 10 9 "), &trusted(),
         "invalid", false, false, kBadRange},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the trace adds
    // the row's name to each message.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SignatureResult r = verify_pdf_signatures(c.pdf, *c.trust);
        EXPECT_EQ(r.status, c.status) << r.detail;
        EXPECT_EQ(r.integrity_intact, c.intact);
        EXPECT_EQ(r.covers_whole_document, c.whole);
        EXPECT_NE(r.detail.find(c.detail_part), std::string::npos) << r.detail;
        // A broken signature still counts as present and is still counted: just the "unsigned" row
        // expects false and 0. Reports can therefore tell a damaged signature from a missing one.
        EXPECT_EQ(r.present, c.status != "unsigned");
        EXPECT_EQ(r.signature_count, c.status == "unsigned" ? 0 : 1);
    }
}

// Checks the fields that a report reads, where the table above checks the verdict. The
// organisation and common name come from the signer's certificate, and the expected texts repeat
// the names given to the test hierarchy.
TEST(VerifyPdfSignatures, VerifiedResultCarriesSignerChainAndTime) {
    const TestPki& pki = TestPki::get();
    const SignatureResult r =
        verify_pdf_signatures(sign_pdf(statement(), rsa_signing(pki)), trusted());
    // ASSERT, because the remaining fields are worth comparing just for a signature that verified.
    ASSERT_EQ(r.status, "verified");
    EXPECT_EQ(r.signer_organization, "Example Bank N.V.");
    EXPECT_EQ(r.signer_common_name, "Example Bank Statements");
    // The chain runs from the signer's direct issuer up to the root. The signer is not part of it,
    // and the root appears both here and as the trust anchor.
    EXPECT_EQ(r.issuer_chain, (std::vector<std::string>{"Test Issuing CA", "Test Root CA"}));
    EXPECT_EQ(r.trust_anchor, "Test Root CA");
    EXPECT_EQ(r.digest_algorithm, "sha256");
    EXPECT_EQ(r.signature_algorithm, "rsaEncryption");
    // Stops the test before the dereferences below if no time was read.
    ASSERT_TRUE(r.signing_time.has_value());
    // 25 characters is the form 2024-03-01T12:00:00+00:00: 10 for the date, 1 for the T, 8 for the
    // time and 6 for the offset. Position 19 is where the offset starts, so the next line demands
    // UTC whatever the zone of the machine that runs the test.
    EXPECT_EQ(r.signing_time->size(), 25u);
    EXPECT_EQ(r.signing_time->substr(19), "+00:00");
    EXPECT_FALSE(r.timestamped);
    // The first 10 characters of the time are its date, so the detail must show the same day as
    // the field. Taking it from the result keeps the test independent of the day it runs.
    EXPECT_NE(r.detail.find("issued to Example Bank N.V. on " + r.signing_time->substr(0, 10) +
                            ", anchored"),
              std::string::npos);

    // The flag was false above for the same options without the token, so the attribute alone must
    // turn it on.
    SignOptions stamped = rsa_signing(pki);
    stamped.timestamp_attribute = true;
    EXPECT_TRUE(verify_pdf_signatures(sign_pdf(statement(), stamped), trusted()).timestamped);
    // The padding scheme shows in the algorithm's name: the same RSA key was reported as
    // "rsaEncryption" above and must be "rsassaPss" here.
    SignOptions pss = rsa_signing(pki);
    pss.pss = true;
    EXPECT_EQ(verify_pdf_signatures(sign_pdf(statement(), pss), trusted()).signature_algorithm,
              "rsassaPss");
}

// The same kind of file as the "self-signed" row, which was "valid_untrusted" against trusted().
// Here the store holds the signer's own certificate, so that certificate is the anchor and there
// are no issuers to list.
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
    // The order matters: each step extends the result of the one before. The time-stamp covers the
    // signed file, and the validation data comes after the time-stamp, so `ltv` ends in bytes that
    // no signature covers and must still count as wholly covered.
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
    // rfind found the last byte range, which is the time-stamp's. The flip keeps the file's
    // length, so the time-stamp's range still fits and the broken imprint has to be noticed by
    // digesting the bytes.
    const std::string changed = flip_byte(stamped, ts_range - 40);
    EXPECT_EQ(verify_pdf_signatures(changed, trusted()).status, "invalid");
    // An update that changes a page after the validation data is still appended content.
    const std::string page_changed = append_update(
        ltv, {{next_number(ltv), "<< /Type /Annot /Subtype /FreeText /Rect [0 0 9 9] >>"}});
    // The base file `ltv` verified in the loop above, so the added object alone turns the result
    // to "invalid" and ends the coverage.
    const SignatureResult r = verify_pdf_signatures(page_changed, trusted());
    EXPECT_EQ(r.status, "invalid");
    EXPECT_FALSE(r.covers_whole_document);
}

// The number of the last object whose definition holds `marker`.
int object_holding(const std::string& pdf, const std::string& marker) {
    // Searches the raw bytes backwards from the marker to the nearest " 0 obj". The object must
    // therefore stand in plain text, not in an object stream, and have generation 0. In "12 0 obj
    // << /FT /Sig" the head is the blank after 12, and the loop below walks back over both digits
    // to give 12.
    const size_t at = pdf.rfind(marker);
    const size_t head = pdf.rfind(" 0 obj", at);
    size_t start = head;
    // The cast is needed because isdigit is undefined for negative values, which a byte above 127
    // in a binary PDF can be where char is signed. The start > 0 test stops at the beginning of
    // the file.
    while (start > 0 && std::isdigit(static_cast<unsigned char>(pdf[start - 1])))
        --start;
    return std::stoi(pdf.substr(start, head - start));
}

// A statement that carries an empty form field, as a bank's form for the customer to fill in.
std::string form_statement() {
    RawPdf pdf = text_pages({{"Example Bank N.V.", "Statement 1 March 2024 - 31 March 2024",
                              "01-03 Opening balance 1.234,56", "04-03 Grocer Amsterdam -45,10",
                              "31-03 Closing balance 1.189,46", "Reference:"}});
    // Other helpers find this field by its exact spelling: "/T (Reference)" locates the object and
    // "/V ()" is the text that filling in replaces. The name also appears in the expected details,
    // so changing either means changing them together.
    pdf.pages[0].fields = {
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Reference) /F 4 /Rect [120 725 320 740] "
        "/V () >>"};
    return write_raw_pdf(pdf);
}

// The field filled in: its new value and the appearance that shows it.
std::vector<std::pair<int, std::string>> filled_form(const std::string& pdf) {
    // Returns the objects to write without saving them, so a caller can append them as an unsigned
    // update or pass them as revision_objects to be covered by the next signature. The object
    // numbers are read from `pdf`, so the result belongs to that file.
    const int field = object_holding(pdf, "/T (Reference)");
    const int font = object_holding(pdf, "/BaseFont /Helvetica");
    const int appearance = next_number(pdf);
    // Starting from the existing dictionary keeps the field's name, type and rectangle, so the
    // value and the appearance are the only differences a comparison can find.
    std::string widget = object_dict(pdf, field);
    // 5 is the length of "/V ()". The new text also points to the appearance stream returned next
    // to it, so both objects must go into the same update.
    widget.replace(widget.find("/V ()"), 5,
                   "/V (REF-2024-0042) /AP << /N " + std::to_string(appearance) + " 0 R >>");
    // Kept in a variable because the stream's /Length has to equal its size; edit the text here
    // and the length follows.
    const std::string shown = "BT /F1 10 Tf 2 5 Td (REF-2024-0042) Tj ET";
    return {{field, widget},
            {appearance,
             "<< /Type /XObject /Subtype /Form /BBox [0 0 200 15] /Resources << /Font "
             "<< /F1 " +
                 std::to_string(font) + " 0 R >> >> /Length " + std::to_string(shown.size()) +
                 " >>\nstream\n" + shown + "\nendstream"}};
}

// The file as qpdf writes it anew (not incrementally): every offset moves.
std::string rewritten_by_qpdf(const std::string& pdf) {
    // A fresh directory for each call keeps the fixed names in.pdf and out.pdf from clashing
    // between tests that run at the same time.
    const std::string dir = make_temp_dir("kestrova-sig-");
    const std::string in = dir + "/in.pdf", out = dir + "/out.pdf";
    // The stream is a temporary, destroyed at the end of the statement. That flushes and closes
    // the file before qpdf opens it; a named stream would still hold buffered bytes at that point.
    std::ofstream(in, std::ios::binary) << pdf;
    const CommandResult r = run_command({"qpdf", in, out});
    std::ifstream f(out, std::ios::binary);
    // The extra parentheses round the first iterator keep this from being parsed as a function
    // declaration.
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Removed before the result is judged, so a failed run leaves no directory behind. ADD_FAILURE
    // then marks the test as failed but lets it go on with whatever bytes there are.
    std::filesystem::remove_all(dir);
    if (r.status != 0 || bytes.empty()) ADD_FAILURE() << "qpdf: " << r.output;
    return bytes;
}

// Object `number` as qpdf shows it, wherever the file keeps it.
std::string qpdf_object(const std::string& pdf, int number) {
    const std::string dir = make_temp_dir("kestrova-sig-");
    const std::string in = dir + "/in.pdf";
    std::ofstream(in, std::ios::binary) << pdf;
    // The output is written back as an object's body by the callers, so it is limited to standard
    // output: a message mixed in from standard error would end up inside the PDF.
    const CommandResult r =
        run_command({"qpdf", "--show-object=" + std::to_string(number), in}, Streams::stdout_only);
    std::filesystem::remove_all(dir);
    if (r.status != 0) ADD_FAILURE() << "qpdf: " << r.output;
    return r.output;
}

// The file as qpdf writes it anew with its objects in object streams, and then its catalog
// saved again on its own (as a signer's update rewrites it), so later updates can extend it.
std::string packed_by_qpdf(const std::string& pdf) {
    const std::string dir = make_temp_dir("kestrova-sig-");
    const std::string in = dir + "/in.pdf", out = dir + "/out.pdf";
    std::ofstream(in, std::ios::binary) << pdf;
    // Objects that are not streams may now be stored compressed inside object streams, where a
    // search of the raw bytes for "N 0 obj" cannot find them.
    const CommandResult r = run_command({"qpdf", "--object-streams=generate", in, out});
    std::ifstream f(out, std::ios::binary);
    std::string packed((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::filesystem::remove_all(dir);
    if (r.status != 0 || packed.empty()) ADD_FAILURE() << "qpdf: " << r.output;
    const int root = root_number(packed);
    // The catalog is read through qpdf, since it may now be compressed, and is appended as a plain
    // object. That is what lets object_dict read it in filled_anywhere.
    return append_update(packed, {{root, qpdf_object(packed, root)}});
}

// The first form field given a value by an update, its dictionary read wherever it is kept.
std::string filled_anywhere(const std::string& pdf) {
    std::smatch m;
    // Needs a name of its own: the match below keeps iterators into this string, and
    // std::regex_search refuses a temporary for that reason.
    const std::string catalog = object_dict(pdf, root_number(pdf));
    std::regex_search(catalog, m, std::regex("/Fields \\[\\s*(\\d+) 0 R"));
    // Takes the first reference in the array: "/Fields [ 7 0 R 9 0 R ]" gives 7. In the packed
    // files that is the form's own field, which was there before signing added another.
    const int field = std::stoi(m[1].str());
    // The field may sit in an object stream, so qpdf reads it. The update then writes it as a
    // plain object under the same number, and the newer definition replaces the packed one. Unlike
    // filled_form, this gives the value no appearance.
    std::string dict = qpdf_object(pdf, field);
    dict.replace(dict.find("/V ()"), 5, "/V (REF-2024-0042)");
    return append_update(pdf, {{field, dict}});
}

// Reports qpdf's own message as a failure before returning, so the caller's EXPECT_TRUE is not the
// only clue to what the file got wrong.
bool well_formed(const std::string& pdf) {
    const std::string dir = make_temp_dir("kestrova-sig-");
    const std::string path = dir + "/f.pdf";
    std::ofstream(path, std::ios::binary) << pdf;
    std::string output;
    const bool ok = qpdf_check(path, &output);
    std::filesystem::remove_all(dir);
    if (!ok) ADD_FAILURE() << output;
    return ok;
}

// Covers files with several signatures: an earlier signature cannot cover what a later one added,
// so the later revision has to be weighed as a change, while the newest signer speaks for the file
// as a whole.
TEST(VerifyPdfSignatures, EachSignatureIsJudgedOnTheRevisionItSigned) {
    const TestPki& pki = TestPki::get();
    const SignOptions rsa = rsa_signing(pki);
    SignOptions outsider = rsa;
    outsider.signer = pki.other_signer;
    outsider.key = pki.ec_key;
    outsider.chain = {pki.other_root};
    SignOptions notary = rsa;  // trusted too, under another name
    // Issued by the same intermediate as the usual signer, so the chain copied from rsa still
    // leads to the trusted root. Another subject is what lets a row tell which of the two signers
    // the detail names.
    notary.signer = make_cert({"Notary Office", "Notary Signer", false,
                               "critical,digitalSignature,nonRepudiation", -1, 365},
                              pki.ec_key, pki.intermediate, pki.intermediate_key, 30);
    notary.key = pki.ec_key;

    const std::string twice = sign_pdf(sign_pdf(statement(), rsa), rsa);
    const std::string form_signed = sign_pdf(form_statement(), rsa);
    SignOptions fill_and_sign = rsa;
    // The filled-in field is saved in the same revision as the second signature and so is covered
    // by it. That is the difference between this file, expected "verified", and the row that
    // appends the same objects without signing.
    fill_and_sign.revision_objects = filled_form(form_signed);
    const std::string filled = sign_pdf(form_signed, fill_and_sign);
    std::string filled_then_broken = filled;
    {
        // at + 5 is the first digit of the year, so (REF-2024-0042) becomes (REF-9024-0042). The
        // length stays the same and both byte ranges still fit, so the expected text is the
        // content mismatch and not the bad range.
        const size_t at = filled_then_broken.rfind("(REF-2024-0042)");
        filled_then_broken[at + 5] = '9';  // the later revision's own value, after signing
    }
    const std::string change =
        "<< /Type /Annot /Subtype /FreeText /Rect [50 700 200 720] /Contents (9.999,00) >>";

    struct Row {
        const char* name;
        std::string pdf;
        std::string status;
        int count;
        bool whole;
        std::string detail_part;
    };
    // The weaker signature decides the status: an unknown signer gives "valid_untrusted" whether
    // it signed first or second. The count takes in signers' signatures alone, so the time-stamped
    // row stays at 2. Re-saving with qpdf moves the content, the stored ranges no longer frame
    // their signatures, and the result is "invalid" even though the pages look the same.
    const std::vector<Row> rows = {
        {"signed twice", twice, "verified", 2, true, "Test Root CA"},
        // The latest signer vouches for the file as it stands.
        {"countersigned by a trusted party", sign_pdf(sign_pdf(statement(), rsa), notary),
         "verified", 2, true, "issued to Notary Office"},
        {"filled in by a later signed revision", filled, "verified", 2, true, ""},
        {"signed twice, time-stamped, validation data",
         add_validation_data(add_document_timestamp(twice, pki), pki), "verified", 2, true, ""},
        {"countersigned by an unknown party", sign_pdf(sign_pdf(statement(), rsa), outsider),
         "valid_untrusted", 2, true, kNotRecognised},
        {"first signer unknown", sign_pdf(sign_pdf(statement(), outsider), rsa), "valid_untrusted",
         2, true, kNotRecognised},
        // Without a certification, filling in a form breaks no signature, but no signer vouches
        // for the value the file now shows.
        {"filled in without signing", append_update(form_signed, filled_form(form_signed)),
         "valid_untrusted", 1, false, "field 'Reference' was filled in"},
        {"signed twice, then changed", append_update(twice, {{next_number(twice), change}}),
         "invalid", 2, false, kAppendedStart},
        {"later signed revision altered", filled_then_broken, "invalid", 2, false, kMismatch},
        {"signed twice, re-saved whole", rewritten_by_qpdf(twice), "invalid", 2, false, kBadRange},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const SignatureResult r = verify_pdf_signatures(row.pdf, trusted());
        EXPECT_EQ(r.status, row.status) << r.detail;
        EXPECT_EQ(r.signature_count, row.count);
        EXPECT_EQ(r.covers_whole_document, row.whole);
        EXPECT_NE(r.detail.find(row.detail_part), std::string::npos) << r.detail;
    }
    // The files a viewer opens: every revision a sound PDF.
    EXPECT_TRUE(well_formed(twice));
    // A verdict on a malformed file would say little about real ones, so the hand-built update
    // with its form field is checked by qpdf as well.
    EXPECT_TRUE(well_formed(filled));
}

// A new annotation listed on the first page.
std::string annotated(const std::string& pdf) {
    // The page dictionary is copied and extended, so the new reference is the one difference on
    // the page. Both objects go into one update, because a page that names a missing annotation
    // would be a different change.
    const int page = first_page_number(pdf);
    const int note = next_number(pdf);
    std::string page_dict = object_dict(pdf, page);
    // A file with fields already has an array, and the reference goes right after its "[": 9 is
    // the length of "/Annots [". Without one, a new array goes before the last ">>", which closes
    // the page dictionary itself and not one nested inside it. The array is expected in place, not
    // as a reference.
    const size_t annots = page_dict.find("/Annots [");
    if (annots != std::string::npos)
        page_dict.insert(annots + 9, " " + std::to_string(note) + " 0 R");
    else
        page_dict.insert(page_dict.rfind(">>"), " /Annots [ " + std::to_string(note) + " 0 R ] ");
    return append_update(
        pdf, {{note, "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (checked) /P " +
                         std::to_string(page) + " 0 R >>"},
              {page, page_dict}});
}

// /Length is taken from the content, so callers can pass drawing operators of any length. The box
// is 150 by 30, the same area that the callers fill with their rectangle.
std::string stream_object(const std::string& content) {
    return "<< /Type /XObject /Subtype /Form /BBox [0 0 150 30] /Length " +
           std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
}

// The latest signature widget given another appearance stream.
std::string appearance_replaced(const std::string& pdf) {
    // The widget is pointed at a new stream, and the old one stays in the file as it was, so the
    // change shows in the widget's own dictionary. The new stream paints the box white. The file
    // must carry a visible signature: without an /AP entry in this form the regex replaces
    // nothing.
    const int widget = object_holding(pdf, "/FT /Sig");
    const int fresh = next_number(pdf);
    std::string dict = object_dict(pdf, widget);
    const std::regex ap("/AP << /N \\d+ 0 R >>");
    dict = std::regex_replace(dict, ap, "/AP << /N " + std::to_string(fresh) + " 0 R >>");
    return append_update(pdf, {{fresh, stream_object("1 1 1 rg 0 0 150 30 re f")}, {widget, dict}});
}

// The stream the latest signature widget names rewritten in place, then one more save that
// changes nothing: the change reaches the widget only through its reference.
std::string appearance_redefined(const std::string& pdf) {
    // The opposite route to appearance_replaced: the widget's dictionary stays identical and the
    // stream behind it changes. A comparison that looks at dictionaries without following their
    // references would miss it.
    const std::string dict = object_dict(pdf, object_holding(pdf, "/FT /Sig"));
    std::smatch m;
    std::regex_search(dict, m, std::regex("/AP << /N (\\d+) 0 R >>"));
    const std::string once =
        append_update(pdf, {{std::stoi(m[1].str()), stream_object("1 1 1 rg 0 0 150 30 re f")}});
    // The extra save puts the change one revision back, so comparing just the last two revisions
    // would find nothing. The catalog is written with its present content.
    return append_update(once, {{root_number(once), object_dict(once, root_number(once))}});
}

// Expects the page to name one stream by reference. With an array of streams the regex would not
// match and stoi would throw on the empty group.
int page_contents(const std::string& pdf) {
    std::smatch m;
    const std::string page = object_dict(pdf, first_page_number(pdf));
    std::regex_search(page, m, std::regex("/Contents (\\d+) 0 R"));
    return std::stoi(m[1].str());
}

// Redefines the stream under its old number, so the page dictionary does not change at all. The
// new text shows a closing balance of 9.189,46 where the signed page says 1.189,46.
std::string content_changed(const std::string& pdf) {
    const std::string shown = "BT /F1 10 Tf 72 700 Td (Closing balance 9.189,46) Tj ET";
    return append_update(pdf, {{page_contents(pdf), "<< /Length " + std::to_string(shown.size()) +
                                                        " >>\nstream\n" + shown + "\nendstream"}});
}

// Adds an empty /XObject dictionary, which changes nothing that is drawn. The expected result is
// still "invalid": resources are compared as they are written, not by their effect.
std::string resources_changed(const std::string& pdf) {
    const int page = first_page_number(pdf);
    std::string dict = object_dict(pdf, page);
    dict.replace(dict.find("/Font <<"), 8, "/XObject << >> /Font <<");
    return append_update(pdf, {{page, dict}});
}

// Both texts are 11 characters long. Going from 3 to 1 clears the append-only bit and keeps the
// one that says signatures exist; the row expects this to be accepted as part of what signing
// tools touch.
std::string sig_flags_changed(const std::string& pdf) {
    std::string catalog = object_dict(pdf, root_number(pdf));
    catalog.replace(catalog.find("/SigFlags 3"), 11, "/SigFlags 1");
    return append_update(pdf, {{root_number(pdf), catalog}});
}

// An update whose cross-reference section frees the object.
std::string object_deleted(const std::string& pdf, int number) {
    // The null object is a vehicle: it makes append_update write a complete update with its own
    // cross-reference section and trailer, in which one entry then has to be changed.
    std::string out = append_update(pdf, {{next_number(pdf), "null"}});
    // The update's one entry names a new null object; name the freed one instead.
    const size_t xref = out.rfind("\nxref\n") + 1;
    // xref + 5 skips "xref" and its line break to the subsection header. `entry` is the end of
    // that header line and `line_end` the end of the single entry below it.
    const size_t entry = out.find('\n', xref + 5);
    const size_t line_end = out.find('\n', entry + 1);
    // Replaces header and entry together: one object, numbered `number`, marked "f" for free. The
    // text is 19 characters after the header, and the line break kept at line_end brings it to the
    // 20 bytes a cross-reference entry must have. The table itself does not move, so the pointer
    // to it stays right.
    out.replace(xref + 5, line_end - xref - 5, std::to_string(number) + " 1\n0000000000 00001 f ");
    return out;
}

// The trailer of one more save names a copy of the catalog under a new number.
std::string root_repointed(const std::string& pdf) {
    // The copy has the same content as the catalog, so nothing looks different; what changes is
    // which object the trailer names. The row expects that alone to be "invalid". The last match
    // of /Root is the one in the newest trailer, and the older ones stay untouched.
    const int root = root_number(pdf);
    const int copy = next_number(pdf);
    std::string out = append_update(pdf, {{copy, object_dict(pdf, root)}});
    const std::string from = "/Root " + std::to_string(root) + " 0 R";
    out.replace(out.rfind(from), from.size(), "/Root " + std::to_string(copy) + " 0 R");
    return out;
}

// The signature's byte range rewritten as `numbers` (padded to keep every offset).
std::string range_rewritten(std::string pdf, const std::string& numbers) {
    // 11 leads to the "[" itself. The new array is filled up with blanks after its own "]" to the
    // old width: "[0 10 20]" in a slot of 30 characters gets 21 blanks. `numbers` must not be
    // longer than the old ones, since resize would then cut off the closing bracket.
    const size_t open = pdf.rfind("/ByteRange [") + 11;
    const size_t close = pdf.find(']', open);
    std::string range = "[" + numbers + "]";
    range.resize(close + 1 - open, ' ');
    pdf.replace(open, range.size(), range);
    return pdf;
}

// The files here have intact signatures followed by an update, so the digest cannot decide. The
// verdict comes from comparing the signed revision with the present one: changes that signing
// makes keep "verified", permitted ones drop to "valid_untrusted", and others are "invalid".
TEST(VerifyPdfSignatures, ChangesAfterSigningHoldOnlyWhenSigningMakesThem) {
    const TestPki& pki = TestPki::get();
    const SignOptions rsa = rsa_signing(pki);
    // A visible signature gives its widget an appearance stream, which the appearance helpers
    // above need to have something to replace.
    SignOptions shown = rsa;
    shown.shown = true;
    // `p` is the /P level of a certification: 1 allows no changes, 2 allows filling in forms and
    // signing, 3 allows annotations as well. The rows below check each limit from both sides.
    auto certified = [&](int p) {
        SignOptions o = shown;
        o.certify = p;
        return sign_pdf(form_statement(), o);
    };
    auto fill = [](const std::string& pdf) { return append_update(pdf, filled_form(pdf)); };
    // Time-stamp first, then validation data, as an archiving tool would do. The last argument
    // makes the validation data keep its arrays as separate objects, so the comparison has to
    // follow references to recognise them.
    auto archive = [&](const std::string& pdf) {
        return add_validation_data(add_document_timestamp(pdf, pki), pki, true);
    };
    // The form version of the statement is used, since most changes below concern its field. Both
    // signatures here use the visible options.
    const std::string once = sign_pdf(form_statement(), shown);
    const std::string twice = sign_pdf(once, shown);
    const std::string p1 = certified(1), p2 = certified(2), p3 = certified(3);
    const std::string not_allowed = "which the certification of the document does not allow";
    SignOptions p1_plain = rsa;
    p1_plain.certify = 1;
    // A signer's tool gives the form default resources and a text style.
    auto with_resources = [&](const std::string& base) {
        // The number is used twice, in the new font object and in the /DR entry that names it, so
        // it is read once from the file before signing. The font and the entry become part of the
        // signed revision.
        const int helv = next_number(base);
        SignOptions o = shown;
        o.revision_objects = {{helv, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}};
        o.form_entries =
            "/DR << /Font << /Helv " + std::to_string(helv) + " 0 R >> >> /DA (/Helv 0 Tf 0 g)";
        return sign_pdf(base, o);
    };
    // The resources arrive with the second signature, so the first one sees them as a later
    // change. The row expects that to be accepted, as signing tools add them.
    const std::string resourced = with_resources(once);
    // Then one of them replaced: a field drawn from the defaults would look otherwise.
    const std::string own_resources = with_resources(form_statement());
    std::string swapped_catalog = object_dict(own_resources, root_number(own_resources));
    // A number for a second font. The name /Helv stays in the catalog and leads to Courier
    // afterwards, so text set in the defaults would change its look without any field being
    // edited.
    const int other = next_number(own_resources);
    const std::regex helv_ref("/Helv \\d+ 0 R");
    swapped_catalog =
        std::regex_replace(swapped_catalog, helv_ref, "/Helv " + std::to_string(other) + " 0 R");
    // Unlike `resourced`, this base had its resources when it was signed, so the update replaces a
    // signed entry instead of adding one. That difference separates "verified" from "invalid".
    const std::string swapped = append_update(
        own_resources, {{other, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"},
                        {root_number(own_resources), swapped_catalog}});

    // No column for the coverage: in this table it follows from the status, as the loop below
    // checks.
    struct Row {
        const char* name;
        std::string pdf;
        std::string status;
        std::string detail_part;
    };
    // The same change recurs under different permissions to show where the limit lies. Filling in
    // the form gives "valid_untrusted" without a certification and under /P 2 or 3, and "invalid"
    // under /P 1. An annotation needs /P 3 or no certification. A time-stamp with validation data
    // is accepted even under /P 1. Changed page content is "invalid" even at the widest level.
    const std::vector<Row> rows = {
        // What signing workflows add.
        {"signed once, time-stamped, DSS with indirect arrays", archive(once), "verified", ""},
        {"signed twice, time-stamped, DSS with indirect arrays", archive(twice), "verified", ""},
        {"signed twice, both shown", twice, "verified", ""},
        {"signed once, signed again", sign_pdf(once, shown), "verified", ""},
        {"signed once, form filled in and signed", sign_pdf(fill(once), shown), "verified", ""},
        {"signed once, signature flags changed", sig_flags_changed(once), "verified", ""},
        {"signed again, form resources added", resourced, "verified", ""},
        {"certified /P 1, time-stamped, DSS", archive(p1), "verified", ""},

        {"certified /P 2, signed again", sign_pdf(p2, shown), "verified", ""},
        {"certified /P 2, signed again, archived", archive(sign_pdf(p2, shown)), "verified", ""},

        {"certified /P 3, form filled in and signed", sign_pdf(fill(p3), shown), "verified", ""},
        // Allowed, but what the file shows after the last signature no signer vouches for.
        {"signed once, form filled in", fill(once), "valid_untrusted",
         "after signing field 'Reference' was filled in, which the document's permissions allow"},
        {"signed twice, form filled in", fill(twice), "valid_untrusted", "was filled in"},
        {"signed once, annotated", annotated(once), "valid_untrusted",
         "after signing an annotation was added to page 1"},
        {"signed twice, annotated", annotated(twice), "valid_untrusted", "annotation was added"},
        {"certified /P 2, form filled in", fill(p2), "valid_untrusted", "was filled in"},
        {"certified /P 3, annotated", annotated(p3), "valid_untrusted", "annotation was added"},
        {"certified /P 3, form filled in", fill(p3), "valid_untrusted", "was filled in"},
        // Anything else.
        {"signed once, appearance replaced", appearance_replaced(once), "invalid",
         "The appearance of field 'Sig"},
        // The first signature sees the second one's first appearance left unused.
        {"signed twice, appearance replaced", appearance_replaced(twice), "invalid",
         "after signing"},
        {"signed once, appearance stream redefined", appearance_redefined(once), "invalid",
         "The appearance of field 'Sig"},
        {"signed twice, appearance stream redefined", appearance_redefined(twice), "invalid",
         "The appearance of field 'Sig"},
        {"signed once, page content changed", content_changed(once), "invalid",
         "The content of page 1 was changed after signing."},
        {"signed twice, page content changed", content_changed(twice), "invalid",
         "The content of page 1 was changed after signing."},
        {"signed once, resources changed", resources_changed(once), "invalid",
         "The resources of page 1 were changed after signing."},
        {"signed once, page content deleted", object_deleted(once, page_contents(once)), "invalid",
         "The content of page 1 was deleted after signing."},
        {"signed once, catalog re-pointed", root_repointed(once), "invalid",
         "The document catalog was replaced after signing."},
        {"signed once, a form resource replaced", swapped, "invalid",
         "The form (its /DR entry) was changed after signing."},
        {"certified /P 1, form filled in", fill(p1), "invalid", not_allowed},
        {"certified /P 1, signed again", sign_pdf(p1, shown), "invalid", not_allowed},
        {"certified /P 1, annotated", annotated(p1), "invalid", not_allowed},
        {"certified /P 2, annotated", annotated(p2), "invalid",
         "An annotation was added to page 1 after signing, " + not_allowed},
        {"certified /P 2, signed again, then annotated", annotated(sign_pdf(p2, shown)), "invalid",
         not_allowed},
        {"certified /P 3, content changed", content_changed(p3), "invalid",
         "The content of page 1 was changed after signing."},
        // The field was defined inside an object stream of the signed revision.
        {"packed, certified /P 1, form filled in",
         filled_anywhere(sign_pdf(packed_by_qpdf(form_statement()), p1_plain)), "invalid",
         "The value of field 'Reference' was changed after signing, " + not_allowed},
        {"packed, signed, form filled in",
         filled_anywhere(sign_pdf(packed_by_qpdf(form_statement()), rsa)), "valid_untrusted",
         "field 'Reference' was filled in"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const SignatureResult r = verify_pdf_signatures(row.pdf, trusted());
        EXPECT_EQ(r.status, row.status) << r.detail;
        // Coverage is claimed for "verified" rows alone. A permitted but unsigned change still
        // means that the file now shows something no signature covers.
        EXPECT_EQ(r.covers_whole_document, row.status == "verified");
        // Holds for the "invalid" rows too: the updates add bytes after the signed ones and alter
        // none of them. The trust anchor is likewise reported whatever the verdict, so a rejected
        // file still tells who signed it.
        EXPECT_TRUE(r.integrity_intact);
        EXPECT_EQ(r.trust_anchor, "Test Root CA");
        EXPECT_NE(r.detail.find(row.detail_part), std::string::npos) << r.detail;
    }
    // The helpers build their updates by editing text, so stacked ones are checked for being sound
    // PDFs: an annotation on top of a filled-in form, on two kinds of base.
    for (const std::string* pdf : {&twice, &p2})
        EXPECT_TRUE(well_formed(annotated(fill(*pdf))));
    EXPECT_TRUE(well_formed(archive(twice)));
}

TEST(VerifyPdfSignatures, ByteRangeOfOtherThanFourNumbersIsBroken) {
    const std::string signed_rsa = sign_pdf(statement(), rsa_signing(TestPki::get()));
    // "/Contents <" has 11 characters, so 10 leads to the "<", where the first signed stretch
    // ends. That makes the first sample a correct opening stretch with the second one missing.
    const size_t contents = signed_rsa.rfind("/Contents <") + 10;
    // Two, three and five numbers, and four entries of which one is no number. The explicit
    // std::string keeps the braced list to one type.
    for (const std::string& numbers : {"0 " + std::to_string(contents), std::string("0 10 20"),
                                       std::string("0 1 2 3 4"), std::string("0 x 2 3")}) {
        SCOPED_TRACE(numbers);
        const SignatureResult r =
            verify_pdf_signatures(range_rewritten(signed_rsa, numbers), trusted());
        EXPECT_EQ(r.status, "invalid");
        // A signature whose range cannot be read is still reported as there. Calling it "unsigned"
        // would hide that the file claims to be signed.
        EXPECT_TRUE(r.present);
        EXPECT_NE(r.detail.find("it is not the two stretches of the file (four numbers)"),
                  std::string::npos)
            << r.detail;
    }
    // An empty array is a placeholder nothing was signed with.
    EXPECT_EQ(verify_pdf_signatures(range_rewritten(statement() + "<< /ByteRange [0 0] >>", ""),
                                    trusted())
                  .status,
              "unsigned");
}

TEST(VerifyPdfSignatures, MalformedContentsAreIgnoredWithoutCrashing) {
    // The blobs fail at different depths. "30820FFF0609" announces a SEQUENCE of 0x0FFF = 4095
    // bytes and holds 2; "3084FFFFFFFF" announces 4294967295 bytes and holds none, so a length
    // must be checked against the data before it is used. "3082010" has 7 digits and ends in half
    // a byte.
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
        // The range is built to fit, so the blob is the one thing at fault. With "DEADBEEF" the
        // head is 9 bytes and the gap 10, which gives [0 9 19 40]. The 40 blanks at the end
        // guarantee that the second stretch stays inside the file.
        const std::string tail = "\n1 0 obj << /ByteRange [0 " + std::to_string(head.size()) + " " +
                                 std::to_string(head.size() + gap.size()) + " 40] >>\n" +
                                 std::string(40, ' ');
        const SignatureResult r = verify_pdf_signatures(head + gap + tail, trusted());
        // Contents that cannot be parsed as a signature count as none, unlike a readable signature
        // with a bad range, which is "invalid". The word "usable" sets this detail apart from that
        // of a file with no signature at all.
        EXPECT_EQ(r.status, "unsigned");
        EXPECT_EQ(r.detail, "No usable digital signature is present.");
    }
}

TEST(VerifyPdfSignatures, RandomMutationsNeverVerify) {
    const std::string original = sign_pdf(statement(), rsa_signing(TestPki::get()));
    // Without this check the loop would pass for a file that did not verify in the first place.
    ASSERT_EQ(verify_pdf_signatures(original, trusted()).status, "verified");
    // The signature container itself is unsigned by design: a change there that leaves the
    // signature valid (say, in a certificate nothing checks) is no change to the document.
    const size_t der_start = original.rfind("/Contents <") + 11;
    // The first long run of zeros after the signature's start is taken as the beginning of its
    // padding. Changes in the padding are not excused, in line with the "padding changed" row
    // above.
    const size_t der_end = original.find(std::string(64, '0'), der_start);
    std::mt19937 rng(20240301);  // fixed: the same positions every run
    std::uniform_int_distribution<size_t> pos(0, original.size() - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < 400; ++i) {
        std::string pdf = original;
        const size_t at = pos(rng);
        pdf[at] = static_cast<char>(byte(rng));
        // The random byte may equal the one already there, about once in 256 draws, and an
        // unchanged file would rightly verify. XOR with 0x20 forces a difference in that case.
        if (pdf[at] == original[at]) pdf[at] = static_cast<char>(original[at] ^ 0x20);
        // Runs for positions inside the signature too, where no status is demanded, so the parser
        // still meets damaged signature data.
        const SignatureResult r = verify_pdf_signatures(pdf, trusted());
        if (at < der_start || at >= der_end) {
            EXPECT_NE(r.status, "verified") << "byte " << at;
        }
    }
}

// Looks for crashes and lost signatures, not for a particular verdict: a random byte in a later
// revision may break much or nothing.
TEST(VerifyPdfSignatures, MutatedLaterRevisionsNeverCrashTheComparison) {
    const TestPki& pki = TestPki::get();
    SignOptions shown = rsa_signing(pki);
    shown.shown = true;
    const std::string once = sign_pdf(form_statement(), shown);
    // Stacks a second signature, a filled-in field, an annotation and validation data on the first
    // signed revision, so that mutations reach many of the kinds of object the comparison has to
    // read.
    const std::string original = add_validation_data(
        annotated(append_update(sign_pdf(once, shown), filled_form(once))), pki, true);
    std::mt19937 rng(20240302);  // fixed: the same positions every run
    // Positions start where the first signed revision ends, so its bytes stay whole and its
    // signature can be found in each round. That is what makes `present` a sound expectation
    // below.
    std::uniform_int_distribution<size_t> pos(once.size(), original.size() - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < 150; ++i) {
        std::string pdf = original;
        const size_t at = pos(rng);
        pdf[at] = static_cast<char>(byte(rng));
        const SignatureResult r = verify_pdf_signatures(pdf, trusted());
        EXPECT_TRUE(r.present) << "byte " << at;
    }
}

// Feeds hand-made results to the summary, so the ranking is tested without any PDF. The letters
// stand in for organisations and show which of the results was picked.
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
    // The rows put "valid_untrusted" above "error" and "error" above "verified", in either order
    // where both are listed, and "invalid" above "verified". A tie goes to the last result for
    // "verified" and "valid_untrusted", and to the first for "invalid".
    const std::vector<Row> rows = {
        // Verified only when every signature is.
        {{result("valid_untrusted", "A"), result("verified", "B")}, "valid_untrusted", "A"},
        {{result("verified", "A"), result("valid_untrusted", "B")}, "valid_untrusted", "B"},
        {{result("verified", "A"), result("error", "B")}, "error", "B"},
        {{result("verified", "A"), result("invalid", "B")}, "invalid", "B"},
        {{result("error", "A"), result("valid_untrusted", "B")}, "valid_untrusted", "B"},
        // The latest of signatures that hold speaks for the file; the first of broken ones.
        {{result("verified", "A"), result("verified", "B")}, "verified", "B"},
        {{result("valid_untrusted", "A"), result("valid_untrusted", "B")}, "valid_untrusted", "B"},
        {{result("invalid", "A"), result("invalid", "B")}, "invalid", "A"},
        {{result("error", "A")}, "error", "A"},
    };
    for (const Row& row : rows) {
        const SignatureResult s = summarise_signatures(row.in);
        EXPECT_EQ(s.status, row.status);
        EXPECT_EQ(s.signer_organization, row.org);
        // The count is that of the results passed in, errors included, and replaces whatever count
        // the picked result carried.
        EXPECT_EQ(s.signature_count, static_cast<int>(row.in.size()));
    }
    // An empty list is a valid input and means a file without signatures, so it gives a complete
    // "unsigned" result and not an error.
    const SignatureResult none = summarise_signatures({});
    EXPECT_EQ(none.status, "unsigned");
    EXPECT_FALSE(none.present);
    EXPECT_EQ(none.signature_count, 0);
}

TEST(SignatureStatusLabel, ShortTextsForReports) {
    // Returns an optional because the label function takes one: a report may have no signature
    // information at all, which is the first row below.
    auto info = [](const char* status, std::optional<std::string> org,
                   std::optional<std::string> cn) {
        SignatureInfo s;
        s.status = status;
        s.signer_organization = std::move(org);
        s.signer_common_name = std::move(cn);
        return std::optional<SignatureInfo>(s);
    };
    // The name shown is the organisation, then the common name, then the word "issuer". It appears
    // for "verified" alone: with an unconfirmed issuer the label leaves out "Bank", since nobody
    // trusted vouches for that name. A missing record, an empty status and "error" share the dash,
    // while "unsigned" has a text of its own.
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

// A file that cannot be read says nothing about its signatures, so the status must be "error" and
// not "unsigned". The path lies in a directory that is not expected to exist, and the failure has
// to come back as a result and not as an exception.
TEST(VerifyPdfSignatures, UnreadableFileIsAnError) {
    const SignatureResult r =
        verify_pdf_file_signatures(std::filesystem::path("/nonexistent/x.pdf"), trusted());
    EXPECT_EQ(r.status, "error");
    EXPECT_FALSE(r.present);
    EXPECT_EQ(r.detail, "Could not read the file.");
}

}  // namespace
}  // namespace kestrova::forensics
