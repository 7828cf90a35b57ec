// The authenticity gate: the text-layer finding, scoring, and the report's shape on real files.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/text.h"
#include "drawn_statement.h"
#include "pdf_fixtures.h"
#include "services/forensics/authenticity.h"
#include "services/forensics/signatures/pdf_signatures.h"
#include "services/pdf/pdf_cache.h"
#include "services/pdf/pdf_document.h"
#include "services/pdf/pdf_types.h"

namespace kestrova::forensics {
namespace {

using kestrova::testing::fixture;

// No statement here is signed: no root is trusted.
const TrustStore kNoRoots{};

TEST(TextLayerCheck, FindsThinTextPerPageAndInTotal) {
    struct Case {
        int pages;
        int64_t chars;
        bool finding;
    };
    const Case cases[] = {
        {2, 150, false},                   // 75 a page
        {10, 150, true},                   // 15 a page
        {1, 99, true},                     // under 100 in all
        {1, 100, false}, {5, 100, false},  // exactly 20 a page
        {0, 0, false},                     // nothing could be read: no verdict
    };
    for (const Case& c : cases) {
        const auto f = check_text_layer(DocumentFacts{c.pages, c.chars});
        ASSERT_EQ(f.has_value(), c.finding) << c.pages << " pages, " << c.chars << " chars";
        if (!f) continue;
        EXPECT_EQ(f->code, "NO_TEXT_LAYER");
        EXPECT_EQ(f->severity, "critical");
        EXPECT_EQ(f->title, "No digital text layer (image-only document)");
        EXPECT_EQ(to_json(f->evidence), (Json{{"page_count", c.pages}, {"text_chars", c.chars}}));
    }
}

// The gate reads the plain text only when the characters alone do not clear the layer; its
// finding and evidence are those of the plain text's own count on every generated statement,
// on a page whose blanks carry it over the threshold and on one that stays under it.
TEST(TextLayerCheck, CharactersStandInForThePlainTextOnlyWhereTheyClearTheLayer) {
    kestrova::testing::ScratchDir dir;
    auto spaced = [](int lines, int letters) {
        kestrova::testing::DrawnStatement drawn;
        for (int l = 0; l < lines; ++l) {
            std::string line;
            for (int k = 0; k < letters; ++k)
                line += std::string(k ? " " : "") + static_cast<char>('a' + k % 26);
            drawn.line(line);
        }
        return drawn;
    };
    // 60 letters and 57 blanks: the letters alone are under 100, the plain text is not.
    std::vector<std::filesystem::path> files = {spaced(3, 20).write(dir, "carried"),
                                                spaced(3, 15).write(dir, "under")};
    for (const auto& entry : std::filesystem::directory_iterator(kestrova::testing::fixture_dir()))
        if (entry.path().extension() == ".pdf") files.push_back(entry.path());
    size_t read = 0, flagged = 0;
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        std::optional<pdf::Document> doc;
        try {
            doc.emplace(pdf::Document::open(file));
        } catch (const pdf::PdfError&) {
            continue;  // the damaged fixtures give no verdict either way
        }
        if (doc->needs_password()) continue;
        int64_t plain = 0;
        for (int i = 0; i < doc->page_count(); ++i)
            plain += static_cast<int64_t>(
                text::code_point_count(text::strip(doc->page(i).plain_text())));
        const auto expected = check_text_layer(DocumentFacts{doc->page_count(), plain});
        pdf::CachedDocument cached(std::move(*doc), file);
        const auto got = check_text_layer(inspect_document(cached));
        ASSERT_EQ(got.has_value(), expected.has_value());
        if (got) {
            EXPECT_EQ(to_json(got->evidence), to_json(expected->evidence));
        }
        ++read;
        flagged += got.has_value();
    }
    EXPECT_GT(read, 10u);
    EXPECT_GE(flagged, 2u);  // the page under the threshold and the image-only scans
}

TEST(ScoreAndBand, SumsWeightsCappedAtOneHundred) {
    auto finding = [](const char* severity) {
        AuthenticityFinding f;
        f.severity = severity;
        return f;
    };
    EXPECT_EQ(score_and_band({}), (std::pair<int, std::string>{0, "clean"}));
    EXPECT_EQ(score_and_band({finding("info")}), (std::pair<int, std::string>{5, "clean"}));
    EXPECT_EQ(score_and_band({finding("warning")}), (std::pair<int, std::string>{25, "review"}));
    EXPECT_EQ(score_and_band({finding("critical"), finding("critical")}),
              (std::pair<int, std::string>{100, "high_risk"}));
}

TEST(AnalyzeAuthenticity, ImageOnlyStatementHasNoTextLayer) {
    const AuthenticityReport r =
        analyze_authenticity(fixture("image_only_nl"), std::nullopt, kNoRoots);
    EXPECT_TRUE(r.applicable);
    EXPECT_EQ(r.analyzer_version, "1.5");
    ASSERT_EQ(r.findings.size(), 1u);
    EXPECT_EQ(r.findings[0].code, "NO_TEXT_LAYER");
    EXPECT_EQ(r.findings[0].evidence.find("page_count")->get<int>(), 2);
    EXPECT_EQ(r.risk_band, "high_risk");
    EXPECT_EQ(r.risk_score, 60);
    EXPECT_TRUE(has_finding(r, "NO_TEXT_LAYER"));
    EXPECT_NE(r.findings[0].detail.find("little or no selectable text \u2014 it is"),
              std::string::npos);
}

TEST(AnalyzeAuthenticity, DigitalStatementsPass) {
    for (const char* name : {"two_lane_nl", "running_balance_en", "ruled_nl"}) {
        const AuthenticityReport r = analyze_authenticity(fixture(name), std::nullopt, kNoRoots);
        EXPECT_TRUE(r.applicable) << name;
        EXPECT_EQ(r.risk_band, "clean") << name;
        EXPECT_TRUE(r.findings.empty()) << name;
        EXPECT_EQ(r.checks_run.size(), 9u) << name;
    }
}

TEST(AnalyzeAuthenticity, EncryptedStatementIsReadWithItsPassword) {
    const AuthenticityReport r = analyze_authenticity(fixture("enc_aes"), "s3cret", kNoRoots);
    EXPECT_TRUE(r.applicable);
    EXPECT_FALSE(has_finding(r, "NO_TEXT_LAYER"));
    // Without the password nothing can be read, so there is no verdict on the text either.
    EXPECT_FALSE(has_finding(analyze_authenticity(fixture("enc_aes"), std::nullopt, kNoRoots),
                             "NO_TEXT_LAYER"));
}

TEST(AnalyzeAuthenticity, NotApplicableReports) {
    kestrova::testing::ScratchDir dir;
    const auto csv = dir.write("x.csv", "a,b\n");
    const auto upper =
        dir.write("COPY.PDF", kestrova::testing::read_file(fixture("image_only_nl")));
    for (const auto& path : {csv, dir.path() / "missing.pdf"}) {
        const AuthenticityReport r = analyze_authenticity(path, std::nullopt, kNoRoots);
        EXPECT_FALSE(r.applicable) << path;
        EXPECT_EQ(r.risk_band, "not_applicable");
        EXPECT_TRUE(r.checks_run.empty());
        EXPECT_EQ(r.analyzer_version, "1.0");
        EXPECT_FALSE(r.signature.has_value());
    }
    // The extension is compared without regard to case.
    EXPECT_TRUE(has_finding(analyze_authenticity(upper, std::nullopt, kNoRoots), "NO_TEXT_LAYER"));
    // A corrupt PDF is read as far as possible: no pages, no text verdict, still a report.
    const AuthenticityReport corrupt =
        analyze_authenticity(fixture("corrupt"), std::nullopt, kNoRoots);
    EXPECT_TRUE(corrupt.applicable);
    EXPECT_TRUE(corrupt.findings.empty());
}

}  // namespace
}  // namespace kestrova::forensics
