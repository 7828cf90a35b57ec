/*
 * Plain data carriers: the structs hold values and defaults but no logic, and each declares a
 * static schema() that describes its fields. std::optional marks a value that may be absent, so
 * absence stays distinct from zero or false. Small records nest into larger ones: words into pages
 * into a layout reply, and separate findings into one missing-statement result that several report
 * requests then carry. Money is Decimal in the findings and in the main report totals, but text in
 * the per-category maps and in the flow graph.
 */
#pragma once
// Request bodies and replies that carry statements across the HTTP API, and the result records
// that several components exchange (layouts for manual mapping, report requests, the
// missing-statement result, period reports, the money-flow graph).
#include <optional>
#include <string>
#include <vector>

#include "models/statement_records.h"

namespace kestrova {

// The token and the password may be absent, so test them before reading; dereferencing an empty
// optional is undefined behaviour.
struct ParseRequest {
    std::string file_path;
    std::optional<std::string> auth_token;
    std::optional<std::string> pdf_password;

    static const Schema<ParseRequest>& schema();
};

// The struct does not tie its members together: a statement does not imply a verification, and a
// default-built reply holds neither a statement nor an error. Readers have to test each optional
// on its own.
struct ParseResponse {
    std::optional<Statement> statement;
    std::optional<VerificationResult> verification;
    bool manual_mapping_required = false;
    std::optional<std::string> error;
    std::optional<std::string> error_code;
    std::optional<AuthenticityReport> authenticity;

    static const Schema<ParseResponse>& schema();
};

struct PdfWord {
    std::string text;
    double x0 = 0, top = 0, x1 = 0, bottom = 0;
    int block_no = 0, line_no = 0, word_no = 0;

    static const Schema<PdfWord>& schema();
};

// A page without words is an empty list, while a page sent without its picture has no image_data
// at all.
struct PdfPageLayout {
    int page_number = 0;
    double width = 0, height = 0;
    std::vector<PdfWord> words;
    std::optional<std::string> image_data;
    std::optional<std::string> version;

    static const Schema<PdfPageLayout>& schema();
};

struct DetectedMetadata {
    std::optional<std::string> bank_name, account_number, account_holder, opening_balance,
        closing_balance, total_debits, total_credits;

    static const Schema<DetectedMetadata>& schema();
};

struct PdfLayoutResponse {
    // Its size is not the length of the file: ten pages shown out of forty give a size of 10 and a
    // page_count of 40.
    std::vector<PdfPageLayout> pages;
    std::optional<DetectedMetadata> detected_metadata;
    std::optional<std::string> error;
    // Every page of the file, of which `pages` shows a range.
    std::optional<int> page_count;

    static const Schema<PdfLayoutResponse>& schema();
};

// A box the user draws on a page, in page fractions (not the layout records' box).
struct BoundingBox {
    // kestrova::layout has its own BoundingBox, and an unqualified name inside that namespace
    // finds that one; code there must write kestrova::BoundingBox to get this type.
    int page = 0;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    static const Schema<BoundingBox>& schema();
};

// Boxes and typed values are independent optionals, so a bank name can arrive as a box, as text,
// as both or as neither. The first debit and credit and the columns exist only as boxes, the two
// totals only as text.
struct InteractiveMappingRequest {
    std::string file_path;
    std::optional<BoundingBox> bank_name_bbox, bic_bbox, account_holder_bbox, iban_bbox,
        opening_balance_bbox, closing_balance_bbox, first_debit_bbox, first_credit_bbox,
        date_column_bbox, description_column_bbox, debit_column_bbox, credit_column_bbox;
    double v_offset = 0.0;
    std::optional<std::string> bank_name, bic, account_holder, account_number, opening_balance,
        closing_balance, total_debits, total_credits;
    std::optional<std::string> auth_token;
    std::optional<std::string> date_format;
    std::optional<std::string> currency_symbol;
    // Opens an encrypted statement for mapping; never stored or logged.
    std::optional<std::string> pdf_password;

    static const Schema<InteractiveMappingRequest>& schema();
};

// Missing-statement result.

struct CaseIdentity {
    std::string full_name;
    std::vector<std::string> name_variants;
    std::string surname;
    std::vector<std::string> uploaded_ibans;
    std::vector<std::string> uploaded_account_numbers;

    static const Schema<CaseIdentity>& schema();
};

// The totals, the net and the count are stored, not computed from one another. Code that adds a
// transaction must update transaction_ids, transaction_count, the totals and net_flow together.
struct MissingAccountEntry {
    std::optional<std::string> iban;
    std::optional<std::string> account_holder_name;
    double detection_confidence = 0;
    Date first_seen, last_seen;
    Decimal total_received, total_sent, net_flow;
    int transaction_count = 0;
    std::vector<std::string> transaction_ids;
    std::string severity = "MEDIUM";
    // This text differs from the default flag of FamilyTransferEntry, although both share the same
    // default severity, so the flag is what tells the two kinds of finding apart.
    std::string flag = "MISSING_STATEMENT";

    static const Schema<MissingAccountEntry>& schema();
};

struct FamilyTransferEntry {
    std::optional<std::string> iban;
    std::string counterparty_name;
    std::string relationship_guess = "possible relative";
    double detection_confidence = 0;
    Date first_seen, last_seen;
    Decimal total_transferred;
    int transaction_count = 0;
    std::vector<std::string> transaction_ids;
    // Both user flags start false, so a new entry carries no decision either way.
    bool user_validated = false;
    bool user_dismissed = false;
    std::string severity = "MEDIUM";
    std::string flag = "FAMILY_TRANSFER";

    static const Schema<FamilyTransferEntry>& schema();
};

// Year and month start at 0, and 0 is no calendar month, so an entry left unfilled can be told
// from a real one.
struct MissingMonthEntry {
    std::string account_number;
    std::string bank_name;
    int year = 0;
    int month = 0;

    static const Schema<MissingMonthEntry>& schema();
};

// Each of the two totals belongs to one kind of finding. Missing months carry no amount and so
// have no total here.
struct MissingStatementResult {
    std::vector<MissingAccountEntry> missing_accounts;
    std::vector<FamilyTransferEntry> family_transfers;
    std::vector<MissingMonthEntry> missing_months;
    Decimal total_missing_flow;
    Decimal total_family_flow;

    static const Schema<MissingStatementResult>& schema();
};

// Report and export requests.

struct ExportRequest {
    std::vector<Statement> statements;
    // Null where a statement was never verified.
    std::vector<std::optional<VerificationResult>> verifications;
    std::string output_path;
    std::optional<MissingStatementResult> missing_result;

    static const Schema<ExportRequest>& schema();
};

// Unlike ExportRequest, this has no place for verifications.
struct CSVExportRequest {
    std::vector<Statement> statements;
    std::string output_path;
    std::optional<MissingStatementResult> missing_result;

    static const Schema<CSVExportRequest>& schema();
};

struct ReportTableExportRequest {
    Statement statement;
    VerificationResult verification;
    std::string title;
    std::vector<std::string> headers;
    // Cells are Json, so one row can mix text, numbers and nulls. The type does not tie the length
    // of a row to the number of headers.
    std::vector<std::vector<Json>> rows;
    std::string output_path;
    std::optional<MissingStatementResult> missing_result;

    static const Schema<ReportTableExportRequest>& schema();
};

// The verification elements are not optional here, so the null placeholder that ExportRequest uses
// for an unverified statement cannot be expressed.
struct ForensicReportRequest {
    std::vector<Statement> statements;
    std::vector<VerificationResult> verifications;
    std::string output_path;
    std::string scope = "generic";
    std::optional<MissingStatementResult> missing_result;
    // A free-form map rather than a CaseIdentity, so the type guarantees none of that struct's
    // fields; look up each key before using it.
    std::optional<TextMap<Json>> case_identity;
    TextMap<std::string> account_types;
    std::optional<std::string> case_label;
    std::optional<std::string> prepared_by;
    bool use_ai_narrative = true;
    std::string language = "en";
    std::vector<RejectedDocument> rejected_documents;
    std::optional<std::string> sankey_image;

    static const Schema<ForensicReportRequest>& schema();
};

struct AdvisorReportRequest {
    std::vector<Statement> statements;
    std::vector<VerificationResult> verifications;
    std::string output_path;
    std::optional<MissingStatementResult> missing_result;
    TextMap<std::string> account_types;
    std::optional<std::string> holder_name;
    // Optional so that having no goal stays distinct from a goal of zero.
    std::optional<Decimal> savings_goal_annual;
    bool use_ai_narrative = true;
    std::string language = "en";
    std::optional<std::string> sankey_image;

    static const Schema<AdvisorReportRequest>& schema();
};

struct ExpensesReportRequest {
    std::vector<Statement> statements;
    std::string output_path;
    std::vector<VerificationResult> verifications;
    TextMap<std::string> account_types;
    std::optional<std::string> holder_name;
    std::string language = "en";

    static const Schema<ExpensesReportRequest>& schema();
};

// Period reports.

struct MonthSummary {
    int month = 0;
    int year = 0;
    std::string label;
    Decimal total_debit, total_credit, net_flow;
    // These totals are text while the month's own totals above are Decimal, so they must be parsed
    // before the two can be compared or summed.
    TextMap<std::string> category_totals, subcategory_totals, payment_method_totals;
    int flagged_count = 0;
    std::vector<int> segment_keys;

    static const Schema<MonthSummary>& schema();
};

struct PeriodReport {
    std::string period_label;
    Date period_start, period_end;
    std::string account_number;
    std::string account_holder;
    Decimal total_debit, total_credit, net_flow, opening_balance, closing_balance;
    TextMap<std::string> category_totals, subcategory_totals, payment_method_totals;
    std::vector<std::string> flagged_transaction_ids;
    // Stored separately from flagged_transaction_ids, so a change to that list has to be matched
    // here.
    int flagged_count = 0;
    std::vector<std::string> source_files;
    int transaction_count = 0;
    std::vector<MonthSummary> monthly_breakdown;

    static const Schema<PeriodReport>& schema();
};

// Money-flow graph; its amounts are text (two places).

struct FlowNode {
    std::string id;
    std::string label;
    std::string node_type;
    // Adding these with + joins the text: "12.50" and "3.00" would give "12.503.00". Convert to
    // Decimal first.
    std::string total_flow, net_flow;
    int transaction_count = 0;
    std::vector<std::string> forensic_flags;
    bool is_uploaded = true;
    // Children are named by text rather than nested, so the graph keeps its nodes in one flat
    // list.
    std::vector<std::string> children;
    TextMap<Json> metadata;
    std::vector<int> transaction_row_numbers;

    static const Schema<FlowNode>& schema();
};

struct FlowEdge {
    std::string id;
    // The ends are text ids, not pointers, so copying the graph or reordering its nodes does not
    // break an edge.
    std::string source_id, target_id;
    std::string edge_type;
    std::string total_amount;
    int transaction_count = 0;
    bool is_flagged = false;
    std::optional<Date> date_start, date_end;

    static const Schema<FlowEdge>& schema();
};

struct MoneyFlowGraph {
    std::string period_label;
    Date period_start, period_end;
    std::optional<std::string> account_holder;
    std::string currency;
    std::vector<FlowNode> nodes;
    std::vector<FlowEdge> edges;
    std::string total_debit, total_credit, total_flagged, total_untraced, missing_total_flow;
    int transaction_count = 0;

    static const Schema<MoneyFlowGraph>& schema();
};

}  // namespace kestrova
