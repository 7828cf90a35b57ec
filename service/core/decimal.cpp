/*
 * Does exact decimal arithmetic on a coefficient of at most 38 digits held in 128 bits; a value is
 * its coefficient times ten to its exponent. Addition and comparison align operands on the finer
 * exponent with scale_up. Operations that lose digits first truncate, then let round_up decide
 * whether to add one. A coefficient that would grow too large throws DecimalError, which to_cents
 * turns into nullopt. Those checks stand before the arithmetic they guard, because unsigned
 * overflow wraps silently.
 */
#include "core/decimal.h"

#include <array>
#include <charconv>
#include <cstdlib>
#include <limits>

namespace kestrova {
namespace {

using U128 = Decimal::Coefficient;

constexpr int kMaxDigits = 38;     // 10^38 - 1 fits an unsigned 128-bit integer
constexpr int kDivPrecision = 28;  // significant digits of a quotient
// Limits both the exponent written in parsed text and the one left after counting decimals, which
// keeps differences between parsed exponents well inside an int.
constexpr int kMaxExponent = 100000;

constexpr std::array<U128, kMaxDigits + 1> make_powers() {
    std::array<U128, kMaxDigits + 1> p{};
    p[0] = 1;
    for (int i = 1; i <= kMaxDigits; ++i)
        p[i] = p[i - 1] * 10;
    return p;
}
constexpr auto kPow10 = make_powers();
constexpr U128 kMaxCoefficient = kPow10[kMaxDigits] - 1;

// Zero counts as one digit, and the loop stops at 38, the most a coefficient can have.
int digit_count(U128 c) {
    int n = 1;
    while (n <= kMaxDigits - 1 && c >= kPow10[n])
        ++n;
    return n;
}

[[noreturn]] void overflow() {
    throw DecimalError("decimal overflow");
}

// c * 10^k, refusing what does not fit.
U128 scale_up(U128 c, int k) {
    if (c == 0) return 0;
    // Zero has returned already, so it can be aligned over any distance; other values would also
    // index past the power table.
    if (k > kMaxDigits) overflow();
    U128 p = kPow10[k];
    // Dividing the limit by p tests the product without computing it, which could wrap.
    if (c > kMaxCoefficient / p) overflow();
    return c * p;
}

// Whether to add one to a truncated quotient. `cmp_half` is the remainder compared with half of
// the divisor (-1 below, 0 exactly half, 1 above); `inexact` tells whether anything was dropped.
bool round_up(Rounding mode, bool negative, U128 truncated, int cmp_half, bool inexact) {
    // An exact result stays as it is, even under Up.
    if (!inexact) return false;
    switch (mode) {
        case Rounding::HalfEven:
            return cmp_half > 0 || (cmp_half == 0 && (truncated % 2) == 1);
        case Rounding::HalfUp:
            return cmp_half >= 0;
        case Rounding::HalfDown:
            return cmp_half > 0;
        case Rounding::Down:
            return false;
        case Rounding::Up:
            return true;
        // The quotient is a magnitude, so adding one moves a negative value down: -1.5 becomes -1
        // under Ceiling and -2 under Floor.
        case Rounding::Ceiling:
            return !negative;
        case Rounding::Floor:
            return negative;
    }
    return false;
}

// Drops the lowest k digits of c, rounding by mode; `sticky` marks digits already lost below.
U128 drop_digits(U128 c, int k, Rounding mode, bool negative, bool sticky = false) {
    if (k <= 0) return c;
    U128 q, r, divisor;
    if (k > kMaxDigits) {
        q = 0;
        r = c;
        // 10^k exceeds every coefficient: the remainder is always below half.
        bool inexact = r != 0 || sticky;
        return round_up(mode, negative, q, -1, inexact) ? 1 : 0;
    }
    divisor = kPow10[k];
    // For c = 1250 and k = 2, q is 12 and r is 50, exactly half of 100: HalfEven keeps 12, HalfUp
    // gives 13.
    q = c / divisor;
    r = c % divisor;
    // Digits already lost below lift a remainder of exactly half to above half, so a tie is
    // declared only when it is a true one.
    int cmp;
    U128 half = divisor / 2;  // divisor is even for k >= 1
    if (r > half)
        cmp = 1;
    else if (r < half)
        cmp = -1;
    else
        cmp = sticky ? 1 : 0;
    bool inexact = r != 0 || sticky;
    if (round_up(mode, negative, q, cmp, inexact)) ++q;
    return q;
}

// Compares remainder r with half of divisor b without overflowing.
int compare_half(U128 r, U128 b) {
    // Needs r < b, as any remainder is, so the subtraction cannot wrap. With r = 2 and b = 3 the
    // rest is 1, so r is above half.
    U128 rest = b - r;
    if (r > rest) return 1;
    if (r < rest) return -1;
    return 0;
}

}  // namespace

Decimal::Decimal(int64_t value) {
    negative_ = value < 0;
    // Negating the lowest int64_t would overflow, so one is added before the negation and given
    // back afterwards in 128 bits.
    coefficient_ = negative_ ? U128(-(value + 1)) + 1 : U128(value);
    exponent_ = 0;
}

Decimal Decimal::from_parts(bool negative, Coefficient coefficient, int exponent) {
    // Results built through here are held to 38 digits; operators that fill the fields directly
    // must check for themselves.
    if (coefficient > kMaxCoefficient) overflow();
    Decimal d;
    d.negative_ = negative;
    d.coefficient_ = coefficient;
    d.exponent_ = exponent;
    return d;
}

std::optional<Decimal> Decimal::parse(std::string_view text) {
    auto is_space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    if (text.empty()) return std::nullopt;

    size_t i = 0;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') {
        negative = text[i] == '-';
        ++i;
    }
    U128 coefficient = 0;
    int significant = 0;
    int exponent = 0;
    bool any_digit = false;
    bool seen_point = false;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c >= '0' && c <= '9') {
            any_digit = true;
            // Leading zeros do not count towards the 38 digits, but zeros after the first non-zero
            // digit do.
            if (coefficient != 0 || c != '0') {
                if (++significant > kMaxDigits) return std::nullopt;
                coefficient = coefficient * 10 + U128(c - '0');
            }
            // Zeros after the point count as well, which is how "0.00" keeps two places:
            // coefficient 0, exponent -2.
            if (seen_point) --exponent;
        } else if (c == '.' && !seen_point) {
            seen_point = true;
        } else {
            break;
        }
    }
    if (!any_digit) return std::nullopt;
    if (i < text.size()) {
        if (text[i] != 'e' && text[i] != 'E') return std::nullopt;
        ++i;
        bool exp_negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            exp_negative = text[i] == '-';
            ++i;
        }
        if (i >= text.size()) return std::nullopt;
        long long e = 0;
        for (; i < text.size(); ++i) {
            char c = text[i];
            if (c < '0' || c > '9') return std::nullopt;
            e = e * 10 + (c - '0');
            // Testing after each digit keeps e small however long the exponent text is.
            if (e > kMaxExponent) return std::nullopt;
        }
        // "12.50e3" has coefficient 1250 and exponent -2 + 3 = 1.
        exponent += static_cast<int>(exp_negative ? -e : e);
    }
    if (exponent > kMaxExponent || exponent < -kMaxExponent) return std::nullopt;
    return from_parts(negative, coefficient, exponent);
}

Decimal Decimal::from_string(std::string_view text) {
    auto d = parse(text);
    if (!d) throw DecimalError("invalid decimal text: " + std::string(text));
    return *d;
}

Decimal Decimal::from_double(double value) {
    // NaN is the one value that differs from itself.
    if (!(value == value) || value == std::numeric_limits<double>::infinity() ||
        value == -std::numeric_limits<double>::infinity())
        throw DecimalError("not a finite number");
    char buf[64];
    // Without a format argument, to_chars writes the shortest text that round-trips, so 0.1
    // becomes coefficient 1 with exponent -1.
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    return from_string(std::string_view(buf, res.ptr - buf));
}

std::string Decimal::to_string() const {
    std::string digits;
    {
        U128 c = coefficient_;
        do {
            digits.push_back(char('0' + int(c % 10)));
            c /= 10;
        } while (c != 0);
        std::string rev(digits.rbegin(), digits.rend());
        digits = std::move(rev);
    }
    std::string out = negative_ ? "-" : "";
    int n = static_cast<int>(digits.size());
    // The exponent the first digit would have in scientific form. For "1.5E-7", coefficient 15 and
    // exponent -8 give -8 + 2 - 1 = -7, below the -6 limit for plain notation.
    int adjusted = exponent_ + n - 1;
    if (exponent_ <= 0 && adjusted >= -6) {
        if (exponent_ == 0) return out + digits;
        // For -12.50, n is 4 and the exponent -2, so two digits precede the point. For 0.001,
        // point is -2 and two zeros go in after "0.".
        int point = n + exponent_;  // digits before the point
        if (point > 0) return out + digits.substr(0, point) + "." + digits.substr(point);
        return out + "0." + std::string(-point, '0') + digits;
    }
    out += digits.substr(0, 1);
    if (n > 1) out += "." + digits.substr(1);
    out += "E";
    out += adjusted >= 0 ? "+" : "-";
    out += std::to_string(adjusted >= 0 ? adjusted : -adjusted);
    return out;
}

std::string Decimal::to_fixed(int places, Rounding rounding) const {
    Decimal q = quantize(-places, rounding);
    // Plain notation even where the scientific form would apply.
    std::string digits;
    U128 c = q.coefficient_;
    do {
        digits.insert(digits.begin(), char('0' + int(c % 10)));
        c /= 10;
    } while (c != 0);
    if (places > 0) {
        // Pads so that one digit remains before the point: 0.05 with two places goes from "5" to
        // "005" and then "0.05".
        if (static_cast<int>(digits.size()) <= places)
            digits.insert(0, std::string(places - digits.size() + 1, '0'));
        digits.insert(digits.size() - places, ".");
    }
    return (q.negative_ ? "-" : "") + digits;
}

double Decimal::to_double() const {
    return std::strtod(to_string().c_str(), nullptr);
}

Decimal Decimal::abs() const {
    Decimal d = *this;
    d.negative_ = false;
    return d;
}

Decimal Decimal::operator-() const {
    Decimal d = *this;
    d.negative_ = !negative_;
    return d;
}

Decimal Decimal::operator+(const Decimal& other) const {
    // The finer exponent wins: 1.5 + 2.25 aligns to 150 + 225 at exponent -2, giving 3.75.
    int exp = std::min(exponent_, other.exponent_);
    U128 a = scale_up(coefficient_, exponent_ - exp);
    U128 b = scale_up(other.coefficient_, other.exponent_ - exp);
    Decimal r;
    r.exponent_ = exp;
    if (negative_ == other.negative_) {
        if (a > kMaxCoefficient - b) overflow();
        r.coefficient_ = a + b;
        r.negative_ = negative_;
    } else if (a >= b) {
        r.coefficient_ = a - b;
        r.negative_ = negative_;
    } else {
        r.coefficient_ = b - a;
        r.negative_ = other.negative_;
    }
    // An exact zero from opposite signs is positive.
    if (r.coefficient_ == 0 && negative_ != other.negative_) r.negative_ = false;
    return r;
}

Decimal Decimal::operator-(const Decimal& other) const {
    return *this + (-other);
}

Decimal Decimal::operator*(const Decimal& other) const {
    Decimal r;
    r.negative_ = negative_ != other.negative_;
    // Places add up, so 1.5 * 2.25 is 15 * 225 = 3375 at exponent -3.
    r.exponent_ = exponent_ + other.exponent_;
    // A zero factor leaves the coefficient at 0 and also keeps the limit check from dividing by
    // zero.
    if (coefficient_ != 0 && other.coefficient_ != 0) {
        if (coefficient_ > kMaxCoefficient / other.coefficient_) overflow();
        r.coefficient_ = coefficient_ * other.coefficient_;
    }
    return r;
}

Decimal Decimal::operator/(const Decimal& other) const {
    if (other.coefficient_ == 0) throw DecimalError("division by zero");
    const bool neg = negative_ != other.negative_;
    const int ideal = exponent_ - other.exponent_;
    if (coefficient_ == 0) return from_parts(neg, 0, ideal);

    const U128 b = other.coefficient_;
    if (b > kPow10[kMaxDigits - 1]) overflow();  // keeps r * 10 inside 128 bits
    U128 q = coefficient_ / b;
    U128 r = coefficient_ % b;
    int exp = ideal;
    if (q != 0 && digit_count(q) > kDivPrecision) {
        // The integer quotient alone is already too long. Its surplus digits are dropped in one
        // rounding, and a non-zero r is passed on as sticky so that a false tie is not rounded to
        // even.
        int k = digit_count(q) - kDivPrecision;
        U128 dropped = q % kPow10[k];
        q = drop_digits(q, k, Rounding::HalfEven, neg, r != 0);
        (void)dropped;
        exp += k;
        return from_parts(neg, q, exp);
    }
    // Long division, one digit per turn. Leading zeros do not use up precision: 1/3 yields 28
    // threes at exponent -28, while 1/8 stops after three turns with 125 at exponent -3.
    while (r != 0 && (q == 0 || digit_count(q) < kDivPrecision)) {
        r *= 10;
        q = q * 10 + r / b;
        r %= b;
        --exp;
    }
    if (r != 0) {
        if (round_up(Rounding::HalfEven, neg, q, compare_half(r, b), true)) {
            ++q;
            // Only a quotient of all nines can gain a digit here, and it becomes a power of ten,
            // so dividing by ten loses nothing.
            if (digit_count(q) > kDivPrecision) {
                q /= 10;
                ++exp;
            }
        }
        return from_parts(neg, q, exp);
    }
    // Exact: move back toward the ideal exponent.
    while (exp < ideal && q % 10 == 0 && q != 0) {
        q /= 10;
        ++exp;
    }
    return from_parts(neg, q, exp);
}

Decimal Decimal::divide(const Decimal& other, int places, Rounding rounding) const {
    if (other.coefficient_ == 0) throw DecimalError("division by zero");
    const bool neg = negative_ != other.negative_;
    const int target = -places;
    // The power of ten that makes the integer quotient land on the target exponent. For 10 / 3
    // with two places it is 2: 1000 / 3 gives 333, so 3.33. A negative shift scales the divisor
    // instead, which avoids rounding the dividend first.
    const int shift = exponent_ - other.exponent_ - target;
    U128 n = coefficient_;
    U128 b = other.coefficient_;
    if (shift >= 0)
        n = scale_up(n, shift);
    else
        b = scale_up(b, -shift);
    U128 q = n / b;
    U128 r = n % b;
    if (round_up(rounding, neg, q, compare_half(r, b), r != 0)) ++q;
    return from_parts(neg, q, target);
}

Decimal Decimal::quantize(int exponent, Rounding rounding) const {
    if (exponent == exponent_) return *this;
    // A finer exponent only appends zeros, which is exact but may overflow; a coarser one rounds.
    // The sign is kept even when the value rounds to zero.
    if (exponent < exponent_)
        return from_parts(negative_, scale_up(coefficient_, exponent_ - exponent), exponent);
    U128 q = drop_digits(coefficient_, exponent - exponent_, rounding, negative_);
    return from_parts(negative_, q, exponent);
}

std::optional<int64_t> Decimal::to_cents() const {
    constexpr int kCentExponent = -2;
    Decimal cents;
    // Padding to cents can overflow the coefficient, which here simply means that the amount does
    // not fit.
    try {
        cents = quantize(kCentExponent, Rounding::HalfEven);
    } catch (const DecimalError&) {
        return std::nullopt;
    }
    constexpr auto kMaxMagnitude = static_cast<U128>(std::numeric_limits<int64_t>::max());
    const U128 c = cents.coefficient_;
    if (!cents.is_negative()) {
        if (c > kMaxMagnitude) return std::nullopt;
        return static_cast<int64_t>(c);
    }
    // The most negative cents have one more unit of magnitude than the most positive.
    if (c > kMaxMagnitude + 1) return std::nullopt;
    // is_negative excludes zero, so c is at least 1. Subtracting one before the cast lets 2^63
    // become the lowest int64_t without overflowing.
    return -static_cast<int64_t>(c - 1) - 1;
}

Decimal Decimal::normalized() const {
    // Zero would be divisible by ten forever, so it is settled before the loop.
    if (coefficient_ == 0) return from_parts(negative_, 0, 0);
    Decimal d = *this;
    while (d.coefficient_ % 10 == 0) {
        d.coefficient_ /= 10;
        ++d.exponent_;
    }
    return d;
}

std::strong_ordering Decimal::operator<=>(const Decimal& other) const {
    // Zero gets sign 0 whatever its sign bit, which makes -0 equal to 0.
    const int sa = coefficient_ == 0 ? 0 : (negative_ ? -1 : 1);
    const int sb = other.coefficient_ == 0 ? 0 : (other.negative_ ? -1 : 1);
    if (sa != sb) return sa <=> sb;
    if (sa == 0) return std::strong_ordering::equal;
    // Same sign, both non-zero: compare magnitudes, then flip for negatives.
    const int adj_a = exponent_ + digit_count(coefficient_) - 1;
    const int adj_b = other.exponent_ + digit_count(other.coefficient_) - 1;
    std::strong_ordering mag = std::strong_ordering::equal;
    if (adj_a != adj_b) {
        mag = adj_a <=> adj_b;
    } else {
        int exp = std::min(exponent_, other.exponent_);
        U128 a = scale_up(coefficient_, exponent_ - exp);
        U128 b = scale_up(other.coefficient_, other.exponent_ - exp);
        mag = a <=> b;
    }
    // Comparing 0 with an ordering reverses it: the larger magnitude is the smaller negative.
    if (sa < 0) return 0 <=> mag;
    return mag;
}

}  // namespace kestrova
