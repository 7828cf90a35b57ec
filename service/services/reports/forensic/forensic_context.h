#pragma once
// The figures of one forensic report, aggregated once from a case's statements, verifications
// and missing-statement result. The workbook, the PDF and the narratives read the same
// context, so every edition shows the same numbers. Money is exact; only the lifestyle ratio is
// floating point.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"
#include "core/json.h"
#include "models/exchange_records.h"
#include "models/statement_records.h"

namespace kestrova::reports::forensic {

struct CounterpartyRow {
    std::string display_name;
    std::string iban;  // empty when none was seen
    Decimal total;
    int count = 0;
};

struct MonthRow {
    int year = 0;
    int month = 0;
    Decimal credits, debits, net;
};

struct DiscrepancyRef {
    const Statement* statement = nullptr;
    const VerificationResult* verification = nullptr;
    const Discrepancy* discrepancy = nullptr;
};

struct ForensicContext {
    std::string currency = "EUR";
    std::string currency_position = "prefix";  // "suffix": written after the amount
    int statement_count = 0;
    std::string subject_name;
    std::vector<std::string> joint_holders;
    std::string banks;
    std::string period;
    std::optional<Date> period_start, period_end;
    Decimal total_credits, total_debits, net_flow;
    int discrepancy_count = 0;
    Decimal total_variance;
    std::vector<DiscrepancyRef> all_discrepancies;
    int critical_count = 0, suspicious_count = 0, notable_count = 0;
    // Lines flagged by the one rule of every flag count (`is_flagged`), not by tier.
    int flagged_count = 0;
    std::vector<const Transaction*> critical_txns, suspicious_txns, notable_txns;
    Decimal flagged_amount;
    Decimal cash_total, investment_total, crypto_total, foreign_total;
    std::vector<CounterpartyRow> top_out, top_in;
    std::vector<std::pair<std::string, Decimal>> cat_sorted;  // labels in the report language
    std::vector<MonthRow> monthly_rows;
    int missing_months_count = 0, missing_accounts_count = 0, family_transfers_count = 0;
    Decimal family_total;
    Decimal missing_flow_estimate;
    // Each transaction counts at most once, however many concealment groups its category
    // falls in, so the floor is never overstated.
    Decimal hidden_minimum;
    std::vector<std::pair<std::string, Decimal>> by_type;  // in first-seen order
    std::vector<std::string> top_counterparties;
    Decimal unexplained_credits;
    double lifestyle_ratio = 0.0;
};

// Account type of a statement: by its id, else by its account number (an absent number looks
// up ""); case-sensitive keys.
std::optional<std::string> account_type_of(const Statement& statement,
                                           const TextMap<std::string>& account_types);

// The context over the given records. Pointers in the result point into `statements`,
// `verifications` and the transactions they hold, which must outlive it. `language` only
// chooses the category labels.
ForensicContext aggregate(const std::vector<Statement>& statements,
                          const std::vector<VerificationResult>& verifications,
                          const std::optional<MissingStatementResult>& missing,
                          const TextMap<std::string>& account_types,
                          const std::string& language = "en");

// Grouping key of a counterparty: "IBAN:<account identity>" or "NAME:<upper-cased name>".
std::string counterparty_key(const Transaction& txn);
// The display name among the name variants of one counterparty.
std::string best_display_name(std::vector<std::string> variants);
// True when the lower-cased category contains one of `keywords` as a plain substring, so
// "Medical treatment" holds "atm" and counts as cash: the figures are defined by that rule.
bool category_matches(std::string_view category, const std::vector<std::string_view>& keywords);

// The tiered transactions of the context, critical first, then suspicious, then notable, each
// tier by magnitude of amount, largest first.
std::vector<const Transaction*> tiered_by_severity(const ForensicContext& ctx);
// The balance discrepancies of the context, critical first, then warning, then info (then any
// other severity); equal severities keep their order.
std::vector<DiscrepancyRef> discrepancies_by_severity(const ForensicContext& ctx);

}  // namespace kestrova::reports::forensic
