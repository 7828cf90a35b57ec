// Exports and period reports.
import { post, replyText, send } from "./http";
import { cashFlowReportImage } from "../pages/cashflow/reportImage";
import type * as wire from "./records.generated";
import type {
  AccountType,
  HeldRejectedDocument,
  Money,
  MissingStatementResult,
  PeriodReport,
  RejectedDocument,
  Statement,
  VerificationResult,
} from "./types";

// An export answers {success, path} or, when the file could not be written,
// HTTP 500 with {success: false, error, error_code}; that reply is handed back
// as it is so the page can show the service's own reason.
export type ExportReply = ExportWritten | ExportFailed;

export interface ExportWritten {
  success: true;
  path: string;
}

export interface ExportFailed {
  success: false;
  error: string;
  // The route's code: "EXPORT_ERROR", "REPORT_ERROR", "CERTIFICATE_ERROR", ...
  error_code: string;
}

// Each export route and the request it reads, as the service declares it.
interface ExportRequests {
  "/export/excel": wire.ExportRequestBody;
  "/export/csv": wire.CSVExportRequestBody;
  "/export/report": wire.ReportTableExportRequestBody;
  "/export/forensic-report": wire.ForensicReportRequestBody;
  "/export/forensic-report-pdf": wire.ForensicReportRequestBody;
  "/export/advisor-report": wire.AdvisorReportRequestBody;
  "/export/advisor-report-pdf": wire.AdvisorReportRequestBody;
  "/export/expenses-report": wire.ExpensesReportRequestBody;
  "/export/expenses-report-pdf": wire.ExpensesReportRequestBody;
  "/export/integrity-certificate": wire.IntegrityCertificateRequestBody;
  "/demo/statement/save": { pdf: string; output_path: string };
}

async function exportPost<P extends keyof ExportRequests>(path: P, body: ExportRequests[P]): Promise<ExportReply> {
  const res = await send("POST", path, { json: body });
  const text = await replyText(res, "Unknown error");
  let parsed: unknown = null;
  try {
    parsed = JSON.parse(text);
  } catch {
    // not JSON: reported below with the status
  }
  if (parsed && typeof parsed === "object" && "success" in parsed) return parsed as ExportReply;
  if (!res.ok) throw new Error(`Sidecar request failed (${res.status}): ${text}`);
  return (parsed ?? {}) as ExportReply;
}

// A copy of a demo statement shipped with the service, written where the user chose.
export function saveDemoStatement(pdf: string, outputPath: string): Promise<ExportReply> {
  return exportPost("/demo/statement/save", { pdf, output_path: outputPath });
}

export interface ExcelExport {
  statements: Statement[];
  // Null where a statement was never verified.
  verifications: (VerificationResult | null)[];
  outputPath: string;
  missingResult?: MissingStatementResult | null;
}

export function exportExcel(req: ExcelExport): Promise<ExportReply> {
  return exportPost("/export/excel", {
    statements: req.statements,
    verifications: req.verifications,
    output_path: req.outputPath,
    missing_result: req.missingResult ?? null,
  });
}

export interface CsvExport {
  statements: Statement[];
  outputPath: string;
  missingResult?: MissingStatementResult | null;
}

export function exportCsv(req: CsvExport): Promise<ExportReply> {
  return exportPost("/export/csv", {
    statements: req.statements,
    output_path: req.outputPath,
    missing_result: req.missingResult ?? null,
  });
}

// A failed drawing leaves the report without its diagram rather than failing it.
async function reportImage(statements: Statement[]): Promise<string | null> {
  if (statements.length === 0) return null;
  try {
    return (await cashFlowReportImage(statements)) ?? null;
  } catch {
    return null;
  }
}

export type ReportScope = NonNullable<wire.ForensicReportRequestBody["scope"]>;

export interface ForensicReportExport {
  statements: Statement[];
  verifications: VerificationResult[];
  outputPath: string;
  scope?: ReportScope;
  missingResult?: MissingStatementResult | null;
  // Statement id -> the type of the account that holds it.
  accountTypes?: Record<string, AccountType>;
  preparedBy?: string | null;
  useAiNarrative?: boolean;
  language?: string;
  rejectedDocuments?: HeldRejectedDocument[];
}

// A refused document as the report reads it. One read back from the case may
// hold no name or code (the columns allow none), which the report refuses: it
// goes with an empty name, and without a code so the report takes its default,
// as the case does for a document saved without one.
function refusedDocumentBody(d: HeldRejectedDocument): RejectedDocument {
  return { ...d, file_name: d.file_name ?? "", error_code: d.error_code ?? undefined };
}

async function forensicReportBody(req: ForensicReportExport): Promise<wire.ForensicReportRequestBody> {
  const sankeyImage = await reportImage(req.statements);
  return {
    statements: req.statements,
    sankey_image: sankeyImage,
    verifications: req.verifications,
    output_path: req.outputPath,
    scope: req.scope ?? "generic",
    missing_result: req.missingResult ?? null,
    account_types: req.accountTypes ?? {},
    case_label: null,
    prepared_by: req.preparedBy ?? null,
    use_ai_narrative: req.useAiNarrative ?? true,
    language: req.language ?? "en",
    rejected_documents: (req.rejectedDocuments ?? []).map(refusedDocumentBody),
  };
}

export async function exportForensicReport(req: ForensicReportExport): Promise<ExportReply> {
  return exportPost("/export/forensic-report", await forensicReportBody(req));
}

export async function exportForensicReportPdf(req: ForensicReportExport): Promise<ExportReply> {
  return exportPost("/export/forensic-report-pdf", await forensicReportBody(req));
}

export interface AdvisorReportExport {
  statements: Statement[];
  verifications: VerificationResult[];
  outputPath: string;
  missingResult?: MissingStatementResult | null;
  accountTypes?: Record<string, AccountType>;
  holderName?: string | null;
  savingsGoalAnnual?: Money | null;
  useAiNarrative?: boolean;
  language?: string;
}

async function advisorReportBody(req: AdvisorReportExport): Promise<wire.AdvisorReportRequestBody> {
  const sankeyImage = await reportImage(req.statements);
  return {
    statements: req.statements,
    sankey_image: sankeyImage,
    verifications: req.verifications,
    output_path: req.outputPath,
    missing_result: req.missingResult ?? null,
    account_types: req.accountTypes ?? {},
    holder_name: req.holderName ?? null,
    savings_goal_annual: req.savingsGoalAnnual ?? null,
    use_ai_narrative: req.useAiNarrative ?? true,
    language: req.language ?? "en",
  };
}

export async function exportAdvisorReport(req: AdvisorReportExport): Promise<ExportReply> {
  return exportPost("/export/advisor-report", await advisorReportBody(req));
}

export async function exportAdvisorReportPdf(req: AdvisorReportExport): Promise<ExportReply> {
  return exportPost("/export/advisor-report-pdf", await advisorReportBody(req));
}

export interface ExpensesReportExport {
  statements: Statement[];
  verifications?: VerificationResult[];
  outputPath: string;
  accountTypes?: Record<string, AccountType>;
  holderName?: string | null;
  language?: string;
}

function expensesReportBody(req: ExpensesReportExport): wire.ExpensesReportRequestBody {
  return {
    statements: req.statements,
    verifications: req.verifications ?? [],
    output_path: req.outputPath,
    account_types: req.accountTypes ?? {},
    holder_name: req.holderName ?? null,
    language: req.language ?? "en",
  };
}

export function exportExpensesReport(req: ExpensesReportExport): Promise<ExportReply> {
  return exportPost("/export/expenses-report", expensesReportBody(req));
}

export function exportExpensesReportPdf(req: ExpensesReportExport): Promise<ExportReply> {
  return exportPost("/export/expenses-report-pdf", expensesReportBody(req));
}

export interface IntegrityCertificateExport {
  statements: Statement[];
  verifications: (VerificationResult | null)[];
  outputPath: string;
  language?: string;
}

export function exportIntegrityCertificate(req: IntegrityCertificateExport): Promise<ExportReply> {
  return exportPost("/export/integrity-certificate", {
    statements: req.statements,
    verifications: req.verifications,
    output_path: req.outputPath,
    language: req.language ?? "en",
  });
}

export interface TableReportExport {
  statement: Statement;
  verification: VerificationResult;
  title: string;
  headers: string[];
  rows: unknown[][];
  outputPath: string;
  missingResult?: MissingStatementResult | null;
}

export function exportReport(req: TableReportExport): Promise<ExportReply> {
  return exportPost("/export/report", {
    statement: req.statement,
    verification: req.verification,
    title: req.title,
    headers: req.headers,
    rows: req.rows,
    output_path: req.outputPath,
    missing_result: req.missingResult ?? null,
  });
}

export function monthlyReport(statements: Statement[], year: number, month: number): Promise<PeriodReport> {
  return post("/reports/monthly", { statements, year, month });
}

export function yearlyReport(statements: Statement[], year: number): Promise<PeriodReport> {
  return post("/reports/yearly", { statements, year });
}

export function fullReport(statements: Statement[]): Promise<PeriodReport> {
  return post("/reports/full", { statements });
}

// The years that hold transactions, and each one's months (keyed by the year's digits).
export interface AvailableReports {
  years: number[];
  months_by_year: Record<string, { month: number; label: string }[]>;
}

export function availableReports(statements: Statement[]): Promise<AvailableReports> {
  return post("/reports/available", { statements });
}

// Report languages offered by the Export and Report pages, in this order.
export const REPORT_LANGUAGES: ReadonlyArray<{ value: string; label: string }> = [
  { value: "en", label: "English" },
  { value: "nl", label: "Nederlands" },
  { value: "it", label: "Italiano" },
  { value: "fr", label: "Français" },
  { value: "de", label: "Deutsch" },
  { value: "es", label: "Español" },
  { value: "pt", label: "Português" },
];
