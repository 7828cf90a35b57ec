/*
 * Reduces a bank description to a form that can be shared, replacing IBANs and likely person names
 * with fixed markers. anonymise_for_sync works in a strict order: IBANs, the whole text as a name,
 * one prefix, one suffix, then word by word. shareable_keyword runs the same steps on a keyword
 * but gives nothing if a marker remains.
 */
#include "services/categorise/anonymise.h"

#include <array>
#include <vector>

#include "core/account_number.h"
#include "core/regex.h"
#include "core/text.h"
#include "services/ingestion/normaliser/normaliser.h"

namespace kestrova::categorise {
namespace {

// The trailing blank makes each prefix end at a word boundary, so "PER " does not cut into
// "PERONI".
constexpr std::array<std::string_view, 13> kNoisePrefixes = {
    "BONIFICO A ", "BONIFICO DA ", "INCASSO SEPA DA ", "ADDEBITO DIRETTO ", "CARTA ",
    "PAGAMENTO ",  "OVERBOEKING ", "TRANSFER FROM ",   "PAYMENT TO ",       "SEPA DA ",
    "DA ",         "PER ",         "DIRETTO "};
// The leading blank means a suffix needs a word before it; a text that is just "REFUND" stays.
constexpr std::array<std::string_view, 5> kNoiseSuffixes = {
    " PAYMENT", " RECURRING", " SUBSCRIPTION", " REFUND", " PURCHASE"};

// The shared keyword list is copied once, on first use, so the extra word applies only here.
const std::vector<std::string>& business_words() {
    static const std::vector<std::string> words = [] {
        std::vector<std::string> w = normaliser::business_keywords();
        w.push_back("KREKR");
        return w;
    }();
    return words;
}

// Looks for a keyword anywhere inside the word, case-sensitively, so callers pass upper-cased
// text.
bool has_business_word(std::string_view word) {
    for (const auto& b : business_words())
        if (word.find(b) != std::string_view::npos) return true;
    return false;
}

std::vector<std::string> words_of(std::string_view s) {
    std::vector<std::string> out;
    std::string current;
    for (char32_t c : text::to_u32(s)) {
        if (text::is_space(c)) {
            if (!current.empty()) out.push_back(std::move(current));
            current.clear();
        } else {
            current += text::from_code_point(c);
        }
    }
    if (!current.empty()) out.push_back(std::move(current));
    return out;
}

bool no_business_word(const std::vector<std::string>& words) {
    for (const auto& w : words)
        if (has_business_word(w)) return false;
    return true;
}

}  // namespace

std::optional<std::string> anonymise_for_sync(std::string_view normalised) {
    if (normalised.empty()) return std::nullopt;
    // Every spacing of an IBAN counts: the text is about to leave the machine.
    const Regex& iban = iban_pattern(IbanWriting::kSpread);
    std::string s = text::strip(text::to_upper(iban.replace(normalised, kIbanObfuscated)));
    if (normaliser::is_likely_person(s)) return kNameObfuscated;

    for (std::string_view prefix : kNoisePrefixes) {
        if (!s.starts_with(prefix)) continue;
        std::string rest = text::strip(std::string_view(s).substr(prefix.size()));
        const auto rest_words = words_of(rest);
        // After a payment prefix, two or more words without a business keyword count as a name
        // even if is_likely_person disagrees. A single unknown word is kept unless that function
        // recognises it.
        if (normaliser::is_likely_person(rest) ||
            (rest_words.size() >= 2 && no_business_word(rest_words)))
            s = kNameObfuscated;
        else
            s = std::move(rest);
        break;
    }
    for (std::string_view suffix : kNoiseSuffixes) {
        if (!s.ends_with(suffix)) continue;
        s = text::strip(std::string_view(s).substr(0, s.size() - suffix.size()));
        break;
    }

    const auto words = words_of(s);
    if (words.empty()) return std::nullopt;
    const bool business = !no_business_word(words);
    // One or two words with a business keyword are shared whole; longer texts are cut to their
    // first three words below.
    if (words.size() <= 2 && business) return s;

    std::vector<std::string> kept;
    for (size_t i = 0; i < words.size() && i < 3; ++i) {
        const std::string& w = words[i];
        // One business word anywhere in the text keeps all of its words from being replaced.
        const bool person = !business && !has_business_word(w) && normaliser::is_likely_person(w);
        if (!person) {
            kept.push_back(w);
        } else if (kept.empty() || kept.back() != kNameObfuscated) {
            kept.push_back(kNameObfuscated);
        }
    }
    std::string joined;
    for (const auto& k : kept)
        joined += (joined.empty() ? "" : " ") + k;
    // Words that pass one by one may still read as a name together, so the joined text is tested
    // again.
    if (!business && normaliser::is_likely_person(joined)) return kNameObfuscated;
    return joined;
}

std::optional<std::string> shareable_keyword(std::string_view keyword) {
    const std::string trimmed = text::strip(keyword);
    if (trimmed.empty() || normaliser::is_likely_person(trimmed)) return std::nullopt;
    auto scrubbed = anonymise_for_sync(trimmed);
    // The common ending of both markers catches a replaced name and a replaced IBAN with one
    // search.
    if (!scrubbed || scrubbed->find("_OBFUSCATED") != std::string::npos) return std::nullopt;
    return scrubbed;
}

}  // namespace kestrova::categorise
