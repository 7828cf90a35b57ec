/*
 * Turns printed account numbers into forms that can be compared, shown shortened or read for a
 * currency, and supplies the patterns that find IBANs in text. The currency lookup tests the
 * printed text for a sort code, then reduces it to its identity, checks the shape and reads the
 * country from the first two letters. The patterns join one shared start to a body per writing;
 * all are compiled on the first request for any of them and handed out by reference from a table
 * that lasts for the process.
 */
#include "core/account_number.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/text.h"

namespace kestrova {
namespace {

bool is_ascii_upper(char c) {
    return c >= 'A' && c <= 'Z';
}

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// IBAN countries whose accounts are held in euros: the euro area and the states that use the
// euro by agreement.
constexpr std::array<std::string_view, 26> kEuroCountries = {
    "AD", "AT", "BE", "CY", "DE", "EE", "ES", "FI", "FR", "GR", "HR", "IE", "IT",
    "LT", "LU", "LV", "MC", "ME", "MT", "NL", "PT", "SI", "SK", "SM", "VA", "XK"};

// A UK sort code as printed, "12-34-56", then the eight-digit account number.
bool is_sort_code_account(std::string_view printed) {
    const std::string t = text::remove_whitespace(printed);
    constexpr size_t kSortCode = 8;
    constexpr size_t kAccount = 8;
    // "12-34-56 12345678" is 16 characters without its blank; 17 allows one more hyphen between
    // the two parts, as in "12-34-56-12345678".
    if (t.size() != kSortCode + kAccount && t.size() != kSortCode + 1 + kAccount) return false;
    for (size_t i = 0; i < t.size(); ++i) {
        // Index 8 must be a hyphen in the 17-character form and a digit in the 16-character one.
        const bool hyphen = i == 2 || i == 5 || (i == kSortCode && t.size() > kSortCode + kAccount);
        if (hyphen ? t[i] != '-' : !is_ascii_digit(t[i])) return false;
    }
    return true;
}

// Country code and check digits: how every IBAN starts.
constexpr std::string_view kIbanStart = R"([A-Z]{2}\d{2})";

// What follows the start, per writing, and whether letter case counts.
struct IbanBody {
    std::string_view rest;
    bool any_case;
};

IbanBody body_of(IbanWriting writing) {
    switch (writing) {
        case IbanWriting::kCompact:
            return {R"([A-Z0-9]{4,30})", false};
        case IbanWriting::kGroupsOfFour:
            return {R"((?: ?[A-Z0-9]{4}){2,7}(?: ?[A-Z0-9]{1,3})?)", false};
        // The first one or two groups may be letters alone, such as a bank code. Each later group
        // needs a digit, which keeps the match from running on into plain words after the number.
        case IbanWriting::kLooseGroups:
            return {R"((?:\s?[A-Z0-9]{1,5}){1,2}(?:\s?[A-Z0-9]*\d[A-Z0-9]*){2,10})", true};
        case IbanWriting::kSpread:
            return {R"((?:\s*[A-Z0-9]){12,30})", false};
    }
    // Reached only by a value outside the enum; it falls back to the compact form.
    return {R"([A-Z0-9]{4,30})", false};
}

Regex build_pattern(IbanWriting writing, bool labelled) {
    const IbanBody body = body_of(writing);
    // Both openings end with the bracket of group 1, so callers read the IBAN from the same group
    // with or without the label.
    std::string pattern = labelled ? R"(IBAN\s*[:/]\s*()" : R"(\b()";
    pattern += kIbanStart;
    pattern += body.rest;
    pattern += labelled ? ")" : R"()\b)";
    return Regex(pattern, body.any_case || labelled ? Regex::kIgnoreCase : Regex::kNone);
}

// Must stay in the order of the enum, because pattern_of uses the enum's value as an index.
constexpr std::array<IbanWriting, 4> kWritings = {IbanWriting::kCompact, IbanWriting::kGroupsOfFour,
                                                  IbanWriting::kLooseGroups, IbanWriting::kSpread};

// Compiled once per process, [writing][labelled]; Regex is safe to share between threads.
const Regex& pattern_of(IbanWriting writing, bool labelled) {
    static const std::vector<Regex> patterns = [] {
        std::vector<Regex> out;
        for (const IbanWriting w : kWritings) {
            out.push_back(build_pattern(w, false));
            out.push_back(build_pattern(w, true));
        }
        return out;
    }();
    // Two entries per writing, the plain one first: labelled kLooseGroups is 2 * 2 + 1 = 5.
    return patterns[static_cast<size_t>(writing) * 2 + (labelled ? 1 : 0)];
}

}  // namespace

const Regex& iban_pattern(IbanWriting writing) {
    return pattern_of(writing, false);
}

const Regex& labelled_iban_pattern(IbanWriting writing) {
    return pattern_of(writing, true);
}

// The sort code is tested on the printed text because the identity drops the hyphens that mark it.
// "NL91 ABNA 0417 1643 00" gives the country "NL" and so "€"; an IBAN of a country not listed
// gives an empty string.
std::string currency_of_account(std::string_view printed) {
    if (is_sort_code_account(printed)) return "£";
    const std::string id = account_identity(printed);
    if (!is_iban_shaped(id)) return "";
    const std::string_view country = std::string_view(id).substr(0, 2);
    if (country == "GB") return "£";
    if (std::find(kEuroCountries.begin(), kEuroCountries.end(), country) != kEuroCountries.end())
        return "€";
    return "";
}

bool is_placeholder_bank_name(std::string_view name) {
    // Entries must be in lower case, since the name is lowered before the search. The whole name
    // has to match, so a longer name that contains "unknown" is not a placeholder.
    static constexpr std::array<std::string_view, 5> kPlaceholders = {
        "generic", "user defined", "math brain", "unknown bank", "unknown"};
    const std::string lower = text::to_lower(text::strip(name));
    return std::find(kPlaceholders.begin(), kPlaceholders.end(), lower) != kPlaceholders.end();
}

std::string account_without_whitespace(std::string_view printed) {
    return text::remove_whitespace(printed);
}

std::string masked_account_number(std::string_view printed) {
    // The last four are what a statement and the user tell accounts apart by.
    constexpr size_t kShownCharacters = 4;
    const std::string run = account_without_whitespace(printed);
    // The min keeps the start from going below zero: "12" is returned whole and an empty number
    // stays empty.
    return run.substr(run.size() - std::min(kShownCharacters, run.size()));
}

std::string account_upper_without_whitespace(std::string_view printed) {
    return text::to_upper(text::remove_whitespace(printed));
}

std::string account_identity(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char raw : text) {
        // Plain ASCII arithmetic, independent of the locale. Bytes of multi-byte UTF-8 characters
        // fall outside both ranges and are dropped.
        const char c = raw >= 'a' && raw <= 'z' ? static_cast<char>(raw - 'a' + 'A') : raw;
        if (is_ascii_upper(c) || is_ascii_digit(c)) out.push_back(c);
    }
    return out;
}

// Expects the output of account_identity: only the first four characters are tested, and the check
// digits are not verified. The length test comes first so that the indexing stays in range.
bool is_iban_shaped(std::string_view identity) {
    // Country code, check digits and the shortest bank part that still names an account.
    constexpr size_t kShortestIban = 8;
    if (identity.size() < kShortestIban) return false;
    return is_ascii_upper(identity[0]) && is_ascii_upper(identity[1]) &&
           is_ascii_digit(identity[2]) && is_ascii_digit(identity[3]);
}

}  // namespace kestrova
