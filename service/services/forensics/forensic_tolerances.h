#pragma once
// The forensic checks' heuristic numbers, each with its reason.
#include <algorithm>
#include <cstdint>

namespace kestrova::forensics {

// ---------------------------------------------------------------- text layer
// A text layer thinner than this is a scan: its data lies in pictures. The authenticity check
// reports it (NO_TEXT_LAYER) and the anonymiser refuses such a file, by the same rule.
inline constexpr int64_t kMinTextChars = 100;
inline constexpr int64_t kMinTextCharsPerPage = 20;

// Whether `chars` characters over `pages` (at least one) pages are too few for a digital
// statement.
inline bool thin_text_layer(int64_t chars, int64_t pages) {
    return chars < kMinTextChars || chars < kMinTextCharsPerPage * pages;
}

// ---------------------------------------------------------------- missing statements
// A counterparty found only by name, with no IBAN to tie it to an account, is less certain.
inline constexpr double kNameOnlyFactor = 0.85;
// Family transfers at or above this confidence are worth a closer look ("MEDIUM").
inline constexpr double kFamilyMediumConfidence = 0.7;

// A confidence that grows with the surname similarity s (0 to 1) up to a ceiling.
struct ConfidenceLine {
    double base;
    double slope;
    double ceiling;
    double at(double s) const { return std::min(ceiling, base + slope * s); }
};
// The holder's surname and initial: the holder's own account, never as sure as the whole name.
inline constexpr ConfidenceLine kOwnAccountByInitial{0.7, 0.25, 0.9};
// The holder's whole name within the counterparty's (or the other way round).
inline constexpr double kOwnAccountByFullName = 0.95;
// The holder's surname with another initial: a relative, less sure than the holder's own.
inline constexpr ConfidenceLine kFamilyBySurname{0.55, 0.3, 0.85};

}  // namespace kestrova::forensics
