/*
 * Pins the decimal arithmetic by its printed text: operands are parsed from strings, and most
 * results are compared through to_string, because equality goes by value and would hide a changed
 * exponent or a lost sign on zero. The tests share no state, and most walk a table of independent
 * cases. Refusals come in two kinds: arithmetic and from_double throw DecimalError, while parse
 * and to_cents return an empty optional.
 */
#include "core/decimal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using kestrova::Decimal;
using kestrova::Rounding;

namespace {

// Keeps the case tables short. Text that must be refused goes through Decimal::parse instead,
// where the empty result can be checked.
Decimal d(const char* s) {
    return Decimal::from_string(s);
}

// Expected texts were produced by a reference decimal implementation of the same model.
TEST(DecimalTest, ParseAndTextForm) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Trailing zeros and the sign of zero survive, while blanks around the number, a plus sign and
    // leading zeros go. Small values stay plain down to 0.000001; one place further the text turns
    // to 1E-7. A positive exponent is kept, so 1E+2 and 100 print differently though they are
    // equal.
    const std::vector<Case> cases = {
        {"-12.50", "-12.50"},
        {"1234.5", "1234.5"},
        {"0", "0"},
        {"-0", "-0"},
        {"-0.00", "-0.00"},
        {"1E+2", "1E+2"},
        {"1e2", "1E+2"},
        {"100", "100"},
        {"0.000001", "0.000001"},
        {"0.0000001", "1E-7"},
        {"1.5E-7", "1.5E-7"},
        {"  3 ", "3"},
        {".5", "0.5"},
        {"1.", "1"},
        {"+7", "7"},
        {"007.10", "7.10"},
        {"123456789012345678901234567890.12", "123456789012345678901234567890.12"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(d(c.in).to_string(), c.out) << c.in;
}

TEST(DecimalTest, RefusesWhatIsNotANumber) {
    // Blanks are accepted around a number but not inside it, so "1 2" fails where "  3 " reads as
    // 3. A comma is no decimal point here, and the words for not-a-number and infinity are refused
    // too.
    for (const char* bad :
         {"", " ", "abc", "1,5", "NaN", "Infinity", "-inf", "1e", "1.2.3", "--1", "1 2", "e5", "."})
        EXPECT_FALSE(Decimal::parse(bad).has_value()) << bad;
    EXPECT_THROW(Decimal::from_double(0.0 / 0.0), kestrova::DecimalError);
}

TEST(DecimalTest, FromDoubleUsesShortestText) {
    // The double nearest to 0.1 is slightly more than 0.1; the shortest text that reads back as
    // the same double is "0.1", so the binary tail never enters the decimal.
    EXPECT_EQ(Decimal::from_double(-12.5).to_string(), "-12.5");
    EXPECT_EQ(Decimal::from_double(0.1).to_string(), "0.1");
    EXPECT_EQ(Decimal::from_double(1234.56).to_string(), "1234.56");
    EXPECT_EQ(Decimal::from_double(100.0).to_string(), "100");
}

TEST(DecimalTest, AdditionKeepsTheFinerExponent) {
    struct Case {
        const char *a, *b, *sum, *diff;
    };
    // 1E+2 plus 0 gives 100, since the result takes the exponent of the zero. A zero sum is
    // negative only if both parts are: -0 + -0 is -0, but -0 + 0 is 0. Subtraction turns the
    // second sign first, so -0 - 0 is -0.
    const std::vector<Case> cases = {
        {"1.5", "2.25", "3.75", "-0.75"}, {"-12.50", "100", "87.50", "-112.50"},
        {"0.1", "-0.1", "0.0", "0.2"},    {"-0", "-0", "-0", "0"},
        {"-0", "0", "0", "-0"},           {"1E+2", "0.01", "100.01", "99.99"},
        {"1E+2", "0", "100", "100"},      {"999.99", "0.01", "1000.00", "999.98"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ((d(c.a) + d(c.b)).to_string(), c.sum) << c.a << " + " << c.b;
        EXPECT_EQ((d(c.a) - d(c.b)).to_string(), c.diff) << c.a << " - " << c.b;
    }
}

TEST(DecimalTest, Multiplication) {
    // The places of the factors add up: one and two give the three of 3.375. The sign is worked
    // out even for a zero product.
    EXPECT_EQ((d("1.5") * d("2.25")).to_string(), "3.375");
    EXPECT_EQ((d("-12.50") * d("3")).to_string(), "-37.50");
    EXPECT_EQ((d("-1") * d("0")).to_string(), "-0");
    EXPECT_EQ((d("0.1") * d("0.1")).to_string(), "0.01");
}

TEST(DecimalTest, DivisionWithTwentyEightDigits) {
    struct Case {
        const char *a, *b, *q;
    };
    // A quotient that does not end is rounded to 28 significant digits, hence the final 7 of 2/3.
    // One that ends carries no padding: 10/4 is 2.5, and 100/5 is 20 rather than 2E+1.
    const std::vector<Case> cases = {
        {"1", "3", "0.3333333333333333333333333333"},
        {"2", "3", "0.6666666666666666666666666667"},
        {"10", "4", "2.5"},
        {"100", "5", "20"},
        {"-7", "2", "-3.5"},
        {"1.00", "4", "0.25"},
        {"0", "5", "0"},
        {"0.00", "1", "0.00"},
        {"12345.67", "100", "123.4567"},
    };
    for (const auto& c : cases)
        EXPECT_EQ((d(c.a) / d(c.b)).to_string(), c.q) << c.a << "/" << c.b;
    EXPECT_THROW(d("1") / d("0"), kestrova::DecimalError);
}

TEST(DecimalTest, DivideToPlaces) {
    EXPECT_EQ(d("10").divide(d("3"), 2).to_string(), "3.33");
    EXPECT_EQ(d("-10").divide(d("3"), 2).to_string(), "-3.33");
    // Without a mode the tie goes to the even digit.
    EXPECT_EQ(d("1").divide(d("8"), 2).to_string(), "0.12");  // 0.125, half to even
    EXPECT_EQ(d("1").divide(d("8"), 2, Rounding::HalfUp).to_string(), "0.13");
    EXPECT_EQ(d("150.00").divide(d("12"), 2).to_string(), "12.50");
}

TEST(DecimalTest, QuantizeRoundsAtTheHalf) {
    struct Case {
        const char* in;
        Rounding mode;
        const char* out;
    };
    // quantize takes an exponent, so -2 means two places, where divide and to_fixed take the count
    // 2. At a tie 2.345 goes to the even 4 and 2.355 to the even 6; 2.3451 is past the tie and
    // goes up. HalfUp moves ties away from zero, and Floor takes -2.341 down to -2.35. A value
    // rounded to nothing keeps its sign, as -0.00.
    const std::vector<Case> cases = {
        {"2.345", Rounding::HalfEven, "2.34"},   {"2.355", Rounding::HalfEven, "2.36"},
        {"2.345", Rounding::HalfUp, "2.35"},     {"-2.345", Rounding::HalfUp, "-2.35"},
        {"-2.345", Rounding::HalfEven, "-2.34"}, {"2.5", Rounding::HalfEven, "2.50"},
        {"1", Rounding::HalfEven, "1.00"},       {"0.004", Rounding::HalfUp, "0.00"},
        {"-0.004", Rounding::HalfUp, "-0.00"},   {"2.3451", Rounding::HalfEven, "2.35"},
        {"2.349", Rounding::Down, "2.34"},       {"-2.341", Rounding::Floor, "-2.35"},
        {"2.341", Rounding::Ceiling, "2.35"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(d(c.in).quantize(-2, c.mode).to_string(), c.out) << c.in;
    EXPECT_EQ(d("2.5").quantize(0).to_string(), "2");
    EXPECT_EQ(d("3.5").quantize(0).to_string(), "4");
    EXPECT_EQ(d("2.5").quantize(0, Rounding::HalfUp).to_string(), "3");
    EXPECT_EQ(d("1234.5").to_fixed(2), "1234.50");
    EXPECT_EQ(d("1E+2").to_fixed(2), "100.00");
    EXPECT_EQ(d("-0.005").to_fixed(2, Rounding::HalfUp), "-0.01");
}

TEST(DecimalTest, ComparesByValue) {
    EXPECT_EQ(d("1.0"), d("1.00"));
    EXPECT_EQ(d("-0"), d("0"));
    // identical also compares the exponent, which == ignores.
    EXPECT_FALSE(d("1.0").identical(d("1.00")));
    EXPECT_LT(d("-12.50"), d("-12.49"));
    EXPECT_GT(d("1E+2"), d("99.99"));
    EXPECT_LT(d("0.001"), d("0.01"));
    EXPECT_GT(d("0"), d("-0.01"));
    EXPECT_EQ(d("100"), Decimal(100));
    EXPECT_EQ((d("-12.50").abs()).to_string(), "12.50");
}

TEST(DecimalTest, OverflowIsRefusedNotWrapped) {
    // Thirty-eight digits are the most a value may hold. Adding 1 gives 1 followed by 38 zeros,
    // which is 39 digits, and so is the product with 10; both must throw. Parsing 39 nines is
    // refused as well.
    Decimal big = d("99999999999999999999999999999999999999");  // 38 digits
    EXPECT_THROW(big + Decimal(1), kestrova::DecimalError);
    EXPECT_THROW(big * Decimal(10), kestrova::DecimalError);
    EXPECT_FALSE(Decimal::parse("999999999999999999999999999999999999999").has_value());
}

TEST(DecimalTest, ToCentsRoundsHalfEvenAndRefusesWhatDoesNotFit) {
    struct Case {
        const char* value;
        std::optional<int64_t> cents;
    };
    // The tie is judged on the cents: 1.005 is 100.5 cents and goes to 100, 1.015 is 101.5 and
    // goes to 102, -2.675 is -267.5 and goes to -268. The negative edge reaches one cent further
    // than the positive one, as signed 64-bit integers do.
    const Case cases[] = {
        {"12.34", 1234},
        {"-12.50", -1250},
        {"7", 700},
        {"1E+2", 10000},
        {"0", 0},
        {"-0.00", 0},
        // More places than cents: half to even, as the statements' totals are rounded.
        {"1.005", 100},
        {"1.015", 102},
        {"-2.675", -268},
        {"0.004999", 0},
        {"-0.005", 0},
        // The edges of a signed 64-bit count of cents.
        {"92233720368547758.07", INT64_MAX},
        {"92233720368547758.08", std::nullopt},
        {"-92233720368547758.08", INT64_MIN},
        {"-92233720368547758.09", std::nullopt},
        // 2^64 cents and one euro more: a plain cast would wrap this to 1.00.
        {"184467440737095517.16", std::nullopt},
        {"1E+30", std::nullopt},
        {"99999999999999999999999999999999999999", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(d(c.value).to_cents(), c.cents) << c.value;
}

}  // namespace
