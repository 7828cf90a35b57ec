/*
 * Turns exact decimals into report text. The amount is rounded first, its magnitude and sign are
 * then separated, commas go into the whole part, and each style puts sign and currency back in its
 * own order.
 */
#include "services/reports/common/money_format.h"

#include <fmt/format.h>

namespace kestrova::reports {
namespace {

std::string group_digits(std::string_view digits) {
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    const size_t n = digits.size();
    for (size_t i = 0; i < n; ++i) {
        // A comma goes before a digit when a multiple of three digits remains: in "1234567" that
        // is at i = 1 and i = 4, giving "1,234,567".
        if (i > 0 && (n - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

// Magnitude grouped, and whether the rounded value is below zero.
std::pair<std::string, bool> magnitude_text(const Decimal& value, int places) {
    // The sign is read from the rounded value, so -0.004 at two places gives "0.00" and not
    // "-0.00".
    const Decimal rounded = value.round_places(places);
    std::string plain = rounded.abs().to_fixed(places);
    const size_t point = plain.find('.');
    std::string whole = plain.substr(0, point);
    std::string text = group_digits(whole);
    // With no point in the text, `whole` already holds all of it.
    if (point != std::string::npos) text += plain.substr(point);
    return {text, rounded.is_negative()};
}

}  // namespace

std::string grouped(const Decimal& value, int places) {
    auto [text, negative] = magnitude_text(value, places);
    return negative ? "-" + text : text;
}

std::string format_money(const Decimal& amount, MoneyStyle style, std::string_view currency) {
    auto [magnitude, negative] = magnitude_text(amount, 2);
    const std::string sign = negative ? "-" : "";
    const std::string cur(currency);
    switch (style) {
        case MoneyStyle::SignFirst:
            return sign + cur + " " + magnitude;
        case MoneyStyle::CurrencyFirst:
        case MoneyStyle::SymbolFirst:
            return cur + " " + sign + magnitude;
        case MoneyStyle::SymbolLast:
            return sign + magnitude + " " + cur;
    }
    // Reached only by a value outside the enumerators.
    return sign + magnitude;
}

std::string format_money_text(std::string_view value, MoneyStyle style, std::string_view currency) {
    if (auto d = Decimal::parse(value)) return format_money(*d, style, currency);
    return std::string(value);
}

std::string fixed(double value, int places) {
    return fmt::format("{:.{}f}", value, places);
}

}  // namespace kestrova::reports
