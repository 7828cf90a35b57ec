/*
 * Binds the statement records to their JSON keys and supplies the small rules shared around them:
 * the text of a flag type, whether a line counts as flagged, and which account a statement belongs
 * to. The schemas are built once, on first use, and returned by reference. A statement nests its
 * transactions with their flags and an authenticity report, so a change to an inner schema also
 * changes the JSON of a statement. Flag text comes from one table read by enum position, which
 * makes the order of that table part of the contract.
 */
#include "models/statement_records.h"

#include <cctype>

#include "core/account_number.h"
#include "core/text.h"

namespace kestrova {
namespace {

// The position in this table is the link to FlagType: entry 0 is BALANCE_DISCREPANCY and entry 22
// is GAMBLING, as in the enum. A new type has to be inserted at the same place in both lists, or
// the types after it take on a neighbour's name.
const std::vector<std::string_view>& flag_names() {
    static const std::vector<std::string_view> names = {
        "BALANCE_DISCREPANCY",
        "MISSING_DATE_SEQUENCE",
        "DUPLICATE_TRANSACTION",
        "ASSET_CONCEALMENT_RISK",
        "INVESTMENT_PLATFORM",
        "CRYPTO_EXCHANGE",
        "LARGE_CASH_WITHDRAWAL",
        "FOREIGN_TRANSFER",
        "UNDISCLOSED_TRANSFER",
        "POSSIBLE_ASSET_MOVEMENT",
        "MISSING_STATEMENT",
        "FAMILY_TRANSFER",
        "EXPENSE_INFLATION_RISK",
        "POSSIBLE_CASH_BACK_SCHEME",
        "ROUND_NUMBER_RETAIL",
        "PRE_FILING_EXPENSE_SPIKE",
        "EXPENSE_EXCEEDS_INCOME",
        "ABNORMAL_CATEGORY_CONCENTRATION",
        "UNDISCLOSED_INCOME",
        "POSSIBLE_BUSINESS_ACTIVITY",
        "PRE_FILING_ACTIVITY",
        "ADULT_SERVICES",
        "GAMBLING",
        "LEGAL_ACTIVITY",
        "FINANCIAL_ASSETS",
    };
    return names;
}

}  // namespace

// Builds the list from the name table rather than from the enum, so its length is the number of
// names. A member added to the enum without a name would be left out here.
const std::vector<FlagType>& all_flag_types() {
    static const std::vector<FlagType> all = [] {
        std::vector<FlagType> v;
        // The cast is valid because the enum sets no explicit values: its members run from 0
        // upwards without gaps, matching the indexes.
        for (size_t i = 0; i < flag_names().size(); ++i)
            v.push_back(static_cast<FlagType>(i));
        return v;
    }();
    return all;
}

// Uses at(), so a value outside the table throws std::out_of_range instead of reading past its
// end. The returned view points at a string literal and stays valid for the whole run.
std::string_view flag_type_name(FlagType t) {
    return flag_names().at(static_cast<size_t>(t));
}

// Lowers the table's name letter by letter, so the stored value needs no second table:
// LEGAL_ACTIVITY becomes "legal_activity", the underscore passing through unchanged.
std::string flag_type_value(FlagType t) {
    std::string v(flag_type_name(t));
    // The cast to unsigned char is needed because std::tolower has undefined behaviour for
    // negative values other than EOF, and plain char may be signed.
    for (auto& c : v)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return v;
}

// Taking the enum guarantees a known flag_type. The severity is stored as given; its set is named
// only in the schema, so callers must pass one of the words in kSeverity.
TransactionFlag TransactionFlag::make(FlagType type, std::string severity,
                                      std::string description) {
    return TransactionFlag{flag_type_value(type), std::move(severity), std::move(description)};
}

// All three keys are required. Only severity is tied to a fixed set; flag_type is accepted as free
// text, so a stored flag may carry a word that FlagType does not have.
const Schema<TransactionFlag>& TransactionFlag::schema() {
    using T = TransactionFlag;
    static const Schema<T> s = Schema<T>()
                                   .field("flag_type", &T::flag_type, req())
                                   .field("severity", &T::severity, req().one_of(kSeverity))
                                   .field("description", &T::description, req());
    return s;
}

// Either list is enough, and a line with entries in both still counts once. The forensic_tier is
// not consulted, so a line with a tier but two empty lists is not flagged.
bool is_flagged(const Transaction& t) {
    return !t.forensic_flags.empty() || !t.flags.empty();
}

// The required keys are the ones that place a line and tie it to the running balance: id, date,
// both description forms, amount, the three balance figures, page and row. Categorisation and
// forensic results are optional, so a line can be read before those steps have run. An optional
// field with one_of may be absent, but a value that is given must come from its set.
const Schema<Transaction>& Transaction::schema() {
    using T = Transaction;
    static const Schema<T> s =
        Schema<T>()
            .field("id", &T::id, req())
            .field("date", &T::date, req())
            .field("description", &T::description, req())
            .field("description_clean", &T::description_clean, req())
            .field("description_normalised", &T::description_normalised)
            .field("amount", &T::amount, req())
            .field("balance", &T::balance, req())
            .field("balance_calculated", &T::balance_calculated, req())
            .field("balance_discrepancy", &T::balance_discrepancy, req())
            .field("page_number", &T::page_number, req())
            .field("row_number", &T::row_number, req())
            .field("counterparty_iban", &T::counterparty_iban)
            .field("counterparty_name", &T::counterparty_name)
            .field("category", &T::category)
            .field("subcategory", &T::subcategory)
            .field("payment_method", &T::payment_method)
            .field("category_confidence", &T::category_confidence)
            .field("category_source", &T::category_source)
            .field("household_relevance", &T::household_relevance,
                   opt().one_of(kHouseholdRelevance))
            .field("alimony_weight", &T::alimony_weight)
            .field("forensic_tier", &T::forensic_tier, opt().one_of(kForensicTier))
            .field("forensic_flags", &T::forensic_flags)
            .field("audit_note", &T::audit_note)
            .field("investigative_actions", &T::investigative_actions)
            .field("merchant_context", &T::merchant_context)
            .field("flags", &T::flags)
            .field("currency_symbol", &T::currency_symbol)
            .field("currency_position", &T::currency_position, opt().one_of(kCurrencyPosition));
    return s;
}

// Evidence is the one optional key: a finding can stand on its code, title, severity and detail
// alone. Its values are arbitrary JSON, so each kind of finding can attach its own members.
const Schema<AuthenticityFinding>& AuthenticityFinding::schema() {
    using T = AuthenticityFinding;
    static const Schema<T> s = Schema<T>()
                                   .field("code", &T::code, req())
                                   .field("title", &T::title, req())
                                   .field("severity", &T::severity, req().one_of(kSeverity))
                                   .field("detail", &T::detail, req())
                                   .field("evidence", &T::evidence);
    return s;
}

// No key is required, so an empty object reads as the member defaults: no signature present, a
// count of 0 and the status "unsigned".
const Schema<SignatureInfo>& SignatureInfo::schema() {
    using T = SignatureInfo;
    static const Schema<T> s = Schema<T>()
                                   .field("present", &T::present)
                                   .field("status", &T::status, opt().one_of(kSignatureStatus))
                                   .field("signature_count", &T::signature_count)
                                   .field("signer_organization", &T::signer_organization)
                                   .field("signer_common_name", &T::signer_common_name)
                                   .field("issuer_chain", &T::issuer_chain)
                                   .field("trust_anchor", &T::trust_anchor)
                                   .field("signing_time", &T::signing_time)
                                   .field("timestamped", &T::timestamped)
                                   .field("covers_whole_document", &T::covers_whole_document)
                                   .field("integrity_intact", &T::integrity_intact)
                                   .field("digest_algorithm", &T::digest_algorithm)
                                   .field("signature_algorithm", &T::signature_algorithm)
                                   .field("detail", &T::detail);
    return s;
}

// No key is required here either; what is absent keeps its default, such as risk score 0. The band
// has to be a word of kRiskBand, while the score has no range set in this schema.
const Schema<AuthenticityReport>& AuthenticityReport::schema() {
    using T = AuthenticityReport;
    static const Schema<T> s = Schema<T>()
                                   .field("applicable", &T::applicable)
                                   .field("risk_band", &T::risk_band, opt().one_of(kRiskBand))
                                   .field("risk_score", &T::risk_score)
                                   .field("findings", &T::findings)
                                   .field("signature", &T::signature)
                                   .field("checks_run", &T::checks_run)
                                   .field("analyzer_version", &T::analyzer_version);
    return s;
}

// Identity, period, balances, totals, the transaction list and the creation time are required. The
// account fields are optional, which is why account_key needs fallbacks. Fields with a default,
// such as parse_method and closing_balance_detected, may be left out by a sender and then keep the
// value declared in the struct.
const Schema<Statement>& Statement::schema() {
    using T = Statement;
    static const Schema<T> s =
        Schema<T>()
            .field("id", &T::id, req())
            .field("file_name", &T::file_name, req())
            .field("file_hash", &T::file_hash, req())
            .field("source_format", &T::source_format, opt().one_of(kSourceFormat))
            .field("bank_name", &T::bank_name)
            .field("bank_id", &T::bank_id)
            .field("account_number", &T::account_number)
            .field("account_number_masked", &T::account_number_masked)
            .field("account_holder", &T::account_holder)
            .field("period_start", &T::period_start, req())
            .field("period_end", &T::period_end, req())
            .field("opening_balance", &T::opening_balance, req())
            .field("closing_balance", &T::closing_balance, req())
            .field("closing_balance_calculated", &T::closing_balance_calculated, req())
            .field("total_credits", &T::total_credits, req())
            .field("total_debits", &T::total_debits, req())
            .field("transactions", &T::transactions, req())
            .field("deleted_transactions", &T::deleted_transactions)
            .field("parse_method", &T::parse_method, opt().one_of(kParseMethod))
            .field("parse_confidence", &T::parse_confidence)
            .field("ocr_pages_detected", &T::ocr_pages_detected)
            .field("low_confidence_rows", &T::low_confidence_rows)
            .field("layout_fingerprint", &T::layout_fingerprint)
            .field("parser_metadata", &T::parser_metadata)
            .field("balances_synthesised", &T::balances_synthesised)
            .field("closing_balance_detected", &T::closing_balance_detected)
            .field("printed_total_debits", &T::printed_total_debits)
            .field("printed_total_credits", &T::printed_total_credits)
            .field("currency_symbol", &T::currency_symbol)
            .field("currency_position", &T::currency_position, opt().one_of(kCurrencyPosition))
            .field("created_at", &T::created_at, req())
            .field("authenticity", &T::authenticity);
    return s;
}

// The date and description are optional and fall back to empty text, but the three amounts and the
// position are required. The explanations must be sent as well, since their key is marked
// required.
const Schema<Discrepancy>& Discrepancy::schema() {
    using T = Discrepancy;
    static const Schema<T> s =
        Schema<T>()
            .field("transaction_id", &T::transaction_id, req())
            .field("position", &T::position, req())
            .field("date", &T::date)
            .field("description", &T::description)
            .field("expected_balance", &T::expected_balance, req())
            .field("printed_balance", &T::printed_balance, req())
            .field("difference", &T::difference, req())
            .field("severity", &T::severity, req().one_of(kSeverity))
            .field("possible_explanations", &T::possible_explanations, req());
    return s;
}

// The verdict, the count and the list are three separate required keys, and the schema does not
// compare them. Code that fills a result has to keep them in agreement. The two manual-step
// switches default to false and the reason to nullopt.
const Schema<VerificationResult>& VerificationResult::schema() {
    using T = VerificationResult;
    static const Schema<T> s =
        Schema<T>()
            .field("is_clean", &T::is_clean, req())
            .field("discrepancy_count", &T::discrepancy_count, req())
            .field("discrepancies", &T::discrepancies, req())
            .field("opening_balance", &T::opening_balance, req())
            .field("closing_balance_printed", &T::closing_balance_printed, req())
            .field("closing_balance_calculated", &T::closing_balance_calculated, req())
            .field("total_variance", &T::total_variance, req())
            .field("requires_manual_confirmation", &T::requires_manual_confirmation)
            .field("requires_manual_mapping", &T::requires_manual_mapping)
            .field("manual_mapping_reason", &T::manual_mapping_reason);
    return s;
}

// Only id and file_name are required. A record without an error_code takes the struct's default
// code rather than an empty one.
const Schema<RejectedDocument>& RejectedDocument::schema() {
    using T = RejectedDocument;
    static const Schema<T> s = Schema<T>()
                                   .field("id", &T::id, req())
                                   .field("account_id", &T::account_id)
                                   .field("file_name", &T::file_name, req())
                                   .field("error_code", &T::error_code)
                                   .field("authenticity", &T::authenticity)
                                   .field("created_at", &T::created_at);
    return s;
}

// Tries the strongest evidence first and stops at the first that is present. The prefixes keep the
// three kinds of key apart, so an account number can't collide with a statement id of the same
// text.
std::string account_key(const Statement& s) {
    // An absent number is passed on as empty text, so nullopt and "" take the same path.
    const std::string full = account_identity(s.account_number.value_or(""));
    if (!full.empty()) return "acct:" + full;
    const std::string masked = text::strip(s.account_number_masked.value_or(""));
    const std::string holder = text::strip(s.account_holder.value_or(""));
    // One of the two parts is enough. Holder " A. Holder " with mask "****1234" gives "mh:a.
    // holder|****1234"; a mask alone gives "mh:|****1234". The bar is written even when a part is
    // empty, so a holder-only key and a mask-only key stay distinct.
    if (!masked.empty() || !holder.empty()) return "mh:" + text::casefold(holder) + "|" + masked;
    // With nothing to identify the account, the statement forms a group of its own, so unknown
    // accounts are not merged with one another.
    return "id:" + s.id;
}

}  // namespace kestrova
