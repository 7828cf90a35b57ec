// The records the service exchanges with the interface, as it writes them.
// Money and decimal figures travel as text ("-12.50") so no binary rounding
// touches them; dates are ISO calendar dates ("2024-03-01").

export type Money = string;
export type IsoDate = string;

export interface TransactionFlag {
  flag_type: string;
  severity: string;
  description: string;
}

export interface Transaction {
  id: string;
  date: IsoDate;
  description: string;
  description_clean?: string;
  description_normalised?: string;
  amount: Money;
  balance: Money;
  balance_calculated?: Money;
  balance_discrepancy?: Money;
  page_number?: number;
  row_number: number;
  counterparty_iban?: string | null;
  counterparty_name?: string | null;
  category?: string | null;
  subcategory?: string | null;
  payment_method?: string | null;
  category_confidence?: number | null;
  category_source?: string | null;
  household_relevance?: string | null;
  alimony_weight?: number | null;
  forensic_tier?: string | null;
  forensic_flags?: string[];
  audit_note?: string | null;
  investigative_actions?: string[];
  merchant_context?: string | null;
  flags?: TransactionFlag[];
  currency_symbol?: string | null;
  currency_position?: string | null;
  // The service keeps every key the interface sends.
  [key: string]: unknown;
}

export interface AuthenticityFinding {
  code: string;
  title: string;
  severity: string;
  detail: string;
  evidence: Record<string, unknown>;
}

export interface SignatureInfo {
  present: boolean;
  status: string;
  signature_count: number;
  signer_organization?: string | null;
  signer_common_name?: string | null;
  issuer_chain: string[];
  trust_anchor?: string | null;
  signing_time?: string | null;
  timestamped: boolean;
  covers_whole_document: boolean;
  integrity_intact: boolean;
  digest_algorithm?: string | null;
  signature_algorithm?: string | null;
  detail: string;
}

export interface AuthenticityReport {
  applicable: boolean;
  risk_band: string;
  risk_score: number;
  findings: AuthenticityFinding[];
  signature?: SignatureInfo | null;
  checks_run: string[];
  analyzer_version: string;
}

export interface Statement {
  id: string;
  file_name: string;
  file_hash: string;
  source_format?: string;
  bank_name?: string | null;
  bank_id?: string | null;
  account_number?: string | null;
  account_number_masked?: string | null;
  account_holder?: string | null;
  period_start: IsoDate | null;
  period_end: IsoDate | null;
  opening_balance: Money;
  closing_balance: Money;
  closing_balance_calculated?: Money;
  total_credits?: Money;
  total_debits?: Money;
  transactions: Transaction[];
  deleted_transactions?: Transaction[];
  parse_method?: string;
  parse_confidence?: number;
  ocr_pages_detected?: number | null;
  low_confidence_rows?: number;
  layout_fingerprint?: string | null;
  parser_metadata?: Record<string, unknown> | null;
  balances_synthesised?: boolean;
  closing_balance_detected?: boolean;
  printed_total_debits?: Money | null;
  printed_total_credits?: Money | null;
  currency_symbol?: string | null;
  currency_position?: string | null;
  created_at?: string;
  authenticity?: AuthenticityReport | null;
  // The bank account that holds it, once it belongs to a case.
  accountId?: string;
  [key: string]: unknown;
}

export interface Discrepancy {
  transaction_id: string;
  position: number;
  date: string;
  description: string;
  expected_balance: Money;
  printed_balance: Money;
  difference: Money;
  severity: string;
  possible_explanations: string[];
}

export interface VerificationResult {
  is_clean: boolean;
  discrepancy_count: number;
  discrepancies: Discrepancy[];
  opening_balance: Money;
  closing_balance_printed: Money;
  closing_balance_calculated: Money;
  total_variance: Money;
  requires_manual_confirmation?: boolean;
  requires_manual_mapping?: boolean;
  manual_mapping_reason?: string | null;
}

export interface RejectedDocument {
  id: string;
  account_id?: string | null;
  file_name: string;
  error_code: string;
  authenticity?: AuthenticityReport | null;
  created_at?: string | null;
}

export interface ParseResponse {
  statement?: Statement | null;
  verification?: VerificationResult | null;
  manual_mapping_required?: boolean;
  error?: string | null;
  error_code?: string | null;
  authenticity?: AuthenticityReport | null;
}

export interface PdfWord {
  text: string;
  x0: number;
  top: number;
  x1: number;
  bottom: number;
  block_no: number;
  line_no: number;
  word_no: number;
}

export interface PdfPageLayout {
  page_number: number;
  width: number;
  height: number;
  words: PdfWord[];
  image_data?: string | null;
  version?: string | null;
}

export interface DetectedMetadata {
  bank_name?: string | null;
  account_number?: string | null;
  account_holder?: string | null;
  opening_balance?: string | null;
  closing_balance?: string | null;
  total_debits?: string | null;
  total_credits?: string | null;
}

export interface PdfLayoutResponse {
  pages: PdfPageLayout[];
  detected_metadata?: DetectedMetadata | null;
  error?: string | null;
  // Every page of the file; `pages` holds a range of them.
  page_count?: number | null;
}

// A box drawn on a page, in page fractions.
export interface BoundingBox {
  page: number;
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

export interface InteractiveMappingRequest {
  file_path: string;
  bank_name_bbox?: BoundingBox | null;
  bic_bbox?: BoundingBox | null;
  account_holder_bbox?: BoundingBox | null;
  iban_bbox?: BoundingBox | null;
  opening_balance_bbox?: BoundingBox | null;
  closing_balance_bbox?: BoundingBox | null;
  first_debit_bbox?: BoundingBox | null;
  first_credit_bbox?: BoundingBox | null;
  date_column_bbox?: BoundingBox | null;
  description_column_bbox?: BoundingBox | null;
  debit_column_bbox?: BoundingBox | null;
  credit_column_bbox?: BoundingBox | null;
  v_offset?: number;
  bank_name?: string | null;
  bic?: string | null;
  account_holder?: string | null;
  account_number?: string | null;
  opening_balance?: string | null;
  closing_balance?: string | null;
  total_debits?: string | null;
  total_credits?: string | null;
  date_format?: string | null;
  currency_symbol?: string | null;
  pdf_password?: string | null;
}

export interface MissingAccountEntry {
  iban?: string | null;
  account_holder_name?: string | null;
  detection_confidence: number;
  first_seen: IsoDate;
  last_seen: IsoDate;
  total_received: Money;
  total_sent: Money;
  net_flow: Money;
  transaction_count: number;
  transaction_ids: string[];
  severity: string;
  flag: string;
}

export interface FamilyTransferEntry {
  iban?: string | null;
  counterparty_name: string;
  relationship_guess: string;
  detection_confidence: number;
  first_seen: IsoDate;
  last_seen: IsoDate;
  total_transferred: Money;
  transaction_count: number;
  transaction_ids: string[];
  user_validated: boolean;
  user_dismissed: boolean;
  severity: string;
  flag: string;
}

export interface MissingMonthEntry {
  account_number: string;
  bank_name: string;
  year: number;
  month: number;
}

export interface MissingStatementResult {
  missing_accounts: MissingAccountEntry[];
  family_transfers: FamilyTransferEntry[];
  missing_months: MissingMonthEntry[];
  total_missing_flow: Money;
  total_family_flow: Money;
}

// Workspace.

export type AccountType = "personal" | "business" | "joint";

export interface WorkspaceAccount {
  id: string;
  bankName: string;
  accountNumber: string;
  accountType: AccountType | (string & {});
  accountHolder: string;
}

export interface WorkspaceEntity {
  id?: string;
  holderName: string;
  accounts: WorkspaceAccount[];
}

export interface EntitySummary {
  id: string;
  holderName: string;
  createdAt?: string;
  accountCount: number;
  statementCount: number;
  transactionCount: number;
}

export interface StoredStatementEntry {
  statement: Statement;
  verification: VerificationResult | null;
  accountId: string;
}

export interface WorkspaceSnapshot {
  activeEntity: WorkspaceEntity;
  statements: StoredStatementEntry[];
  rejectedDocuments?: RejectedDocument[];
}

export interface WorkspaceReply {
  status: string;
  workspace?: WorkspaceSnapshot;
}

export interface StatementMove {
  previous_account_id: string;
  previous_entity_id?: string | null;
  previous_entity_name?: string | null;
}

export interface SaveStatementReply {
  status: string;
  moved_from?: StatementMove;
}

// Local model.

export type ModelState = "unknown" | "checking" | "downloading" | "ready" | "error" | "no_internet";

export interface ModelStatus {
  state: ModelState | (string & {});
  progress_pct: number;
  downloaded_bytes: number;
  total_bytes: number;
  error?: string | null;
  model_path?: string | null;
  active_model_id?: string | null;
  target_model_id?: string | null;
  started_at?: number | null;
  completed_at?: number | null;
  ok?: boolean;
}

export interface ModelCatalogEntry {
  id: string;
  name: string;
  tier: string;
  filename: string;
  size_label: string;
  size_bytes: number;
  ram_hint: string;
  description: string;
  source_label: string;
  self_hosted: boolean;
  is_default: boolean;
  on_disk: boolean;
  active: boolean;
}

export interface ModelCatalogStatus {
  active_id: string;
  custom: { active: boolean; path: string };
  models: ModelCatalogEntry[];
  status: ModelStatus;
}

// Demo case.

export interface DemoAccountResult {
  holder: string;
  status: string;
  detail?: string | null;
  pdf?: string;
  account_id?: string | null;
  // The shipped copy of the account's statement, when there is one.
  disk_path?: string | null;
}

export interface DemoReseedReply {
  entity_id?: string;
  accounts?: DemoAccountResult[];
  [key: string]: unknown;
}

// A reply the interface passes on without reading it.
export type JsonObject = Record<string, unknown>;
