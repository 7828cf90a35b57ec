// Records as the service writes them (every key present) for tests that stand
// in for its replies: the keys a test names, the service's defaults for the rest.
import type * as wire from "../api/records.generated";
import type { ModelStatus } from "../api/types";

// A record with only the keys a test names, for code that reads no others.
export function only<T>(keys: Partial<T>): T {
  return keys as T;
}

export function transactionRecord(
  t: Partial<wire.Transaction> & Pick<wire.Transaction, "id" | "date" | "amount">,
): wire.Transaction {
  const description = t.description ?? "";
  const balance = t.balance ?? "0.00";
  return {
    description,
    description_clean: description,
    description_normalised: description,
    balance,
    balance_calculated: balance,
    balance_discrepancy: "0.00",
    page_number: 1,
    row_number: 0,
    counterparty_iban: null,
    counterparty_name: null,
    category: null,
    subcategory: null,
    payment_method: null,
    category_confidence: null,
    category_source: null,
    household_relevance: null,
    alimony_weight: null,
    forensic_tier: null,
    forensic_flags: [],
    audit_note: null,
    investigative_actions: [],
    merchant_context: null,
    flags: [],
    currency_symbol: null,
    currency_position: null,
    ...t,
  };
}

type Required = "id" | "opening_balance" | "closing_balance" | "period_start" | "period_end";

export function statementRecord(s: Partial<wire.Statement> & Pick<wire.Statement, Required>): wire.Statement {
  return {
    file_name: `${s.id}.pdf`,
    file_hash: s.id,
    source_format: "pdf_digital",
    bank_name: null,
    bank_id: null,
    account_number: null,
    account_number_masked: null,
    account_holder: null,
    closing_balance_calculated: s.closing_balance,
    total_credits: "0.00",
    total_debits: "0.00",
    transactions: [],
    deleted_transactions: [],
    parse_method: "text",
    parse_confidence: 1,
    ocr_pages_detected: null,
    low_confidence_rows: 0,
    layout_fingerprint: null,
    parser_metadata: null,
    balances_synthesised: false,
    closing_balance_detected: true,
    printed_total_debits: null,
    printed_total_credits: null,
    currency_symbol: null,
    currency_position: null,
    created_at: "2024-01-01T00:00:00",
    authenticity: null,
    ...s,
  };
}

export function verificationRecord(v: Partial<wire.VerificationResult> = {}): wire.VerificationResult {
  return {
    is_clean: true,
    discrepancy_count: 0,
    discrepancies: [],
    opening_balance: "0.00",
    closing_balance_printed: "0.00",
    closing_balance_calculated: "0.00",
    total_variance: "0.00",
    requires_manual_confirmation: false,
    requires_manual_mapping: false,
    manual_mapping_reason: null,
    ...v,
  };
}

export function parseReply(r: Partial<wire.ParseResponse> = {}): wire.ParseResponse {
  return {
    statement: null,
    verification: null,
    manual_mapping_required: false,
    error: null,
    error_code: null,
    authenticity: null,
    ...r,
  };
}

export function pageLayout(
  p: Partial<wire.PdfPageLayout> & Pick<wire.PdfPageLayout, "page_number" | "width" | "height">,
): wire.PdfPageLayout {
  return { words: [], image_data: null, version: null, ...p };
}

export function detectedMetadata(m: Partial<wire.DetectedMetadata> = {}): wire.DetectedMetadata {
  return {
    bank_name: null,
    account_number: null,
    account_holder: null,
    opening_balance: null,
    closing_balance: null,
    total_debits: null,
    total_credits: null,
    ...m,
  };
}

export function layoutReply(r: Partial<wire.PdfLayoutResponse> = {}): wire.PdfLayoutResponse {
  return { pages: [], detected_metadata: null, error: null, page_count: null, ...r };
}

export function modelStatus(s: Partial<ModelStatus> = {}): ModelStatus {
  return {
    state: "unknown",
    progress_pct: 0,
    downloaded_bytes: 0,
    total_bytes: 0,
    error: null,
    model_path: null,
    active_model_id: null,
    target_model_id: null,
    started_at: null,
    completed_at: null,
    ...s,
  };
}
