// The integrity certificate: the six checks and the verdict as a table of statement states,
// its own text table in seven languages, and the PDF read back by poppler and qpdf in Dutch and
// English (one page per statement, every font embedded, no images, texts literal).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "report_fixtures.h"
#include "services/forensics/authenticity.h"
#include "services/forensics/signatures/pdf_signatures.h"
#include "services/reports/certificate/certificate_texts.h"
#include "services/reports/certificate/integrity_certificate.h"
#include "support/raw_pdf.h"
#include "support/report_readers.h"
#include "support/sidecar_process.h"

namespace kestrova::reports::certificate {
namespace {

namespace fs = std::filesystem;

// The balances add up: 100.00 less 12.50 is 87.50, less 50.00 is 37.50, which is the closing
// balance. Debits are 62.50 and credits zero, and the expected details below are built on these
// figures, so changing an amount here changes them too.
Statement base() {
    Statement s =
        testing::statement("jan.pdf", "ING", "2024-01-01", "2024-01-31", "100.00", "37.50");
    testing::add(s, testing::txn("t1", "2024-01-02", "-12.50", "87.50"));
    testing::add(s, testing::txn("t2", "2024-01-03", "-50.00", "37.50"));
    return s;
}

// The four names in checks_run are what the "4 checks run" detail counts. There are no findings
// and no signature until a test adds them.
AuthenticityReport report(const char* band) {
    AuthenticityReport a;
    a.risk_band = band;
    a.checks_run = {"metadata", "fonts", "xref", "signature"};
    return a;
}

// The flag and the variance are set independently, so a test can build states where they disagree,
// such as a clean result with a variance of 0.06.
VerificationResult verification(bool clean, const char* variance) {
    VerificationResult v;
    v.is_clean = clean;
    v.total_variance = Decimal::from_string(variance);
    return v;
}

// Checks are addressed by position: 0 ledger, 1 capture, 2 signature, 3 tampering, 4 Benford, 5
// round amounts. Reordering them in checks_for breaks the tests here, and at() throws if one is
// missing.
const CertificateCheck& check(const CertificateChecks& c, size_t i) {
    return c.checks.at(i);
}

TEST(CertificateChecks, LedgerAndCaptureStates) {
    const Statement s = base();
    struct Case {
        // A pass needs both the clean flag and a variance that is small whatever its sign: -0.04
        // passes, 0.06 does not, and an unclean result with variance zero is still a review.
        // Without a verification the ledger check is "na" and never a pass.
        const char* name;
        std::optional<VerificationResult> v;
        const char* status;
        const char* detail;
    } ledger[] = {
        {"clean 0.04", verification(true, "-0.04"), "pass", "100.00 → 37.50"},
        {"clean 0.06", verification(true, "0.06"), "review", "Δ 0.06"},
        {"unclean 0", verification(false, "0"), "review", "Δ 0.00"},
        {"none", std::nullopt, "na", "—"},
    };
    for (const auto& c : ledger) {
        // checks_for takes a pointer, and null stands for a statement that was not verified.
        const auto r = checks_for(s, c.v ? &*c.v : nullptr, "en");
        EXPECT_EQ(check(r, 0).label, "Ledger reconciliation");
        EXPECT_EQ(check(r, 0).status, c.status) << c.name;
        EXPECT_EQ(check(r, 0).detail, c.detail) << c.name;
    }

    // The ledger is clean here, yet the request for manual mapping alone turns the capture check
    // to review, and its reason replaces the usual detail. With no verification the same statement
    // falls back to the per-row text.
    VerificationResult manual = verification(true, "0");
    manual.requires_manual_mapping = true;
    manual.manual_mapping_reason = "No balance column";
    EXPECT_EQ(check(checks_for(s, &manual, "en"), 1).detail, "No balance column");
    EXPECT_EQ(check(checks_for(s, &manual, "en"), 1).status, "review");
    EXPECT_EQ(check(checks_for(s, nullptr, "en"), 1).detail, "per-row balances");

    // The captured rows debit 62.50 and credit nothing; whatever totals the page prints are
    // read against them, with or without a balance column.
    struct Capture {
        const char* name;
        bool synthesised;
        // An empty optional means the page prints no such total and shows as a dash, which differs
        // from a printed "0" that shows as 0.00 and is compared.
        std::optional<const char*> debits, credits;
        const char* status;
        const char* detail;
    } capture[] = {
        {"synthesised, none printed", true, std::nullopt, std::nullopt, "info",
         "no printed totals"},
        {"synthesised, both agree", true, "62.54", "0", "pass", "62.50 / 0.00 vs 62.54 / 0.00"},
        {"synthesised, debits off", true, "62.56", "0", "review", "62.50 / 0.00 vs 62.56 / 0.00"},
        {"synthesised, only debits", true, "62.50", std::nullopt, "info",
         "62.50 / 0.00 vs 62.50 / —"},
        {"synthesised, only credits off", true, std::nullopt, "10.00", "review",
         "62.50 / 0.00 vs — / 10.00"},
        {"balance column, none printed", false, std::nullopt, std::nullopt, "pass",
         "per-row balances"},
        {"balance column, both agree", false, "62.50", "0", "pass", "62.50 / 0.00 vs 62.50 / 0.00"},
        {"balance column, debits off", false, "70.00", "0", "review",
         "62.50 / 0.00 vs 70.00 / 0.00"},
    };
    // A printed total may differ by a few cents: 62.54 against 62.50 passes, 62.56 does not. When
    // just one total is printed, agreement is "info" because the other side stays unconfirmed, but
    // a mismatch is enough for a review.
    for (const auto& c : capture) {
        // Each case starts from a fresh copy, so printed totals of one row cannot carry over into
        // the next.
        Statement t = s;
        t.balances_synthesised = c.synthesised;
        if (c.debits) t.printed_total_debits = Decimal::from_string(*c.debits);
        if (c.credits) t.printed_total_credits = Decimal::from_string(*c.credits);
        const auto r = checks_for(t, nullptr, "en");
        EXPECT_EQ(check(r, 1).status, c.status) << c.name;
        EXPECT_EQ(check(r, 1).detail, c.detail) << c.name;
    }
}

TEST(CertificateChecks, AuthenticityStatisticsAndVerdict) {
    Statement s = base();
    // With neither a verification nor an authenticity report, the checks that need them are "na".
    // Those do not count against the statement, so the verdict is still clean.
    auto none = checks_for(s, nullptr, "en");
    EXPECT_EQ(check(none, 2).status, "na");
    EXPECT_EQ(check(none, 3).status, "na");
    EXPECT_EQ(none.verdict, "clean");

    s.authenticity = report("verified");
    SignatureInfo sig;
    sig.present = true;
    sig.status = "valid";
    sig.detail = "Signed by ING Bank N.V. — chain to a trusted root";
    s.authenticity->signature = sig;
    const VerificationResult ok = verification(true, "0");
    auto verified = checks_for(s, &ok, "en");
    EXPECT_EQ(check(verified, 2).status, "pass");
    EXPECT_EQ(check(verified, 2).detail, sig.detail);
    EXPECT_EQ(check(verified, 3).detail, "4 checks run");
    EXPECT_EQ(verified.verdict, "verified");

    // A warning finding leaves the tampering check passed but is named; a critical one makes
    // it a review, and any review turns the verdict whatever the signature says. Every
    // indicator is listed, however many.
    s.authenticity->findings.push_back({"FONT_MIX", "Mixed fonts", "warning", "", {}});
    // A warning is appended after the count of checks run, as a number of findings and their
    // titles, while the status stays a pass.
    EXPECT_EQ(check(checks_for(s, &ok, "en"), 3).status, "pass");
    EXPECT_EQ(check(checks_for(s, &ok, "en"), 3).detail, "4 checks run; 1: Mixed fonts");
    s.authenticity->findings.push_back({"INCREMENTAL_EDIT", "Edited", "critical", "", {}});
    s.authenticity->findings.push_back({"TEXT_OVERLAY", "Overlay", "critical", "", {}});
    // Of the four codes this is the one whose title the Dutch detail below expects translated; the
    // other three keep the titles given here.
    s.authenticity->findings.push_back({"METADATA_TOOL_MISMATCH", "Two tools", "warning", "", {}});
    auto edited = checks_for(s, &ok, "en");
    EXPECT_EQ(check(edited, 3).status, "review");
    // Once a critical finding is present the "checks run" part drops out, and the detail is the
    // number of findings followed by their titles in the order they were added.
    EXPECT_EQ(check(edited, 3).detail, "4: Mixed fonts; Edited; Overlay; Two tools");
    // Titles in the report's language, by code; a code without a translation keeps its title.
    EXPECT_EQ(check(checks_for(s, &ok, "nl"), 3).detail,
              "4: Mixed fonts; Edited; Overlay; Metagegevens van het document noemen twee "
              "verschillende programma's");
    EXPECT_EQ(edited.verdict, "review");

    Statement untrusted = base();
    untrusted.authenticity = report("suspicious");
    SignatureInfo u;
    u.present = true;
    u.status = "valid_untrusted";
    untrusted.authenticity->signature = u;
    // The signature is present but its chain is not trusted, which makes a review. Its detail was
    // left empty, so the status word itself is shown instead.
    EXPECT_EQ(check(checks_for(untrusted, nullptr, "en"), 2).status, "review");
    EXPECT_EQ(check(checks_for(untrusted, nullptr, "en"), 2).detail, "valid_untrusted");
    untrusted.authenticity->signature.reset();
    EXPECT_EQ(check(checks_for(untrusted, nullptr, "en"), 2).detail, "unsigned");
    // A file to which the analysis does not apply gives "na", which takes precedence over the
    // suspicious band still set on the report.
    untrusted.authenticity->applicable = false;
    EXPECT_EQ(check(checks_for(untrusted, nullptr, "en"), 2).status, "na");

    // Few amounts: no Benford verdict. Round: 50.00, 150.00 and 50.00 of four at least 50.
    Statement round = base();
    testing::add(round, testing::txn("t3", "2024-01-04", "150.00", "187.50"));
    testing::add(round, testing::txn("t4", "2024-01-05", "-50.00", "137.50"));
    testing::add(round, testing::txn("t5", "2024-01-06", "-75.10", "62.40"));
    auto stats = checks_for(round, nullptr, "en");
    // All five amounts count towards n, which is below the 100 the Benford check asks for. The
    // round share leaves out 12.50 as below 50, and 75.10 is counted but is not round, so it is 3
    // of 4, or 75.0%.
    EXPECT_EQ(check(stats, 4).status, "na");
    EXPECT_EQ(check(stats, 4).detail, "n=5 (<100)");
    EXPECT_EQ(check(stats, 5).status, "info");
    EXPECT_EQ(check(stats, 5).detail, "75.0% ≥50 (n=4)");
}

TEST(CertificateTexts, SevenLanguagesWithConsistentStatusWords) {
    const auto texts = certificate_texts();
    // Adding or removing a text means changing this count as well, so that the table cannot grow
    // or shrink unnoticed.
    EXPECT_EQ(texts.size(), 26u);
    std::set<std::string_view> keys;
    for (const auto& e : texts) {
        // insert reports false for a key already in the set, which catches a key listed twice in
        // the table.
        EXPECT_TRUE(keys.insert(e.key).second) << e.key;
        for (size_t l = 0; l < 7; ++l)
            EXPECT_FALSE(e.texts[l].empty()) << e.key << " " << l;
    }
    // The disclaimer quotes the status words, so changing the word for pass or review in one
    // language without changing that language's disclaimer fails here.
    for (auto lang : i18n::kLanguages) {
        const std::string disclaimer = certificate_text("disclaimer", lang);
        EXPECT_NE(disclaimer.find(certificate_text("st_review", lang)), std::string::npos) << lang;
        EXPECT_NE(disclaimer.find(certificate_text("st_pass", lang)), std::string::npos) << lang;
    }
    EXPECT_EQ(certificate_text("title", "nl"), "Integriteitscertificaat Afschrift");
    EXPECT_EQ(certificate_text("v_review", "pt"), "CONCLUSÕES REQUEREM REVISÃO");
    EXPECT_EQ(certificate_text("st_na", "it"), "N/D");
    // An unknown key comes back as itself, without an exception.
    EXPECT_EQ(certificate_text("no_such", "de"), "no_such");
}

class CertificateFile : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = testing::make_temp_dir("kestrova-cert-"); }
    void TearDown() override {
        // The error code overload keeps a failed clean-up from throwing out of TearDown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Clean; with a discrepancy; signed and verified (with an "&" and "<" in its name).
    static std::vector<Statement> three() {
        // The first two statements hold the same figures; what sets them apart is the verification
        // at the same index in verifications(). The third gets the "verified" band without a
        // SignatureInfo, and its page is still expected to carry the verified verdict.
        Statement clean = base();
        Statement off = base();
        off.file_name = "feb.pdf";
        Statement signed_ = base();
        signed_.file_name = "A&B <x>.pdf";
        signed_.authenticity = report("verified");
        return {clean, off, signed_};
    }
    // Matched to three() by position, so the order and length of both lists must stay in step.
    static std::vector<std::optional<VerificationResult>> verifications() {
        return {verification(true, "0"), verification(false, "0.06"), verification(true, "0")};
    }
    testing::TempHome home_;  // default branding, whatever the machine's settings say
    std::string dir_;
};

TEST_F(CertificateFile, DutchAndEnglishEditionsReadBack) {
    const std::string nl = dir_ + "/cert-nl.pdf";
    // The language code is read without regard to case or region, so "NL-be" gives the Dutch
    // edition. The call returns the path it wrote.
    EXPECT_EQ(build_integrity_certificates(three(), verifications(), nl, "NL-be"), nl);
    const auto info = testing::pdf_info(nl);
    EXPECT_EQ(info.at("Pages"), "3");
    EXPECT_EQ(info.at("Title"), "Integriteitscertificaat Afschrift");
    EXPECT_EQ(info.at("Author"), "Kestrova");
    std::string qpdf;
    EXPECT_TRUE(testing::qpdf_check(nl, &qpdf)) << qpdf;
    for (const auto& f : testing::pdf_fonts(nl))
        EXPECT_TRUE(f.embedded) << f.name;
    // pdfimages -list prints a row with the type "image" for each picture in the file, so finding
    // no such word means the pages carry none.
    EXPECT_EQ(testing::run_command({"pdfimages", "-list", nl}).output.find(" image "),
              std::string::npos);

    const std::string p1 = testing::pdf_text(nl, 1);
    EXPECT_NE(p1.find("SCHOON — geen integriteitsproblemen gevonden"), std::string::npos) << p1;
    EXPECT_NE(p1.find("IN ORDE"), std::string::npos);
    // The English checks give "100.00 → 37.50" for this statement; the Dutch page must write the
    // same amounts with a decimal comma.
    EXPECT_NE(p1.find("100,00 → 37,50"), std::string::npos);
    EXPECT_NE(p1.find("Aangemaakt: "), std::string::npos);
    EXPECT_NE(p1.find(" · Kestrova"), std::string::npos);
    const std::string p2 = testing::pdf_text(nl, 2);
    EXPECT_NE(p2.find("BEVINDINGEN VEREISEN CONTROLE"), std::string::npos) << p2;
    EXPECT_NE(p2.find("Δ 0,06"), std::string::npos);
    EXPECT_NE(p2.find("CONTROLEREN"), std::string::npos);
    const std::string p3 = testing::pdf_text(nl, 3);
    EXPECT_NE(p3.find("GEVERIFIEERD — cryptografisch bewezen echt"), std::string::npos) << p3;
    // The name holds characters that are special in markup, so it must be escaped on the way in
    // and come out exactly as written.
    EXPECT_NE(p3.find("A&B <x>.pdf"), std::string::npos);

    const std::string en = dir_ + "/cert-en.pdf";
    // The list of verifications may be empty, in which case each statement counts as not verified.
    // An unknown language falls back to English.
    build_integrity_certificates(three(), {}, en, "xx");
    const std::string e1 = testing::pdf_text(en, 1);
    EXPECT_NE(e1.find("Statement Integrity Certificate"), std::string::npos);
    EXPECT_NE(e1.find("CLEAN — no integrity issues detected"), std::string::npos) << e1;
    EXPECT_NE(e1.find("Ledger reconciliation"), std::string::npos);
    EXPECT_NE(e1.find("N/A"), std::string::npos);  // no verification: not a fabricated pass
    EXPECT_NE(testing::pdf_text(en, 3).find("VERIFIED — cryptographically proven genuine"),
              std::string::npos);
}

// A statement doctored in an editor and saved a day later: the analysis of the file finds an
// editor (a warning) and the late modification (critical). The page prints its debit total
// only, as statements without credits in the period do.
TEST_F(CertificateFile, DoctoredStatementNamesEveryIndicatorAndItsPrintedTotal) {
    testing::RawPdf pdf = testing::text_pages(
        {{"ING Bank N.V.", "Statement January 2024", "Opening balance 100,00",
          "02-01-2024 Grocer -12,50", "03-01-2024 Rent -50,00", "Total debits 62,50",
          "Closing balance 37,50", std::string(60, '.')}});
    // The producer is what the editor finding rests on. The modification on 2 February at 09:30
    // comes 27.5 hours after the creation on 1 February at 06:00, which gives the second finding.
    pdf.info = {{"Producer", "Nitro PDF Pro 13"},
                {"CreationDate", "D:20240201060000Z"},
                {"ModDate", "D:20240202093000Z"}};
    const std::string file = dir_ + "/jan.pdf";
    std::ofstream(file, std::ios::binary) << testing::write_raw_pdf(pdf);

    // The transactions come from base() and not from the PDF; the file supplies just the
    // authenticity result. Without the printed debit total set here, the capture detail would read
    // "no printed totals".
    Statement s = base();
    s.balances_synthesised = true;
    s.printed_total_debits = Decimal::from_string("62.50");
    s.authenticity = forensics::analyze_authenticity(file, std::nullopt, forensics::TrustStore{});
    ASSERT_EQ(s.authenticity->findings.size(), 2u);

    const std::string out = dir_ + "/cert.pdf";
    // The ledger verification is clean, so the review verdict on the page can come from the
    // findings alone.
    build_integrity_certificates({s}, {verification(true, "0")}, out, "en");
    // The detail cells wrap: read the page as one line of words.
    std::string page = testing::pdf_text(out, 1);
    page = std::regex_replace(page, std::regex("\\s+"), " ");
    EXPECT_NE(page.find("FINDINGS REQUIRE REVIEW"), std::string::npos) << page;
    EXPECT_NE(page.find("2: Passed through a PDF / office editor; Modified after it was created"),
              std::string::npos)
        << page;
    // The fragment would show up if an internal finding code were printed where its title belongs.
    EXPECT_EQ(page.find("_SOFTWARE"), std::string::npos) << page;
    // The captured credits are zero and shown as 0.00, while the total the page does not print is
    // a dash.
    EXPECT_NE(page.find("62.50 / 0.00 vs 62.50 / —"), std::string::npos) << page;
    EXPECT_EQ(page.find("no printed totals"), std::string::npos) << page;
}

TEST_F(CertificateFile, FailuresLeaveNoFileAndCreateNoFolder) {
    EXPECT_THROW(build_integrity_certificates({}, {}, dir_ + "/e.pdf"), std::runtime_error);
    // The exception's text is checked inside the catch block, which would be skipped silently if
    // nothing were thrown; the EXPECT_THROW before it covers that case.
    try {
        build_integrity_certificates({}, {}, dir_ + "/e.pdf");
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No statements supplied for integrity certificate.");
    }
    // A missing target folder is an error for the caller to handle; the builder must not create it
    // on the way to failing.
    EXPECT_THROW(build_integrity_certificates(three(), {}, dir_ + "/absent/c.pdf"),
                 std::runtime_error);
    EXPECT_FALSE(fs::exists(dir_ + "/absent"));
    EXPECT_FALSE(fs::exists(dir_ + "/e.pdf"));
}

}  // namespace
}  // namespace kestrova::reports::certificate
