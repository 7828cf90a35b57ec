#pragma once
// Exact decimal money: sign, integer coefficient and power-of-ten exponent, following the
// General Decimal Arithmetic model. A value keeps the places it was written with
// ("-12.50" stays "-12.50"), and sums keep the finer exponent (1.5 + 2.25 = 3.75).
#include <compare>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrova {

enum class Rounding { HalfEven, HalfUp, HalfDown, Down, Up, Ceiling, Floor };

class DecimalError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class Decimal {
  public:
    __extension__ typedef unsigned __int128 Coefficient;

    Decimal() = default;     // 0
    Decimal(int64_t value);  // NOLINT: integers convert implicitly, as in arithmetic with 0 or 100

    // Parses "-12.50", "1E+2", " 3 " (surrounding blanks allowed). NaN, infinities and anything
    // else give nullopt.
    static std::optional<Decimal> parse(std::string_view text);
    // Like parse, but throws DecimalError on bad text.
    static Decimal from_string(std::string_view text);
    // The shortest text that reads back as the same double, then exact from there.
    static Decimal from_double(double value);
    static Decimal from_parts(bool negative, Coefficient coefficient, int exponent);

    // The to-scientific-string form: "-12.50", "0.001", "1E+2", "1.5E-7".
    std::string to_string() const;
    // Plain notation with exactly `places` decimals, rounded half-even unless told otherwise.
    std::string to_fixed(int places, Rounding rounding = Rounding::HalfEven) const;
    double to_double() const;
    // Whole cents, rounded half-even ("1.005" -> 100, "-12.50" -> -1250); nullopt when the
    // cents do not fit a signed 64-bit integer.
    std::optional<int64_t> to_cents() const;

    bool is_zero() const { return coefficient_ == 0; }
    bool is_negative() const { return negative_ && coefficient_ != 0; }
    bool is_positive() const { return !negative_ && coefficient_ != 0; }
    bool sign_bit() const { return negative_; }
    int exponent() const { return exponent_; }
    Coefficient coefficient() const { return coefficient_; }
    // Number of places after the point (0 for integers and positive exponents).
    int places() const { return exponent_ < 0 ? -exponent_ : 0; }

    Decimal abs() const;
    Decimal operator-() const;
    Decimal operator+(const Decimal& other) const;
    Decimal operator-(const Decimal& other) const;
    Decimal operator*(const Decimal& other) const;
    Decimal& operator+=(const Decimal& other) { return *this = *this + other; }
    Decimal& operator-=(const Decimal& other) { return *this = *this - other; }
    Decimal& operator*=(const Decimal& other) { return *this = *this * other; }

    // Division with 28 significant digits (the usual decimal context); the result keeps the
    // ideal exponent when it is exact. Throws DecimalError on division by zero.
    Decimal operator/(const Decimal& other) const;
    // Division rounded to a fixed number of places.
    Decimal divide(const Decimal& other, int places, Rounding rounding = Rounding::HalfEven) const;

    // Rounds (or pads) to the given exponent: quantize(-2) gives two places.
    Decimal quantize(int exponent, Rounding rounding = Rounding::HalfEven) const;
    Decimal round_places(int places, Rounding rounding = Rounding::HalfEven) const {
        return quantize(-places, rounding);
    }
    // Removes trailing zeros from the coefficient (1.500 -> 1.5, 100 -> 1E+2).
    Decimal normalized() const;

    // Numeric comparison: 1.0 == 1.00, -0 == 0.
    std::strong_ordering operator<=>(const Decimal& other) const;
    bool operator==(const Decimal& other) const { return (*this <=> other) == 0; }
    // Same value written the same way (coefficient, exponent and sign).
    bool identical(const Decimal& other) const {
        return negative_ == other.negative_ && coefficient_ == other.coefficient_ &&
               exponent_ == other.exponent_;
    }

  private:
    bool negative_ = false;
    Coefficient coefficient_ = 0;
    int exponent_ = 0;
};

inline Decimal operator+(int64_t a, const Decimal& b) {
    return Decimal(a) + b;
}
inline Decimal operator-(int64_t a, const Decimal& b) {
    return Decimal(a) - b;
}

}  // namespace kestrova
