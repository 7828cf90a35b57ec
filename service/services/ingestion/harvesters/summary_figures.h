// The header-figure finder ("Math Brain"): reads the opening balance, closing balance and the
// printed credit and debit totals from a statement's header text, and returns them only when
// they satisfy opening + credits - debits = closing. All four figures or none.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/decimal.h"
#include "core/json.h"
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

// Never fails other than by returning no figures.
SummaryFigures discover_metadata(std::string_view header_text);

}  // namespace kestrova::ingestion
