/*
 * Declares the records that carry an imported statement through the service, each with a schema
 * that describes its JSON form. A Statement owns its transactions by value, a transaction owns its
 * flags, and the authenticity report is attached optionally to a statement or to a rejected
 * document. Verification results stand apart and point back to lines by transaction id. The free
 * functions hold rules meant to be asked for rather than repeated: flag text, the flagged test and
 * the account key.
 */
#pragma once
// The vocabulary of an imported statement: its lines, their flags, the running-balance
// verification, the authenticity verdict and the record of a refused file.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/date.h"
#include "core/decimal.h"
#include "core/record.h"
#include "models/literals.h"

namespace kestrova {

// Transaction flag types; each value is the member's name in lower case.
enum class FlagType {
    // The order is significant: the numeric value of a member indexes the name table in the source
    // file.
    BALANCE_DISCREPANCY,
    MISSING_DATE_SEQUENCE,
    DUPLICATE_TRANSACTION,
    ASSET_CONCEALMENT_RISK,
    INVESTMENT_PLATFORM,
    CRYPTO_EXCHANGE,
    LARGE_CASH_WITHDRAWAL,
    FOREIGN_TRANSFER,
    UNDISCLOSED_TRANSFER,
    POSSIBLE_ASSET_MOVEMENT,
    MISSING_STATEMENT,
    FAMILY_TRANSFER,
    EXPENSE_INFLATION_RISK,
    POSSIBLE_CASH_BACK_SCHEME,
    ROUND_NUMBER_RETAIL,
    PRE_FILING_EXPENSE_SPIKE,
    EXPENSE_EXCEEDS_INCOME,
    ABNORMAL_CATEGORY_CONCENTRATION,
    UNDISCLOSED_INCOME,
    POSSIBLE_BUSINESS_ACTIVITY,
    PRE_FILING_ACTIVITY,
    ADULT_SERVICES,
    GAMBLING,
    LEGAL_ACTIVITY,
    FINANCIAL_ASSETS,
};
using TechnicalFlagType = FlagType;

// All members in declared order.
const std::vector<FlagType>& all_flag_types();
// "BALANCE_DISCREPANCY"
std::string_view flag_type_name(FlagType t);
// "balance_discrepancy"
std::string flag_type_value(FlagType t);

struct TransactionFlag {
    // Text rather than the enum: make() writes the lower-case value here, while a flag read from
    // JSON may hold another word.
    std::string flag_type;
    std::string severity;
    std::string description;

    static TransactionFlag make(FlagType type, std::string severity, std::string description);
    static const Schema<TransactionFlag>& schema();
};

struct Transaction {
    std::string id;
    Date date;
    std::string description;
    std::string description_clean;
    std::string description_normalised;
    Decimal amount;
    Decimal balance;
    Decimal balance_calculated;
    // Stored beside the two balances, not derived on access. Code that changes either balance has
    // to bring this up to date itself.
    Decimal balance_discrepancy;
    int page_number = 0;
    int row_number = 0;
    std::optional<std::string> counterparty_iban;
    std::optional<std::string> counterparty_name;
    std::optional<std::string> category;
    std::optional<std::string> subcategory;
    std::optional<std::string> payment_method;
    std::optional<double> category_confidence;
    std::optional<std::string> category_source;
    std::optional<std::string> household_relevance;
    std::optional<double> alimony_weight;
    std::optional<std::string> forensic_tier;
    // Plain words without a severity, unlike the flags below; is_flagged looks at both lists.
    std::vector<std::string> forensic_flags;
    std::optional<std::string> audit_note;
    std::vector<std::string> investigative_actions;
    std::optional<std::string> merchant_context;
    std::vector<TransactionFlag> flags;
    std::optional<std::string> currency_symbol;
    std::optional<std::string> currency_position;

    static const Schema<Transaction>& schema();
};

// The one rule of what counts as flagged, for every count and sum of flagged lines: a line
// with any forensic flag or any flag.
bool is_flagged(const Transaction& t);

struct AuthenticityFinding {
    std::string code;
    std::string title;
    std::string severity;
    std::string detail;
    TextMap<Json> evidence;

    static const Schema<AuthenticityFinding>& schema();
};

struct SignatureInfo {
    bool present = false;
    // Agrees with present being false. Code that records a signature has to set both, since
    // nothing links them.
    std::string status = "unsigned";
    int signature_count = 0;
    std::optional<std::string> signer_organization;
    std::optional<std::string> signer_common_name;
    std::vector<std::string> issuer_chain;
    std::optional<std::string> trust_anchor;
    // Kept as optional text, so it is not checked as a time here.
    std::optional<std::string> signing_time;
    bool timestamped = false;
    bool covers_whole_document = false;
    bool integrity_intact = false;
    std::optional<std::string> digest_algorithm;
    std::optional<std::string> signature_algorithm;
    std::string detail;

    static const Schema<SignatureInfo>& schema();
};

struct AuthenticityReport {
    bool applicable = true;
    // An untouched report reads as applicable, with this band and score 0, so code that reaches
    // another verdict has to set the band as well as the score.
    std::string risk_band = "clean";
    int risk_score = 0;
    std::vector<AuthenticityFinding> findings;
    // Nullopt means that no signature details are attached, which differs from a SignatureInfo
    // whose present is false.
    std::optional<SignatureInfo> signature;
    std::vector<std::string> checks_run;
    std::string analyzer_version = "1.0";

    static const Schema<AuthenticityReport>& schema();
};

struct Statement {
    std::string id;
    std::string file_name;
    std::string file_hash;
    std::string source_format = "pdf_digital";
    std::optional<std::string> bank_name;
    std::optional<std::string> bank_id;
    // The first thing account_key looks at. Filling it in on a statement that had only a mask
    // changes the key from "mh:" to "acct:" and so moves the statement to another group.
    std::optional<std::string> account_number;
    std::optional<std::string> account_number_masked;
    std::optional<std::string> account_holder;
    Date period_start;
    Date period_end;
    Decimal opening_balance;
    Decimal closing_balance;
    Decimal closing_balance_calculated;
    Decimal total_credits;
    Decimal total_debits;
    std::vector<Transaction> transactions;
    // A separate list, so a loop or sum over transactions leaves these lines out.
    std::vector<Transaction> deleted_transactions;
    std::string parse_method = "text";
    // Starts at 1.0, so a parser with doubts has to lower it explicitly.
    double parse_confidence = 1.0;
    std::optional<int> ocr_pages_detected;
    int low_confidence_rows = 0;
    std::optional<std::string> layout_fingerprint;
    std::optional<TextMap<Json>> parser_metadata;
    bool balances_synthesised = false;
    bool closing_balance_detected = true;
    // Nullopt keeps a total that was not recorded apart from a total of zero; test for a value
    // before comparing.
    std::optional<Decimal> printed_total_debits;
    std::optional<Decimal> printed_total_credits;
    std::optional<std::string> currency_symbol;
    std::optional<std::string> currency_position;
    Timestamp created_at;
    std::optional<AuthenticityReport> authenticity;

    static const Schema<Statement>& schema();
};

// Which account a statement belongs to, the one rule of every grouping of statements by account:
// "acct:" and the identity of its full number (any spacing or case); without one, "mh:" with its
// holder case-folded and its masked number ("****1234" alone would join two banks' accounts);
// without either, "id:" and the statement's id.
std::string account_key(const Statement& statement);

struct Discrepancy {
    // Refers to a Transaction by its id, not by pointer, so a result can be stored or sent without
    // the statement.
    std::string transaction_id;
    int position = 0;
    std::string date;
    std::string description;
    Decimal expected_balance;
    Decimal printed_balance;
    Decimal difference;
    std::string severity;
    std::vector<std::string> possible_explanations;

    static const Schema<Discrepancy>& schema();
};

struct VerificationResult {
    bool is_clean = true;
    // Not computed from the list below: code that adds or removes a discrepancy must update this
    // and is_clean too.
    int discrepancy_count = 0;
    std::vector<Discrepancy> discrepancies;
    Decimal opening_balance;
    Decimal closing_balance_printed;
    Decimal closing_balance_calculated;
    Decimal total_variance;
    bool requires_manual_confirmation = false;
    bool requires_manual_mapping = false;
    std::optional<std::string> manual_mapping_reason;

    static const Schema<VerificationResult>& schema();
};

struct RejectedDocument {
    std::string id;
    std::optional<std::string> account_id;
    std::string file_name;
    std::string error_code = "NO_TEXT_LAYER";
    std::optional<AuthenticityReport> authenticity;
    // Optional text here, whereas Statement::created_at is a required Timestamp; the two can't be
    // compared directly.
    std::optional<std::string> created_at;

    static const Schema<RejectedDocument>& schema();
};

}  // namespace kestrova
