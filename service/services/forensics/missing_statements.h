#pragma once
// What a case's statements suggest was not disclosed: accounts in the holder's own name that
// were never uploaded, transfers to and from relatives (people sharing the holder's surname),
// and calendar months without a statement for an uploaded account. Stateless.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/exchange_records.h"

namespace kestrova::forensics {

// Matching names: a surname of the counterparty at least this close to the holder's.
inline constexpr double kSurnameSimilarityThreshold = 0.75;

struct DetectionThresholds {
    double own_account_min_confidence = 0.5;
    double family_transfer_min_confidence = 0.5;
    double own_account_high_confidence = 0.8;
};

// ASCII-folded, lower case, only a-z, 0-9 and single blanks: "René FALK-Holt" -> "rene falk holt".
std::string normalise_name(std::string_view name);
// The surname part of a name, normalised: "Mira van den Holt" -> "van den holt".
std::string extract_surname(std::string_view name);
// The first character of the normalised name.
std::optional<char> extract_initial(std::string_view name);
// Jaccard index of the two texts' character bigrams.
double surname_similarity(std::string_view a, std::string_view b);

CaseIdentity build_case_identity(const std::vector<Statement>& statements);

enum class CounterpartyPattern { OwnAccount, FamilyTransfer, Unrelated };

struct Classification {
    CounterpartyPattern pattern = CounterpartyPattern::Unrelated;
    double confidence = 0;
};

Classification classify_counterparty(std::string_view counterparty_name,
                                     const CaseIdentity& identity,
                                     double similarity_threshold = kSurnameSimilarityThreshold);

// "possible sibling or spouse" when both names have as many words, else "possible relative".
std::string guess_relationship(std::string_view counterparty_name, const CaseIdentity& identity);

MissingStatementResult detect_missing_statements(const std::vector<Statement>& statements,
                                                 const std::optional<CaseIdentity>& identity = {},
                                                 const DetectionThresholds& thresholds = {});

// The balance change across the listed missing months: for each account (as the missing months
// name it), each gap between two consecutive statements that holds a listed month adds the
// magnitude of the later statement's opening balance less the earlier one's closing balance —
// money that moved while no statement shows it.
Decimal missing_month_flow(const std::vector<Statement>& statements,
                           const std::vector<MissingMonthEntry>& missing);

// Marks the first family transfer matching `iban` or `counterparty_name` as confirmed
// (`validated`) or dismissed. False when no entry matches; the result is then unchanged.
bool mark_family_transfer(MissingStatementResult& result, const std::optional<std::string>& iban,
                          const std::optional<std::string>& counterparty_name, bool validated);

}  // namespace kestrova::forensics
