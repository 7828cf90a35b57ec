// The whole analysis on PDFs written for each check: a clean statement, the tamper variants
// the checks detect, and signed statements with their early verdicts.
#include <gtest/gtest.h>

#include "pdf_fixtures.h"
#include "services/forensics/authenticity.h"
#include "services/forensics/signatures/pdf_signatures.h"
#include "support/raw_pdf.h"
#include "support/signed_pdf.h"

namespace kestrova::forensics {
namespace {

using namespace kestrova::testing;

// Builds small PDFs in memory, writes each to a scratch directory, runs the whole analysis on it
// and compares the finding codes, band and score that come back. statement_pdf is the common base:
// a test changes a field of it before write_raw_pdf, or signs or appends to the finished bytes
// afterwards, so the order of those calls decides whether a change falls inside or after a
// signature. Codes are compared as ordered lists, with the signature verdict ahead of the other
// findings. The check names below are compared in order too, so a check that moves in the analysis
// must move here.
const std::vector<std::string> kChecks = {
    "digital_signature", "pdf_metadata",       "software_signature",
    "annotations",       "incremental_update", "embedded_scripts",
    "text_layer",        "font_consistency",   "metadata_lineage"};

// Statement lines with the amounts in a column of their own, as banks print them.
RawPdf statement_pdf() {
    RawPdf pdf;
    // F2 and F3 are the same Helvetica under different subset prefixes. No text uses F3 here, and
    // the statement still has to come out clean; the ghost font variant switches one amount to it.
    pdf.fonts = {{"F1", "Helvetica"}, {"F2", "ABCDEF+Helvetica"}, {"F3", "GHIJKL+Helvetica"}};
    RawPage page;
    page.texts.push_back({50, 800, "F1", 12, "Example Bank N.V. - Statement March 2024"});
    page.texts.push_back({50, 780, "F1", 9, "Account NL00 EXMP 0123 4567 89, holder J. Jansen"});
    const char* amounts[] = {"1.234,56", "-45,10", "-12,99", "2.500,00", "-850,00", "-3,20"};
    double y = 740;
    for (const char* a : amounts) {
        // Each row adds two texts, the description first and the amount second. After the two
        // header texts the amounts sit at indexes 3, 5, 7 and so on, and tests pick them by index.
        // Rows are 14 apart, so the second amount, -45,10, is index 5 at y 726.
        page.texts.push_back({50, y, "F1", 9, "03-2024 Payment reference and description"});
        page.texts.push_back({450, y, "F2", 9, a});
        y -= 14;
    }
    pdf.pages.push_back(std::move(page));
    // Tests change these entries by position: index 0 is the producer and index 2 the modification
    // date. Both dates are equal, so the base gives no sign of a later change.
    pdf.info = {{"Producer", "Example Bank Statement Service"},
                {"CreationDate", "D:20240401060000Z"},
                {"ModDate", "D:20240401060000Z"}};
    return pdf;
}

// The test root is the one trusted root.
const TrustStore& test_roots() {
    // Built on first use and kept for the whole run, so every analysis here gets the same store.
    static const TrustStore store = TrustStore::from_pem({to_pem(TestPki::get().root)});
    return store;
}

// The directory is static, so it outlives the single call. Calls without a name share the path
// s.pdf; callers work from the returned report, not from the file. Passing the name matters only
// where the extension is under test.
AuthenticityReport analyse(const std::string& bytes, const std::string& name = "s.pdf") {
    static ScratchDir dir;
    return analyze_authenticity(dir.write(name, bytes), std::nullopt, test_roots());
}

// Keeps the order of the findings and any duplicates, so comparing with a list also proves that
// nothing else was reported.
std::vector<std::string> codes(const AuthenticityReport& r) {
    std::vector<std::string> out;
    for (const auto& f : r.findings)
        out.push_back(f.code);
    return out;
}

TEST(AuthenticityFiles, CleanStatementRunsEveryCheck) {
    const AuthenticityReport r = analyse(write_raw_pdf(statement_pdf()));
    EXPECT_TRUE(r.applicable);
    EXPECT_EQ(r.risk_band, "clean");
    EXPECT_EQ(r.risk_score, 0);
    // The message is evaluated only when the expectation fails, and then there is at least one
    // finding for front() to return.
    EXPECT_TRUE(r.findings.empty()) << codes(r).front();
    EXPECT_EQ(r.checks_run, kChecks);
    EXPECT_EQ(r.analyzer_version, "1.5");
    // An unsigned PDF still carries a signature result, with status "unsigned". The assertion
    // stops the test before an empty optional would be dereferenced.
    ASSERT_TRUE(r.signature);
    EXPECT_EQ(r.signature->status, "unsigned");
    EXPECT_FALSE(r.signature->present);
}

// Each variant differs from the clean statement in one respect and must give exactly one finding,
// so a check that also reacts to another check's variant fails here.
TEST(AuthenticityFiles, TamperVariantsGiveTheirFinding) {
    struct Variant {
        const char* name;
        std::string pdf;
        std::string code;
        Json evidence;  // compared whole when not null
    };
    RawPdf photo = statement_pdf();
    photo.info[0].second = "Adobe Photoshop 25.1";
    RawPdf later = statement_pdf();
    later.info[2].second = "D:20240415101500Z";
    RawPdf noted = statement_pdf();
    // The rectangle reaches over the second amount, at x 450 and y 726. The link is there to be
    // ignored: the expected evidence names FreeText alone.
    noted.pages[0].annotations = {
        "<< /Type /Annot /Subtype /FreeText /Rect [440 725 520 740] /Contents (2.850,00) >>",
        "<< /Type /Annot /Subtype /Link /Rect [50 50 90 60] >>"};
    RawPdf scripted = statement_pdf();
    scripted.open_action_js = "app.alert('hi')";
    RawPdf ghost = statement_pdf();
    ghost.pages[0].texts[5].font = "F3";  // one figure from a second copy of the font
    RawPdf two_tools = statement_pdf();
    two_tools.xmp = "<x:xmpmeta><pdf:Producer>Sejda Desktop 7.6</pdf:Producer></x:xmpmeta>";
    const std::string base = write_raw_pdf(statement_pdf());
    // Writes the root object again with the same content, so the pages stay as they were and only
    // the file structure shows a second save: two end markers, one extra generation.
    const std::string resaved =
        append_update(base, {{root_number(base), object_dict(base, root_number(base))}});

    const std::vector<Variant> variants = {
        {"image editor",
         write_raw_pdf(photo),
         "IMAGE_EDITOR_SOFTWARE",
         {{"producer", "Adobe Photoshop 25.1"}, {"creator", ""}, {"matched", "photoshop"}}},
        {"modified later",
         write_raw_pdf(later),
         "MODIFIED_AFTER_CREATION",
         {{"created", "2024-04-01T06:00:00"},
          {"modified", "2024-04-15T10:15:00"},
          {"delta_seconds", 1224900}}},
        {"incremental update",
         resaved,
         "INCREMENTAL_UPDATE",
         {{"eof_markers", 2}, {"linearized", false}, {"extra_save_generations", 1}}},
        {"free text",
         write_raw_pdf(noted),
         "ADDED_ANNOTATIONS",
         {{"annotation_types", {"FreeText"}}}},
        {"javascript",
         write_raw_pdf(scripted),
         "EMBEDDED_JAVASCRIPT",
         {{"markers", {"/JavaScript", "/JS"}}}},
        {"ghost font", write_raw_pdf(ghost), "FONT_INCONSISTENCY", nullptr},
        {"two tools",
         write_raw_pdf(two_tools),
         "METADATA_TOOL_MISMATCH",
         {{"mismatches",
           {{{"role", "producer"},
             {"info", "Example Bank Statement Service"},
             {"xmp", "Sejda Desktop 7.6"}}}}}},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        const AuthenticityReport r = analyse(v.pdf);
        // Must be fatal: the next step reads findings[0].
        ASSERT_EQ(codes(r), std::vector<std::string>{v.code});
        if (!v.evidence.is_null()) {
            EXPECT_EQ(to_json(r.findings[0].evidence), v.evidence);
        }
        // For these unsigned files the report has to carry just what score_and_band makes of its
        // findings. A verified signature does not follow this sum.
        const auto [score, band] = score_and_band(r.findings);
        EXPECT_EQ(r.risk_score, score);
        EXPECT_EQ(r.risk_band, band);
    }
    // The ghost font has null evidence in the table, so its evidence is checked here field by
    // field. The suspect figure is the second amount, the one text moved to F3.
    const AuthenticityReport ghosted = analyse(write_raw_pdf(ghost));
    const Json ev = to_json(ghosted.findings.at(0).evidence);
    EXPECT_EQ(ev["primary_signal"], "subset_variants");
    EXPECT_EQ(ev["subset_variant_pages"], Json({1}));
    EXPECT_EQ(
        ev["suspect_lines"][0],
        (Json{
            {"page", 1}, {"figure", "-45,10"}, {"font", "GHIJKL+Helvetica"}, {"line", "-45,10"}}));
    EXPECT_EQ(ghosted.risk_band, "high_risk");
}

TEST(AuthenticityFiles, TrustedSignatureIsTheOnlyVerdict) {
    RawPdf photo = statement_pdf();
    photo.info[0].second = "GIMP 2.10";  // not looked at once the signature is trusted
    const AuthenticityReport r =
        analyse(sign_pdf(write_raw_pdf(photo), rsa_signing(TestPki::get())));
    EXPECT_EQ(r.risk_band, "verified");
    // A lone info finding would weigh 5 in score_and_band; the verified verdict sets the score to
    // 0 instead.
    EXPECT_EQ(r.risk_score, 0);
    ASSERT_EQ(codes(r), std::vector<std::string>{"DIGITAL_SIGNATURE_VERIFIED"});
    EXPECT_EQ(r.checks_run, kChecks);
    const AuthenticityFinding& f = r.findings[0];
    EXPECT_EQ(f.severity, "info");
    EXPECT_EQ(f.detail, r.signature->detail);
    const Json ev = to_json(f.evidence);
    EXPECT_EQ(ev["signer_organization"], "Example Bank N.V.");
    EXPECT_EQ(ev["trust_anchor"], "Test Root CA");
    // The chain runs from the signer's issuer up to the root and leaves out the signer's own
    // certificate.
    EXPECT_EQ(ev["issuer_chain"], Json({"Test Issuing CA", "Test Root CA"}));
    EXPECT_EQ(ev["timestamped"], false);
    std::vector<std::string> keys;
    // Collects the keys in the order the evidence yields them, since that order is checked as
    // well. For signing_time only the key is checked, not the value.
    for (const auto& [k, v] : f.evidence)
        keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"signer_organization", "trust_anchor", "issuer_chain",
                                              "signing_time", "timestamped"}));
    EXPECT_EQ(r.signature->status, "verified");
    EXPECT_EQ(r.signature->signature_count, 1);
}

TEST(AuthenticityFiles, UntrustedSignerStillGetsEveryCheck) {
    const TestPki& pki = TestPki::get();
    SignOptions self = rsa_signing(pki);
    // Only the certificate and the chain are replaced; the signing key stays the one rsa_signing
    // chose.
    self.signer = pki.self_signed;
    self.chain = {};
    const std::string clean = write_raw_pdf(statement_pdf());
    RawPdf photo = statement_pdf();
    photo.info[0].second = "GIMP 2.10";

    // Signed and intact by a certificate nobody vouches for, with later validation data.
    const AuthenticityReport plain =
        analyse(add_validation_data(add_document_timestamp(sign_pdf(clean, self), pki), pki));
    // The timestamp and the validation data come after the signature, yet they neither break it
    // nor count as an incremental update.
    EXPECT_EQ(codes(plain), std::vector<std::string>{"DIGITAL_SIGNATURE_UNVERIFIED_ISSUER"});
    EXPECT_EQ(plain.risk_band, "review");
    EXPECT_EQ(plain.risk_score, 25);
    EXPECT_NE(plain.findings[0].detail.find("not among the recognised certification authorities"),
              std::string::npos);

    const AuthenticityReport forged = analyse(sign_pdf(write_raw_pdf(photo), self));
    EXPECT_EQ(codes(forged), (std::vector<std::string>{"DIGITAL_SIGNATURE_UNVERIFIED_ISSUER",
                                                       "IMAGE_EDITOR_SOFTWARE"}));
    EXPECT_EQ(forged.risk_band, "high_risk");
    // The unverified issuer weighs 25 as a warning and the image editor 60 as critical, 85
    // together. Without a trusted signer the producer is looked at again.
    EXPECT_EQ(forged.risk_score, 85);
}

TEST(AuthenticityFiles, BrokenSignatureIsCriticalAndTheChecksGoOn) {
    // Certified to allow no change at all.
    SignOptions certified = rsa_signing(TestPki::get());
    certified.certify = 1;
    const std::string signed_pdf = sign_pdf(write_raw_pdf(statement_pdf()), certified);
    // A text box laid over the figures after signing: the page now lists it.
    const int page = 6;
    // Starts from the page's current dictionary so that its other entries survive the rewrite. The
    // new entry goes before the last ">>", because earlier ones may close nested dictionaries.
    std::string page_dict = object_dict(signed_pdf, page);
    const int annot = next_number(signed_pdf);
    page_dict.insert(page_dict.rfind(">>"), "/Annots [" + std::to_string(annot) + " 0 R] ");
    const std::string appended = append_update(
        signed_pdf, {{annot, "<< /Type /Annot /Subtype /FreeText /Rect [440 725 520 740] >>"},
                     {page, page_dict}});
    const AuthenticityReport r = analyse(appended);
    EXPECT_EQ(codes(r), (std::vector<std::string>{"DIGITAL_SIGNATURE_INVALID", "ADDED_ANNOTATIONS",
                                                  "INCREMENTAL_UPDATE"}));
    // Appending leaves the signed bytes alone, so the integrity holds, but the new bytes lie
    // outside the signed range. What makes the signature invalid is the change its certification
    // forbids.
    EXPECT_EQ(to_json(r.findings[0].evidence),
              (Json{{"integrity_intact", true},
                    {"covers_whole_document", false},
                    {"signer_organization", "Example Bank N.V."}}));
    EXPECT_EQ(r.risk_band, "high_risk");
    EXPECT_EQ(r.risk_score, 100);

    // Without a certification the annotation breaks no signature, yet no signer vouches for
    // it: the file is not verified and every check runs.
    const std::string approval =
        sign_pdf(write_raw_pdf(statement_pdf()), rsa_signing(TestPki::get()));
    // Reuses annot and page_dict from the certified file, which relies on the page having the same
    // object number in both signed files.
    const AuthenticityReport annotated = analyse(append_update(
        approval, {{annot, "<< /Type /Annot /Subtype /FreeText /Rect [440 725 520 740] >>"},
                   {page, page_dict}}));
    EXPECT_EQ(codes(annotated),
              (std::vector<std::string>{"DIGITAL_SIGNATURE_UNVERIFIED_ISSUER", "ADDED_ANNOTATIONS",
                                        "INCREMENTAL_UPDATE"}));
    EXPECT_NE(annotated.risk_band, "verified");
}

TEST(AuthenticityFiles, LaterSignaturesAndBrokenRangesGetTheirOwnVerdict) {
    const TestPki& pki = TestPki::get();
    SignOptions self = rsa_signing(pki);
    self.signer = pki.self_signed;
    self.chain = {};
    const std::string clean = write_raw_pdf(statement_pdf());

    // Two signers in turn: the second revision is no tampering with the first.
    const AuthenticityReport twice = analyse(sign_pdf(sign_pdf(clean, self), self));
    EXPECT_EQ(codes(twice), std::vector<std::string>{"DIGITAL_SIGNATURE_UNVERIFIED_ISSUER"});
    EXPECT_EQ(twice.risk_band, "review");
    EXPECT_EQ(twice.signature->signature_count, 2);
    const SignOptions bank = rsa_signing(pki);
    EXPECT_EQ(analyse(sign_pdf(sign_pdf(clean, bank), bank)).risk_band, "verified");

    // A signed file whose byte range no longer fits is a broken signature, not an unsigned one.
    std::string moved = sign_pdf(clean, bank);
    // The 16 blanks push everything from /Contents onwards back by 16 bytes, while the offsets in
    // the byte range stay as written.
    moved.insert(moved.find("/Contents <"), "                ");
    const AuthenticityReport broken = analyse(moved);
    ASSERT_FALSE(broken.findings.empty());
    EXPECT_EQ(broken.findings[0].code, "DIGITAL_SIGNATURE_INVALID");
    EXPECT_NE(broken.findings[0].detail.find("byte range does not fit the file"),
              std::string::npos);
    EXPECT_EQ(broken.risk_band, "high_risk");
}

TEST(AuthenticityFiles, ThinTextAndNotApplicable) {
    // Both files hold 150 characters. Over two pages that is 75 a page and passes; over ten it is
    // 15 a page, below the 20 needed.
    const AuthenticityReport two =
        analyse(write_raw_pdf(text_pages({{std::string(75, 'a')}, {std::string(75, 'b')}})));
    EXPECT_TRUE(codes(two).empty());
    std::vector<std::vector<std::string>> ten(10, {std::string(15, 'c')});
    EXPECT_EQ(codes(analyse(write_raw_pdf(text_pages(ten)))),
              std::vector<std::string>{"NO_TEXT_LAYER"});

    const AuthenticityReport upper = analyse(write_raw_pdf(statement_pdf()), "COPY.PDF");
    EXPECT_TRUE(upper.applicable);
    const AuthenticityReport csv = analyse("a,b\n", "table.csv");
    EXPECT_FALSE(csv.applicable);
    EXPECT_EQ(csv.risk_band, "not_applicable");
    EXPECT_TRUE(csv.checks_run.empty());
    EXPECT_EQ(csv.analyzer_version, "1.0");
}

}  // namespace
}  // namespace kestrova::forensics
