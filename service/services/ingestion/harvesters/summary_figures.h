// The header-figure finder ("Math Brain"): reads the opening balance, closing balance and the
// printed credit and debit totals from a statement's header text, and returns them only when
// they satisfy opening + credits - debits = closing.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/decimal.h"
#include "core/json.h"
#include "core/regex.h"
#include "services/ingestion/normaliser/amounts.h"

namespace kestrova::ingestion {

// The finder names no bank. Where a reply shows the figures' bank name it shows this, the
// finder's own name, which stands for none.
inline constexpr const char* kFinderName = "Math Brain";

struct SummaryFigures {
    std::optional<Decimal> opening_balance;
    std::optional<Decimal> closing_balance;
    std::optional<Decimal> total_credits;
    std::optional<Decimal> total_debits;

    bool complete() const {
        return opening_balance && closing_balance && total_credits && total_debits;
    }
    // {"opening_balance", "closing_balance", "total_credits", "total_debits", "iban": null,
    //  "account_holder": null, "bank_name": kFinderName}; figures as decimal text or null.
    Json to_json() const;
};

// The finder's reader of one amount token (see amounts.h).
using normaliser::parse_amount_token;

// Bounds on the search, so a header dense with numbers cannot stall a request: the proof
// search costs about n^3 steps for n distinct candidates (n = 300 is 27 million), beyond which
// it gives up honestly; the closest failed attempt (a log line only) is looked for in headers
// of up to n^4 = kMaxClosestChoices.
inline constexpr double kMaxProofChoices = 30e6;
inline constexpr double kMaxClosestChoices = 2e6;
// A summary block (opening balance, the lines of its sides, closing balance) is printed on a
// dozen lines at most; beyond that the lines between belong to a table, not a summary.
inline constexpr size_t kMaxBlockLines = 12;

// Never fails other than by returning no figures: all four figures, or the two balances when
// both stand after their labels and the totals were not found, or none.
SummaryFigures discover_metadata(std::string_view header_text);

// Finds a figure's digits in lines, as printed with any run of ".", "," or white space between
// two digits and no digit on either side: read directly in ASCII lines, by an expression built
// for the first line beyond ASCII.
class FigureDigits {
  public:
    explicit FigureDigits(const Decimal& value);
    bool in(std::string_view line) const;

  private:
    Decimal value_;
    std::string digits_;
    mutable std::optional<Regex> occurs_;
};

// Which balance a line names by a label of the finder's vocabulary; none for a line whose
// balance word is no such label ("Total account balances", "Average balance").
enum class BalanceLabel { kOpening, kClosing };
std::optional<BalanceLabel> balance_label_of(std::string_view line);
// Whether a line holds any label of the vocabulary (a balance or a total).
bool holds_figure_label(std::string_view line);
// While one lives, this thread reads each distinct line's label once: a parse asks for the same
// lines' labels again in each of its readers (the header grid, the checks for several accounts
// or periods). Scoped to one request, so its memory goes with it.
class LineLabelMemo {
  public:
    LineLabelMemo();
    ~LineLabelMemo();
    LineLabelMemo(const LineLabelMemo&) = delete;
    LineLabelMemo& operator=(const LineLabelMemo&) = delete;
    struct Labels;

  private:
    std::unique_ptr<Labels> labels_;
    Labels* previous_;
};

// One account's summary as a text prints it: an opening balance's label followed, within a
// summary block, by a closing balance's; the last four digits of an account number printed
// in or just above the block, when one is; the lines (counted from 0) of its two balances.
struct AccountSummary {
    Decimal opening, closing;
    std::optional<std::string> account_ending;
    size_t opening_line = 0, closing_line = 0;
};
// Every summary a text's lines print, in printed order, the same account's as often as it
// prints one (a summary printed twice, a page carried forward).
std::vector<AccountSummary> summary_pairs(const std::vector<std::string>& lines);
// Whether two summaries can be one account's: they share a balance (the same summary printed
// twice, or one page carried forward to the next).
bool same_account(const AccountSummary& a, const AccountSummary& b);
// The summaries of the accounts a text prints, each account once (its first summary): pairs
// that share a balance, directly or through a chain of pairs, are one account's.
std::vector<AccountSummary> account_summaries(std::string_view text);

}  // namespace kestrova::ingestion
