// The records the service exchanges with the interface, as it writes them.
// Those the service declares in its record tables come from records.generated.ts
// (written from the tables: every key present, null where there is no value,
// money as the decimal's text); the replies its routes build by hand are typed
// here and beside their API functions, key for key as the routes build them.
import type * as wire from "./records.generated";

export type { IsoDate, Money, Timestamp } from "./records.generated";

// A record the interface receives and keeps is typed as the service writes it;
// one the interface also builds (a verification it recomputes, a refused
// document, a mapping) as the service accepts it in a request.
export type TransactionFlag = wire.TransactionFlag;
export type Transaction = wire.Transaction;
export type AuthenticityFinding = wire.AuthenticityFinding;
export type SignatureInfo = wire.SignatureInfo;
export type AuthenticityReport = wire.AuthenticityReport;
export interface Statement extends wire.Statement {
  // The bank account that holds it, once it belongs to a case.
  accountId?: string;
}
export type Discrepancy = wire.Discrepancy;
export type VerificationResult = wire.VerificationResultBody;
export type RejectedDocument = wire.RejectedDocumentBody;
export type ParseResponse = wire.ParseResponse;
export type PdfWord = wire.PdfWord;
export type PdfPageLayout = wire.PdfPageLayout;
export type DetectedMetadata = wire.DetectedMetadata;
export type PdfLayoutResponse = wire.PdfLayoutResponse;
export type BoundingBox = wire.BoundingBoxBody;
export type InteractiveMappingRequest = wire.InteractiveMappingRequestBody;
export type MissingAccountEntry = wire.MissingAccountEntry;
export type FamilyTransferEntry = wire.FamilyTransferEntry;
export type MissingMonthEntry = wire.MissingMonthEntry;
export type MissingStatementResult = wire.MissingStatementResult;
export type MonthSummary = wire.MonthSummary;
export type PeriodReport = wire.PeriodReport;

// Workspace.

// The types the service's reports know an account by.
export type AccountType = NonNullable<wire.ForensicReportRequestBody["account_types"]>[string];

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
  createdAt: string | null;
  accountCount: number;
  statementCount: number;
  transactionCount: number;
  // Statements whose reconciliation is not verified.
  unverifiedCount?: number;
}

// A statement as the case holds it: what was saved, with the keys the store
// fills for a statement saved without them.
export interface StoredStatement extends Statement {
  date_format_inferred: string;
  bic: unknown;
  country: unknown;
}

export interface StoredStatementEntry {
  statement: StoredStatement;
  verification: VerificationResult | null;
  accountId: string;
}

// A refused document as the case holds it: what was saved, with the columns
// the store keeps for it.
export interface StoredRejectedDocument {
  id: string;
  account_id: string;
  file_name: string | null;
  error_code: string | null;
  authenticity: AuthenticityReport | null;
  created_at: string | null;
}

// A refused document the case holds: refused in this session, or read back.
export type HeldRejectedDocument = RejectedDocument | StoredRejectedDocument;

export interface WorkspaceSnapshot {
  activeEntity: WorkspaceEntity & { id: string };
  statements: StoredStatementEntry[];
  rejectedDocuments: StoredRejectedDocument[];
}

// GET /workspace answers "empty", without a workspace, when there is no case yet.
export type WorkspaceReply =
  { status: "ok"; workspace: WorkspaceSnapshot } | { status: "empty"; workspace?: undefined };

// The plain acknowledgement of a workspace write.
export interface WorkspaceOk {
  status: "ok";
}

export interface StatementMove {
  previous_account_id: string;
  previous_entity_id: string | null;
  previous_entity_name: string | null;
}

export interface SaveStatementReply {
  status: "ok";
  moved_from?: StatementMove;
}

// Local model.

export type ModelState = "unknown" | "checking" | "downloading" | "ready" | "error" | "no_internet";

export interface ModelStatus {
  state: ModelState | (string & {});
  progress_pct: number;
  downloaded_bytes: number;
  total_bytes: number;
  error: string | null;
  model_path: string | null;
  active_model_id: string | null;
  target_model_id: string | null;
  // Seconds since the epoch.
  started_at: number | null;
  completed_at: number | null;
}

// A selection answers the status after it, and whether it was taken.
export interface ModelSelectReply extends ModelStatus {
  ok: boolean;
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
  bank: string;
  pdf: string;
  status: string;
  txns: number;
  detail: string | null;
  // The shipped copy of the account's statement, when there is one.
  disk_path: string | null;
  account_id: string;
}

export interface DemoReseedReply {
  success: true;
  entity_id: string;
  entity_name: string;
  message: string;
  summary: string;
  accounts: DemoAccountResult[];
}
