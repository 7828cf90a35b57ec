/*
 * Describes the records that the service exchanges, by tying each outside key to a member of a
 * struct. Each schema() builds one table in a chain of field() calls and hands out a reference to
 * it; nothing is read or written here. A third argument adds a rule to a field: req() marks it as
 * required, one_of() limits it to a set and range() to an interval. The key strings are a contract
 * with whoever sends or reads these records, so changing one is a change of format even when the
 * code still compiles.
 */
#include "models/exchange_records.h"

namespace kestrova {

// Only the path is marked req(). A token and a password are extras that a request may leave out,
// so the code behind it has to cope without them.
const Schema<ParseRequest>& ParseRequest::schema() {
    using T = ParseRequest;
    // A function-local static is built on the first call, and C++ makes other threads that arrive
    // meanwhile wait, so the chain runs once and all callers share one const object. A member
    // renamed elsewhere but not here fails to compile, while a changed key string goes unnoticed
    // by the compiler.
    static const Schema<T> s = Schema<T>()
                                   .field("file_path", &T::file_path, req())
                                   .field("auth_token", &T::auth_token)
                                   .field("pdf_password", &T::pdf_password);
    // The object lives until static objects are destroyed at exit, so a caller may hold on to the
    // reference instead of copying the schema.
    return s;
}

// Nothing is marked req(), so a reply with just error and error_code fits as well as one with a
// statement and its verification. Readers have to test for the part they need and can't infer it
// from the schema.
const Schema<ParseResponse>& ParseResponse::schema() {
    using T = ParseResponse;
    static const Schema<T> s = Schema<T>()
                                   .field("statement", &T::statement)
                                   .field("verification", &T::verification)
                                   .field("manual_mapping_required", &T::manual_mapping_required)
                                   .field("error", &T::error)
                                   .field("error_code", &T::error_code)
                                   .field("authenticity", &T::authenticity);
    return s;
}

// The text and its four edges go together under req(), since a word that lacks an edge can't be
// placed on the page. The block, line and word numbers are unmarked, so code that orders words by
// them needs another way when they are absent. The vertical edges are called top and bottom here,
// but y0 and y1 in BoundingBox.
const Schema<PdfWord>& PdfWord::schema() {
    using T = PdfWord;
    static const Schema<T> s = Schema<T>()
                                   .field("text", &T::text, req())
                                   .field("x0", &T::x0, req())
                                   .field("top", &T::top, req())
                                   .field("x1", &T::x1, req())
                                   .field("bottom", &T::bottom, req())
                                   .field("block_no", &T::block_no)
                                   .field("line_no", &T::line_no)
                                   .field("word_no", &T::word_no);
    return s;
}

// The words key is marked req(), so a page without text still has to supply the list. The image
// and the version may be missing. Width and height are required as well, because word positions
// mean little without the size of the page they belong to.
const Schema<PdfPageLayout>& PdfPageLayout::schema() {
    using T = PdfPageLayout;
    static const Schema<T> s = Schema<T>()
                                   .field("page_number", &T::page_number, req())
                                   .field("width", &T::width, req())
                                   .field("height", &T::height, req())
                                   .field("words", &T::words, req())
                                   .field("image_data", &T::image_data)
                                   .field("version", &T::version);
    return s;
}

// Each value stands alone and none is marked req(): a bank name may be present with no balances,
// or the reverse. All seven keys recur with the same spelling in InteractiveMappingRequest, so a
// rename here has to be made there too if values are to be carried over key by key.
const Schema<DetectedMetadata>& DetectedMetadata::schema() {
    using T = DetectedMetadata;
    static const Schema<T> s = Schema<T>()
                                   .field("bank_name", &T::bank_name)
                                   .field("account_number", &T::account_number)
                                   .field("account_holder", &T::account_holder)
                                   .field("opening_balance", &T::opening_balance)
                                   .field("closing_balance", &T::closing_balance)
                                   .field("total_debits", &T::total_debits)
                                   .field("total_credits", &T::total_credits);
    return s;
}

// The pages key is marked req() even beside an error, so a failed reply still has to carry it.
// page_count is a value of its own and unmarked; the schema doesn't tie it to the length of pages.
const Schema<PdfLayoutResponse>& PdfLayoutResponse::schema() {
    using T = PdfLayoutResponse;
    static const Schema<T> s = Schema<T>()
                                   .field("pages", &T::pages, req())
                                   .field("detected_metadata", &T::detected_metadata)
                                   .field("error", &T::error)
                                   .field("page_count", &T::page_count);
    return s;
}

// A box is all or nothing: page and the four coordinates are all marked req(). The schema sets no
// order between x0 and x1 or between y0 and y1, and doesn't say whether pages count from 0 or 1,
// so sender and reader must agree on both.
const Schema<BoundingBox>& BoundingBox::schema() {
    using T = BoundingBox;
    static const Schema<T> s = Schema<T>()
                                   .field("page", &T::page, req())
                                   .field("x0", &T::x0, req())
                                   .field("y0", &T::y0, req())
                                   .field("x1", &T::x1, req())
                                   .field("y1", &T::y1, req());
    return s;
}

// Only the path is marked req(). Five items can arrive as a box, as a plain value or as both: bank
// name, BIC, account holder, opening balance and closing balance. The others have one form:
// iban_bbox has no plain twin, and account_number and the two totals have no box. The schema
// doesn't say which form wins when both are sent.
const Schema<InteractiveMappingRequest>& InteractiveMappingRequest::schema() {
    using T = InteractiveMappingRequest;
    // The compiler checks that a member exists, not that it belongs to the key beside it. Where
    // two members share a type, swapping them compiles, so with names as close as first_debit_bbox
    // and debit_column_bbox compare both halves of a line when editing.
    static const Schema<T> s = Schema<T>()
                                   .field("file_path", &T::file_path, req())
                                   .field("bank_name_bbox", &T::bank_name_bbox)
                                   .field("bic_bbox", &T::bic_bbox)
                                   .field("account_holder_bbox", &T::account_holder_bbox)
                                   .field("iban_bbox", &T::iban_bbox)
                                   .field("opening_balance_bbox", &T::opening_balance_bbox)
                                   .field("closing_balance_bbox", &T::closing_balance_bbox)
                                   .field("first_debit_bbox", &T::first_debit_bbox)
                                   .field("first_credit_bbox", &T::first_credit_bbox)
                                   .field("date_column_bbox", &T::date_column_bbox)
                                   .field("description_column_bbox", &T::description_column_bbox)
                                   .field("debit_column_bbox", &T::debit_column_bbox)
                                   .field("credit_column_bbox", &T::credit_column_bbox)
                                   .field("v_offset", &T::v_offset)
                                   .field("bank_name", &T::bank_name)
                                   .field("bic", &T::bic)
                                   .field("account_holder", &T::account_holder)
                                   .field("account_number", &T::account_number)
                                   .field("opening_balance", &T::opening_balance)
                                   .field("closing_balance", &T::closing_balance)
                                   .field("total_debits", &T::total_debits)
                                   .field("total_credits", &T::total_credits)
                                   .field("auth_token", &T::auth_token)
                                   .field("date_format", &T::date_format)
                                   .field("currency_symbol", &T::currency_symbol)
                                   .field("pdf_password", &T::pdf_password);
    return s;
}

// The surname is marked req() next to the full name, so the sender supplies it and nothing here
// derives it by splitting the name. The variants and both account lists may be absent. IBANs and
// account numbers have separate keys, so a search for an uploaded account has to look in both.
const Schema<CaseIdentity>& CaseIdentity::schema() {
    using T = CaseIdentity;
    static const Schema<T> s = Schema<T>()
                                   .field("full_name", &T::full_name, req())
                                   .field("name_variants", &T::name_variants)
                                   .field("surname", &T::surname, req())
                                   .field("uploaded_ibans", &T::uploaded_ibans)
                                   .field("uploaded_account_numbers", &T::uploaded_account_numbers);
    return s;
}

// Neither the IBAN nor the holder's name is marked req(), so an entry can be known by one without
// the other; don't use either as a key without a test. The sums are all required, net_flow
// included: it is sent as a value and not worked out here, so whoever changes total_received or
// total_sent must set it again.
const Schema<MissingAccountEntry>& MissingAccountEntry::schema() {
    using T = MissingAccountEntry;
    static const Schema<T> s = Schema<T>()
                                   .field("iban", &T::iban)
                                   .field("account_holder_name", &T::account_holder_name)
                                   .field("detection_confidence", &T::detection_confidence, req())
                                   .field("first_seen", &T::first_seen, req())
                                   .field("last_seen", &T::last_seen, req())
                                   .field("total_received", &T::total_received, req())
                                   .field("total_sent", &T::total_sent, req())
                                   .field("net_flow", &T::net_flow, req())
                                   .field("transaction_count", &T::transaction_count, req())
                                   .field("transaction_ids", &T::transaction_ids)
                                   .field("severity", &T::severity)
                                   .field("flag", &T::flag);
    return s;
}

// The counterparty's name is marked req() here, unlike the holder's name in MissingAccountEntry,
// while the IBAN stays unmarked in both. One total_transferred takes the place of the received,
// sent and net sums there, so code that handles both kinds can't read the amounts through the same
// keys. user_validated and user_dismissed are two separate keys, and the schema has no rule
// against both being set.
const Schema<FamilyTransferEntry>& FamilyTransferEntry::schema() {
    using T = FamilyTransferEntry;
    static const Schema<T> s = Schema<T>()
                                   .field("iban", &T::iban)
                                   .field("counterparty_name", &T::counterparty_name, req())
                                   .field("relationship_guess", &T::relationship_guess)
                                   .field("detection_confidence", &T::detection_confidence, req())
                                   .field("first_seen", &T::first_seen, req())
                                   .field("last_seen", &T::last_seen, req())
                                   .field("total_transferred", &T::total_transferred, req())
                                   .field("transaction_count", &T::transaction_count, req())
                                   .field("transaction_ids", &T::transaction_ids)
                                   .field("user_validated", &T::user_validated)
                                   .field("user_dismissed", &T::user_dismissed)
                                   .field("severity", &T::severity)
                                   .field("flag", &T::flag);
    return s;
}

// All four fields are marked req(): account, bank, year and month name the gap together, and none
// of them does so alone.
const Schema<MissingMonthEntry>& MissingMonthEntry::schema() {
    using T = MissingMonthEntry;
    // Months count from 1, so January is 1 and December 12. A zero-based month would put January
    // at 0, outside the range. The year has no such limit.
    static const Schema<T> s = Schema<T>()
                                   .field("account_number", &T::account_number, req())
                                   .field("bank_name", &T::bank_name, req())
                                   .field("year", &T::year, req())
                                   .field("month", &T::month, req().range(1, 12));
    return s;
}

// No field is marked req(), so a result with no findings may leave out its lists. Two of the lists
// have a sum beside them, total_missing_flow and total_family_flow; missing_months has none. Mind
// the word order: the related key in MoneyFlowGraph is missing_total_flow.
const Schema<MissingStatementResult>& MissingStatementResult::schema() {
    using T = MissingStatementResult;
    static const Schema<T> s = Schema<T>()
                                   .field("missing_accounts", &T::missing_accounts)
                                   .field("family_transfers", &T::family_transfers)
                                   .field("missing_months", &T::missing_months)
                                   .field("total_missing_flow", &T::total_missing_flow)
                                   .field("total_family_flow", &T::total_family_flow);
    return s;
}

// Statements and verifications travel as two separate keys, both marked req(). The schema doesn't
// compare them, so the sender has to keep them matching. missing_result is unmarked, and an export
// has to work without it.
const Schema<ExportRequest>& ExportRequest::schema() {
    using T = ExportRequest;
    static const Schema<T> s = Schema<T>()
                                   .field("statements", &T::statements, req())
                                   .field("verifications", &T::verifications, req())
                                   .field("output_path", &T::output_path, req())
                                   .field("missing_result", &T::missing_result);
    return s;
}

// The same keys as ExportRequest except verifications, which this request doesn't have. Code
// shared by the two exports can't count on finding them.
const Schema<CSVExportRequest>& CSVExportRequest::schema() {
    using T = CSVExportRequest;
    static const Schema<T> s = Schema<T>()
                                   .field("statements", &T::statements, req())
                                   .field("output_path", &T::output_path, req())
                                   .field("missing_result", &T::missing_result);
    return s;
}

// Takes one statement and one verification, singular keys where the other exports use plural ones.
// The table comes ready made in headers and rows, both marked req(); the schema doesn't compare
// their widths, so a sender with four headers should send four cells in each row.
const Schema<ReportTableExportRequest>& ReportTableExportRequest::schema() {
    using T = ReportTableExportRequest;
    static const Schema<T> s = Schema<T>()
                                   .field("statement", &T::statement, req())
                                   .field("verification", &T::verification, req())
                                   .field("title", &T::title, req())
                                   .field("headers", &T::headers, req())
                                   .field("rows", &T::rows, req())
                                   .field("output_path", &T::output_path, req())
                                   .field("missing_result", &T::missing_result);
    return s;
}

// The largest of the three report requests, yet only statements, verifications and output_path are
// marked req(). Everything about the case, from case_identity to prepared_by, may be missing, so
// the report needs wording for a case with no label and no author.
const Schema<ForensicReportRequest>& ForensicReportRequest::schema() {
    using T = ForensicReportRequest;
    // A limit such as one_of() hangs on a rule object, so an optional field that has one must
    // spell out opt(). The values of scope come from kReportScope. Those of account_types come
    // from kAccountType, which the advisor and expenses reports use too, so a change to that set
    // reaches all three.
    static const Schema<T> s =
        Schema<T>()
            .field("statements", &T::statements, req())
            .field("verifications", &T::verifications, req())
            .field("output_path", &T::output_path, req())
            .field("scope", &T::scope, opt().one_of(kReportScope))
            .field("missing_result", &T::missing_result)
            .field("case_identity", &T::case_identity)
            .field("account_types", &T::account_types, opt().one_of(kAccountType))
            .field("case_label", &T::case_label)
            .field("prepared_by", &T::prepared_by)
            .field("use_ai_narrative", &T::use_ai_narrative)
            .field("language", &T::language)
            .field("rejected_documents", &T::rejected_documents)
            .field("sankey_image", &T::sankey_image);
    return s;
}

// Shares its three req() fields with ForensicReportRequest but has no scope, case fields or
// rejected_documents. In their place come holder_name and savings_goal_annual, both unmarked, so
// the report has to make sense without a goal.
const Schema<AdvisorReportRequest>& AdvisorReportRequest::schema() {
    using T = AdvisorReportRequest;
    static const Schema<T> s =
        Schema<T>()
            .field("statements", &T::statements, req())
            .field("verifications", &T::verifications, req())
            .field("output_path", &T::output_path, req())
            .field("missing_result", &T::missing_result)
            .field("account_types", &T::account_types, opt().one_of(kAccountType))
            .field("holder_name", &T::holder_name)
            .field("savings_goal_annual", &T::savings_goal_annual)
            .field("use_ai_narrative", &T::use_ai_narrative)
            .field("language", &T::language)
            .field("sankey_image", &T::sankey_image);
    return s;
}

// Verifications are unmarked here, though the forensic and advisor requests mark them req(), so
// code shared by the reports must handle their absence. There are no keys for missing_result,
// use_ai_narrative or sankey_image either.
const Schema<ExpensesReportRequest>& ExpensesReportRequest::schema() {
    using T = ExpensesReportRequest;
    static const Schema<T> s =
        Schema<T>()
            .field("statements", &T::statements, req())
            .field("output_path", &T::output_path, req())
            .field("verifications", &T::verifications)
            .field("account_types", &T::account_types, opt().one_of(kAccountType))
            .field("holder_name", &T::holder_name)
            .field("language", &T::language);
    return s;
}

// The month is marked req() but has no range, unlike the one in MissingMonthEntry, so this schema
// alone doesn't promise a value from 1 to 12. The three breakdowns by category, subcategory and
// payment method may be absent while the sums they break down are required.
const Schema<MonthSummary>& MonthSummary::schema() {
    using T = MonthSummary;
    static const Schema<T> s = Schema<T>()
                                   .field("month", &T::month, req())
                                   .field("year", &T::year, req())
                                   .field("label", &T::label, req())
                                   .field("total_debit", &T::total_debit, req())
                                   .field("total_credit", &T::total_credit, req())
                                   .field("net_flow", &T::net_flow, req())
                                   .field("category_totals", &T::category_totals)
                                   .field("subcategory_totals", &T::subcategory_totals)
                                   .field("payment_method_totals", &T::payment_method_totals)
                                   .field("flagged_count", &T::flagged_count)
                                   .field("segment_keys", &T::segment_keys);
    return s;
}

// Opening and closing balance are marked req() here, while DetectedMetadata lets them be missing,
// so a value must be settled before a report is made. Flagged transactions appear twice, as a list
// of ids and as a count; both are plain fields, and whoever fills one must keep the other in line.
const Schema<PeriodReport>& PeriodReport::schema() {
    using T = PeriodReport;
    static const Schema<T> s = Schema<T>()
                                   .field("period_label", &T::period_label, req())
                                   .field("period_start", &T::period_start, req())
                                   .field("period_end", &T::period_end, req())
                                   .field("account_number", &T::account_number)
                                   .field("account_holder", &T::account_holder)
                                   .field("total_debit", &T::total_debit, req())
                                   .field("total_credit", &T::total_credit, req())
                                   .field("net_flow", &T::net_flow, req())
                                   .field("opening_balance", &T::opening_balance, req())
                                   .field("closing_balance", &T::closing_balance, req())
                                   .field("category_totals", &T::category_totals)
                                   .field("subcategory_totals", &T::subcategory_totals)
                                   .field("payment_method_totals", &T::payment_method_totals)
                                   .field("flagged_transaction_ids", &T::flagged_transaction_ids)
                                   .field("flagged_count", &T::flagged_count)
                                   .field("source_files", &T::source_files)
                                   .field("transaction_count", &T::transaction_count)
                                   .field("monthly_breakdown", &T::monthly_breakdown);
    return s;
}

// Both total_flow and net_flow are marked req(), since neither can be worked out from the other.
// The fields that add detail, such as flags, children, metadata and row numbers, are unmarked, so
// a plain node needs just the first six.
const Schema<FlowNode>& FlowNode::schema() {
    using T = FlowNode;
    static const Schema<T> s = Schema<T>()
                                   .field("id", &T::id, req())
                                   .field("label", &T::label, req())
                                   .field("node_type", &T::node_type, req())
                                   .field("total_flow", &T::total_flow, req())
                                   .field("net_flow", &T::net_flow, req())
                                   .field("transaction_count", &T::transaction_count, req())
                                   .field("forensic_flags", &T::forensic_flags)
                                   .field("is_uploaded", &T::is_uploaded)
                                   .field("children", &T::children)
                                   .field("metadata", &T::metadata)
                                   .field("transaction_row_numbers", &T::transaction_row_numbers);
    return s;
}

// Both ends are marked req(), so an edge can't be left open on one side. The schema checks only
// the edge itself and not that source_id and target_id occur among the nodes of a graph; whoever
// builds the graph has to see to that. The two dates are unmarked and may be missing.
const Schema<FlowEdge>& FlowEdge::schema() {
    using T = FlowEdge;
    static const Schema<T> s = Schema<T>()
                                   .field("id", &T::id, req())
                                   .field("source_id", &T::source_id, req())
                                   .field("target_id", &T::target_id, req())
                                   .field("edge_type", &T::edge_type, req())
                                   .field("total_amount", &T::total_amount, req())
                                   .field("transaction_count", &T::transaction_count, req())
                                   .field("is_flagged", &T::is_flagged)
                                   .field("date_start", &T::date_start)
                                   .field("date_end", &T::date_end);
    return s;
}

// Nodes and edges are marked req(), so a period without movements still has to supply both lists.
// transaction_count is unmarked here, although every node and edge must have its own. The five
// sums are sent as values and not added up from the edges, so a graph that is filtered or merged
// needs them set again.
const Schema<MoneyFlowGraph>& MoneyFlowGraph::schema() {
    using T = MoneyFlowGraph;
    static const Schema<T> s = Schema<T>()
                                   .field("period_label", &T::period_label, req())
                                   .field("period_start", &T::period_start, req())
                                   .field("period_end", &T::period_end, req())
                                   .field("account_holder", &T::account_holder)
                                   .field("currency", &T::currency)
                                   .field("nodes", &T::nodes, req())
                                   .field("edges", &T::edges, req())
                                   .field("total_debit", &T::total_debit, req())
                                   .field("total_credit", &T::total_credit, req())
                                   .field("total_flagged", &T::total_flagged, req())
                                   .field("total_untraced", &T::total_untraced, req())
                                   .field("missing_total_flow", &T::missing_total_flow, req())
                                   .field("transaction_count", &T::transaction_count);
    return s;
}

}  // namespace kestrova
