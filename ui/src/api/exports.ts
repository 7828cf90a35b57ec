// Exports and period reports.
import { post } from "./http";
import { cashFlowReportImage } from "../cashflow/reportImage";
import type { JsonObject, MissingStatementResult, RejectedDocument, Statement, VerificationResult } from "./types";

export interface ExcelExport {
  statements: Statement[];
  verifications: VerificationResult[];
  outputPath: string;
  missingResult?: MissingStatementResult | null;
}

export function exportExcel(req: ExcelExport): Promise<JsonObject> {
  return post<JsonObject>("/export/excel", {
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

export function exportCsv(req: CsvExport): Promise<JsonObject> {
  return post<JsonObject>("/export/csv", {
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

export interface ForensicReportExport {
  statements: Statement[];
  verifications: VerificationResult[];
  outputPath: string;
  scope?: string;
  missingResult?: MissingStatementResult | null;
  accountTypes?: Record<string, string>;
  preparedBy?: string | null;
  useAiNarrative?: boolean;
  language?: string;
  rejectedDocuments?: RejectedDocument[];
}

async function forensicReportBody(req: ForensicReportExport): Promise<JsonObject> {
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
    rejected_documents: req.rejectedDocuments ?? [],
  };
}

export async function exportForensicReport(req: ForensicReportExport): Promise<JsonObject> {
  return post<JsonObject>("/export/forensic-report", await forensicReportBody(req));
}

export async function exportForensicReportPdf(req: ForensicReportExport): Promise<JsonObject> {
  return post<JsonObject>("/export/forensic-report-pdf", await forensicReportBody(req));
}

export interface AdvisorReportExport {
  statements: Statement[];
  verifications: VerificationResult[];
  outputPath: string;
  missingResult?: MissingStatementResult | null;
  accountTypes?: Record<string, string>;
  holderName?: string | null;
  savingsGoalAnnual?: number | null;
  useAiNarrative?: boolean;
  language?: string;
}

async function advisorReportBody(req: AdvisorReportExport): Promise<JsonObject> {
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

export async function exportAdvisorReport(req: AdvisorReportExport): Promise<JsonObject> {
  return post<JsonObject>("/export/advisor-report", await advisorReportBody(req));
}

export async function exportAdvisorReportPdf(req: AdvisorReportExport): Promise<JsonObject> {
  return post<JsonObject>("/export/advisor-report-pdf", await advisorReportBody(req));
}

export interface ExpensesReportExport {
  statements: Statement[];
  verifications?: VerificationResult[];
  outputPath: string;
  accountTypes?: Record<string, string>;
  holderName?: string | null;
  language?: string;
}

function expensesReportBody(req: ExpensesReportExport): JsonObject {
  return {
    statements: req.statements,
    verifications: req.verifications ?? [],
    output_path: req.outputPath,
    account_types: req.accountTypes ?? {},
    holder_name: req.holderName ?? null,
    language: req.language ?? "en",
  };
}

export function exportExpensesReport(req: ExpensesReportExport): Promise<JsonObject> {
  return post<JsonObject>("/export/expenses-report", expensesReportBody(req));
}

export function exportExpensesReportPdf(req: ExpensesReportExport): Promise<JsonObject> {
  return post<JsonObject>("/export/expenses-report-pdf", expensesReportBody(req));
}

export interface IntegrityCertificateExport {
  statements: Statement[];
  verifications: VerificationResult[];
  outputPath: string;
  language?: string;
}

export function exportIntegrityCertificate(req: IntegrityCertificateExport): Promise<JsonObject> {
  return post<JsonObject>("/export/integrity-certificate", {
    statements: req.statements,
    verifications: req.verifications,
    output_path: req.outputPath,
    language: req.language ?? "en",
  });
}

export interface TableReportExport {
  statement: Statement;
  verification: VerificationResult | null;
  title: string;
  headers: string[];
  rows: unknown[][];
  outputPath: string;
  missingResult?: MissingStatementResult | null;
}

export function exportReport(req: TableReportExport): Promise<JsonObject> {
  return post<JsonObject>("/export/report", {
    statement: req.statement,
    verification: req.verification,
    title: req.title,
    headers: req.headers,
    rows: req.rows,
    output_path: req.outputPath,
    missing_result: req.missingResult ?? null,
  });
}

export function monthlyReport(statements: Statement[], year: number, month: number): Promise<JsonObject> {
  return post<JsonObject>("/reports/monthly", { statements, year, month });
}

export function yearlyReport(statements: Statement[], year: number): Promise<JsonObject> {
  return post<JsonObject>("/reports/yearly", { statements, year });
}

export function fullReport(statements: Statement[]): Promise<JsonObject> {
  return post<JsonObject>("/reports/full", { statements });
}

export function availableReports(statements: Statement[]): Promise<JsonObject> {
  return post<JsonObject>("/reports/available", { statements });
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
