/*
 * Turns an exact decimal into display text in two steps: the magnitude is rounded and given the
 * separators of one table row, then sign and currency are placed around it in the order that row
 * names. The language does nothing but select the row, so a new language needs only a new row
 * unless it writes the parts in a new order. The sign travels as a separate flag because the
 * orders put it in different places. No state is kept between calls.
 */
#include "core/money_format.h"

#include <fmt/format.h>

namespace kestrova {
namespace {

// How one language writes an amount.
struct MoneyConvention {
    std::string_view lang;
    std::string_view group, point;
    // With 4, 1234 is written 1.234; with 5 it stays 1234 and grouping starts at 12.345.
    size_t min_grouping;  // digits before the point from which thousands are grouped
    enum class Order { SignCurrencyNumber, CurrencySignNumber, SignNumberCurrency } order;
};

constexpr std::string_view kNoBreak = "\u00A0";

constexpr MoneyConvention kConventions[] = {
    {"en", ",", ".", 4, MoneyConvention::Order::SignCurrencyNumber},
    {"nl", ".", ",", 4, MoneyConvention::Order::CurrencySignNumber},
    {"it", ".", ",", 4, MoneyConvention::Order::SignNumberCurrency},
    {"fr", kNoBreak, ",", 4, MoneyConvention::Order::SignNumberCurrency},
    {"de", ".", ",", 4, MoneyConvention::Order::SignNumberCurrency},
    {"es", ".", ",", 5, MoneyConvention::Order::SignNumberCurrency},
    {"pt", kNoBreak, ",", 5, MoneyConvention::Order::SignNumberCurrency},
};

// The comparison is exact, so "DE" or "de-DE" misses the German row and gets the fallback.
const MoneyConvention& convention_of(std::string_view lang) {
    for (const auto& c : kConventions)
        if (c.lang == lang) return c;
    // grouped() uses index 0 as well, so English must stay the first row.
    return kConventions[0];
}

std::string group_digits(std::string_view digits, std::string_view separator, size_t min_grouping) {
    if (digits.size() < min_grouping) return std::string(digits);
    std::string out;
    const size_t n = digits.size();
    for (size_t i = 0; i < n; ++i) {
        // A separator goes where the digits still to come are a multiple of three: for 1234567
        // that is at i = 1 and i = 4, giving 1,234,567. The i > 0 test keeps 123456 from starting
        // with one.
        if (i > 0 && (n - i) % 3 == 0) out += separator;
        out.push_back(digits[i]);
    }
    return out;
}

// Magnitude with the language's separators, and whether the rounded value is below zero.
std::pair<std::string, bool> magnitude_text(const Decimal& value, int places,
                                            const MoneyConvention& c) {
    // Digits and sign are both taken from this rounded value, so the sign belongs to what is shown
    // and not to the input.
    const Decimal rounded = value.round_places(places);
    std::string plain = rounded.abs().to_fixed(places);
    // Without a point this is npos: the substr below then takes the whole text, and no decimal
    // part is added.
    const size_t point = plain.find('.');
    std::string text = group_digits(plain.substr(0, point), c.group, c.min_grouping);
    if (point != std::string::npos) text += std::string(c.point) + plain.substr(point + 1);
    return {text, rounded.is_negative()};
}

// A currency stands apart from the number by a blank ("€ 1,234.56", "EUR 1,234.56"), except
// the dollar sign ("$1,234.56"): as the interface writes money, so both read alike.
std::string_view currency_gap(std::string_view currency) {
    return currency == "$" ? "" : " ";
}

}  // namespace

std::string grouped(const Decimal& value, int places) {
    auto [text, negative] = magnitude_text(value, places, kConventions[0]);
    return negative ? "-" + text : text;
}

std::string format_money(const Decimal& amount, std::string_view currency, std::string_view lang,
                         std::string_view position) {
    const MoneyConvention& c = convention_of(lang);
    auto [magnitude, negative] = magnitude_text(amount, 2, c);
    const std::string sign = negative ? "-" : "";
    const std::string cur(currency);
    // Tested before the switch, so that no order leaves a blank beside a missing currency.
    if (cur.empty()) return sign + magnitude;
    switch (c.order) {
        case MoneyConvention::Order::SignCurrencyNumber:
            // This is the one order that looks at `position`; the others ignore it.
            if (position == "suffix") return sign + magnitude + " " + cur;
            return sign + cur + std::string(currency_gap(cur)) + magnitude;
        case MoneyConvention::Order::CurrencySignNumber:
            // The blank is fixed here, so even the dollar sign stands apart: "$ -18,00".
            return cur + " " + sign + magnitude;
        case MoneyConvention::Order::SignNumberCurrency:
            return sign + magnitude + " " + cur;
    }
    // Reached only when `order` holds none of the named values, since each case above returns.
    return sign + magnitude;
}

std::string format_money_text(std::string_view value, std::string_view currency,
                              std::string_view lang, std::string_view position) {
    if (auto d = Decimal::parse(value)) return format_money(*d, currency, lang, position);
    return std::string(value);
}

// The inner braces take the precision from `places`: 12.5 with 2 gives "12.50".
std::string fixed(double value, int places) {
    return fmt::format("{:.{}f}", value, places);
}

}  // namespace kestrova
