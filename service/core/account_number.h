#pragma once
// Account numbers and IBANs. Whether two texts name one account is decided by `account_identity`
// alone, everywhere: "NL91 ABNA 0417 1643 00", "nl91-abna-0417-1643-00" and
// "NL91.ABNA.0417.1643.00" are one account. The written forms are what records carry and what
// the user sees, so a number keeps the separators its statement printed.
#include <string>
#include <string_view>

#include "core/regex.h"

namespace kestrova {

// The number as printed with every white-space character removed (any Unicode white space:
// blanks, tabs, no-break spaces); letters keep their case.
std::string account_without_whitespace(std::string_view printed);

// What a statement shows of its number: the last four characters of the number without its
// white space ("1234 5678 90" shows "7890"), the whole of a shorter one.
std::string masked_account_number(std::string_view printed);

// White space removed and letters upper-cased: the written form of a counterparty IBAN and
// of a number typed by the user.
std::string account_upper_without_whitespace(std::string_view printed);

// The account's identity: the ASCII letters upper-cased and the digits 0-9, nothing else (an
// IBAN holds nothing else). Empty when the text names no account.
std::string account_identity(std::string_view text);

// Whether an identity has the shape of an IBAN: two letters, two digits, then at least four
// letters or digits.
bool is_iban_shaped(std::string_view identity);

// How running text writes an IBAN: two capital letters and two check digits, then the rest in
// the way each reader's text prints it. Every IBAN-shaped pattern of the readers is one of these.
enum class IbanWriting {
    // Whole word, no blanks, 4 to 30 capitals or digits after the check digits
    // ("NL91ABNA0417164300"): the run a cleaned description or a merchant key drops.
    kCompact,
    // Whole words, two to seven groups of four, each after an optional blank, then an optional
    // blank and one to three more ("NL91 ABNA 0417 1643 00"): a statement header's account.
    kGroupsOfFour,
    // Any case; one or two groups of one to five, then two to ten groups each holding a digit,
    // each group after one optional white-space character: a transaction's counterparty.
    kLooseGroups,
    // Whole word, 12 to 30 capitals or digits each after optional white space: every spacing
    // counts, for scrubbing text before it leaves the machine.
    kSpread,
};

// The whole-word pattern of an IBAN written that way; group 1 holds the IBAN.
const Regex& iban_pattern(IbanWriting writing);

// The same IBAN after its label: "IBAN", optional white space, ":" or "/", optional white space;
// any case, and no word boundary after it (a BIC may be glued on). Group 1 holds the IBAN.
const Regex& labelled_iban_pattern(IbanWriting writing);

// The currency symbol an account number gives where its statement prints none: "€" for an
// IBAN of a euro country, "£" for a GB IBAN or a UK sort code ("12-34-56 12345678"); empty
// when the number tells nothing.
std::string currency_of_account(std::string_view printed);

// Whether a bank name is one the readers set where they recognised no bank ("GENERIC", "User
// Defined", ...): never a bank to name in front of the user.
bool is_placeholder_bank_name(std::string_view name);

}  // namespace kestrova
