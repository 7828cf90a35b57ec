// The page word layout: the shared frame of manual mapping and column detection.
#include "services/ingestion/column_engine/page_layout.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#include "pdf_fixtures.h"
#include "services/pdf/pdf_types.h"

namespace {

using kestrova::PdfPageLayout;
using kestrova::PdfWord;
using kestrova::ingestion::extract_pdf_layout;
using kestrova::ingestion::round_places;
using kestrova::testing::fixture;
using kestrova::testing::truth;

const PdfWord& word(const PdfPageLayout& page, const std::string& text) {
    for (const auto& w : page.words)
        if (w.text == text) return w;
    throw std::runtime_error("no word " + text);
}

std::string unbase64(const std::string& b64) {
    std::string out(b64.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(b64.data()),
                                  static_cast<int>(b64.size()));
    if (n < 0) return {};
    size_t len = static_cast<size_t>(n);
    if (!b64.empty() && b64.back() == '=') --len;
    if (b64.size() > 1 && b64[b64.size() - 2] == '=') --len;
    out.resize(len);
    return out;
}

std::pair<int, int> jpeg_size(const std::string& b) {
    for (size_t i = 2; i + 9 < b.size();) {
        if (static_cast<unsigned char>(b[i]) != 0xFF) return {0, 0};
        const auto marker = static_cast<unsigned char>(b[i + 1]);
        const size_t len =
            (static_cast<unsigned char>(b[i + 2]) << 8) | static_cast<unsigned char>(b[i + 3]);
        if (marker == 0xC0) {
            return {
                (static_cast<unsigned char>(b[i + 7]) << 8) | static_cast<unsigned char>(b[i + 8]),
                (static_cast<unsigned char>(b[i + 5]) << 8) | static_cast<unsigned char>(b[i + 6])};
        }
        i += 2 + len;
    }
    return {0, 0};
}

TEST(PageLayout, WordFrameOnAnA4Page) {
    const auto pages = extract_pdf_layout(fixture("geom_a4"));
    ASSERT_EQ(pages.size(), 1u);
    const PdfPageLayout& p = pages[0];
    EXPECT_EQ(p.page_number, 1);
    EXPECT_EQ(p.width, 595);
    EXPECT_EQ(p.height, 842);
    EXPECT_EQ(p.version, "BASELINE_V16.3_HARMONIZED");

    // Widened by 1.5 pt: 48.5 / 595.
    const PdfWord& w = word(p, "Beginsaldo");
    EXPECT_DOUBLE_EQ(w.x0, 0.08151);
    // A fixed 12-pt box around the word's own middle, where the page's picture shows it.
    const auto t = truth("geom_a4")["words"][0];
    const double middle = (t["top"].get<double>() + t["bottom"].get<double>()) / 2;
    EXPECT_NEAR(w.top, (middle - 6) / 842, 2e-5);
    EXPECT_NEAR(w.bottom, (middle + 6) / 842, 2e-5);
    EXPECT_NEAR(w.x1, (t["x1"].get<double>() + 1.5) / 595, 2e-5);
    for (const auto& x : p.words) {
        EXPECT_NEAR((x.bottom - x.top) * 842, 12, 0.02) << x.text;
        EXPECT_EQ(x.block_no, 0);
    }
    // 1.5 pt apart is one word, 2.5 pt apart two.
    std::vector<std::string> texts;
    for (const auto& x : p.words)
        texts.push_back(x.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"Beginsaldo", "ABCD", "EF", "GH", "Onderrand"}));
    // Not clamped: the word running off the page ends below 1.
    EXPECT_GT(word(p, "Onderrand").bottom, 1.0);

    ASSERT_TRUE(p.image_data.has_value());
    const std::string jpeg = unbase64(*p.image_data);
    EXPECT_EQ(jpeg.substr(0, 3), "\xFF\xD8\xFF");
    EXPECT_EQ(jpeg_size(jpeg), (std::pair<int, int>{1190, 1684}));
}

TEST(PageLayout, BoxesSitOnTheWordsOnEveryPageHeight) {
    // The same word at the same distance from the top edge on three page heights: its box is
    // centred on the word as drawn (the generator's own glyph box), on each of them the same
    // distance from the top, with no shift that grows with the page's height.
    const struct {
        const char* name;
        double height;
    } cases[] = {{"geom_421", 421}, {"geom_a4", 842}, {"geom_letter", 792}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto page = extract_pdf_layout(fixture(c.name), false)[0];
        EXPECT_EQ(page.height, c.height);
        const auto t = truth(c.name)["words"][0];
        const PdfWord& w = word(page, "Beginsaldo");
        const double middle = (t["top"].get<double>() + t["bottom"].get<double>()) / 2;
        EXPECT_NEAR((w.top + w.bottom) / 2 * c.height, middle, 0.01);
        EXPECT_FALSE(page.image_data.has_value());
    }
    EXPECT_EQ(extract_pdf_layout(fixture("geom_letter"), false)[0].width, 612);
}

TEST(PageLayout, ShiftedAndRotatedPagesUseTheDisplayedFrame) {
    const struct {
        const char* plain;
        const char* variant;
    } cases[] = {{"geom_a4", "geom_origin"}, {"geom_landscape", "geom_rotated"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant);
        const auto a = extract_pdf_layout(fixture(c.plain), false)[0];
        const auto b = extract_pdf_layout(fixture(c.variant), false)[0];
        EXPECT_EQ(a.width, b.width);
        EXPECT_EQ(a.height, b.height);
        ASSERT_EQ(a.words.size(), b.words.size());
        for (size_t i = 0; i < a.words.size(); ++i) {
            EXPECT_EQ(a.words[i].text, b.words[i].text);
            EXPECT_NEAR(a.words[i].x0, b.words[i].x0, 1e-5);
            EXPECT_NEAR(a.words[i].top, b.words[i].top, 1e-5);
        }
    }
    const auto rotated = extract_pdf_layout(fixture("geom_rotated"))[0];
    EXPECT_EQ(rotated.width, 842);
    EXPECT_EQ(jpeg_size(unbase64(*rotated.image_data)), (std::pair<int, int>{1684, 1190}));
}

TEST(PageLayout, StatementPagesAndPasswords) {
    const auto pages = extract_pdf_layout(fixture("two_lane_nl"), false);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[1].page_number, 2);
    EXPECT_DOUBLE_EQ(pages[0].width, 595.3);
    EXPECT_DOUBLE_EQ(pages[0].height, 841.9);
    EXPECT_EQ(pages[0].words.front().text, "Rabobank");

    try {
        extract_pdf_layout(fixture("enc_aes"), false);
        ADD_FAILURE() << "read without the password";
    } catch (const kestrova::pdf::PdfError& e) {
        EXPECT_EQ(e.code(), kestrova::pdf::ErrorCode::kNeedsPassword);
    }
    const auto unlocked = extract_pdf_layout(fixture("enc_aes"), false, "s3cret");
    ASSERT_EQ(unlocked.size(), 2u);
    EXPECT_EQ(unlocked[0].words.size(), pages[0].words.size());
}

TEST(PageLayout, RoundingIsHalfEvenOnTheBinaryValue) {
    const struct {
        double value;
        int places;
        double expected;
    } cases[] = {
        {48.5 / 595, 5, 0.08151}, {2.675, 2, 2.67},  // 2.675 is stored just below
        {0.125, 2, 0.12},         {0.375, 2, 0.38},     {595.28, 1, 595.3},
        {841.89, 1, 841.9},       {-0.000004, 5, -0.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(round_places(c.value, c.places), c.expected) << c.value;
}

// printf's digits read back: what the rounding must equal bit for bit, sign of zero included.
double printed(double value, int places) {
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", places, value);
    return std::strtod(buf, nullptr);
}

TEST(PageLayout, RoundingEqualsPrintfOnTiesTheirNeighboursAndSpreadValues) {
    std::vector<double> values = {0.0,
                                  -0.0,
                                  0.5,
                                  1.5,
                                  2.5,
                                  -2.5,
                                  1e-300,
                                  -1e-300,
                                  4.9e-324,
                                  1e15,
                                  4.5e15,
                                  9.1e15,
                                  1e22,
                                  1e300,
                                  std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN()};
    std::mt19937_64 random(20240101);
    // Halves of every last place are the ties; their neighbours one ulp away are not.
    for (int places = 0; places <= 6; ++places) {
        for (int i = 0; i < 2000; ++i) {
            const double tie =
                (static_cast<double>(random() % 2000000) + 0.5) / std::pow(10.0, places);
            values.push_back(tie);
            values.push_back(std::nextafter(tie, 0.0));
            values.push_back(std::nextafter(tie, 1e9));
        }
    }
    // Dyadic values are the exact ties when printed to few places (0.125 to 2, 0.0625 to 3).
    for (int bits = 1; bits <= 16; ++bits)
        for (int i = 0; i < 500; ++i)
            values.push_back(std::ldexp(static_cast<double>(random() % 100000), -bits));
    // Page fractions and coordinates as the layout makes them, and values across magnitudes.
    std::uniform_real_distribution<double> unit(-1.5, 1.5);
    std::uniform_int_distribution<int> exponent(-30, 30);
    for (int i = 0; i < 100000; ++i)
        values.push_back(unit(random) * std::pow(10.0, exponent(random) / 3));
    for (const double v : values) {
        for (int places = 0; places <= 8; ++places) {
            const double want = printed(v, places), got = round_places(v, places);
            if (std::isnan(want)) {
                EXPECT_TRUE(std::isnan(got)) << v;
                continue;
            }
            ASSERT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(want))
                << std::hexfloat << v << " to " << places << " places: " << got << " vs " << want;
        }
    }
}

}  // namespace
