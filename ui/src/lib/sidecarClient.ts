// The interface's only way to the analysis service. Pages call these wrappers
// and never build a URL of their own.
import { Commands, getBridge, isInsideShell, type ShellBridge } from "./shellBridge";
import { cashFlowReportImage } from "../cashflow/reportImage";

// Records travel as the service defines them; the interface passes them on.
export type JsonObject = Record<string, unknown>;
export type Statement = JsonObject;
export type VerificationResult = JsonObject;
export type MissingStatementResult = JsonObject;

let sidecarPort: number | null = null;

export function setSidecarPortForClient(port: number | null): void {
  sidecarPort = port;
}

export function getSidecarPortForClient(): number | null {
  return sidecarPort;
}

// Worked out for every request: the port may arrive after the page loaded.
export function sidecarBaseUrl(): string {
  if (sidecarPort !== null) return `http://127.0.0.1:${sidecarPort}`;
  if (isInsideShell()) throw new Error("Sidecar not ready — port not set");
  return "http://127.0.0.1:8000";
}

async function replyText(res: Response, unreadable: string): Promise<string> {
  try {
    return await res.text();
  } catch {
    return unreadable;
  }
}

// The shell starts the service with a secret of this launch and hands it to its
// own page; the service refuses requests that do not carry it. A plain browser
// has no bridge and no secret, and the service it talks to asks for none.
export const SECRET_HEADER = "X-Kestrova-Secret";
let secretAsked: { bridge: ShellBridge; reply: Promise<string | null> } | null = null;

function launchSecret(): Promise<string | null> {
  const bridge = getBridge();
  if (!bridge) return Promise.resolve(null);
  if (secretAsked?.bridge !== bridge) {
    const asked = {
      bridge,
      reply: bridge.invoke(Commands.getSidecarSecret).then(
        (v) => (typeof v === "string" && v !== "" ? v : null),
        () => {
          // Ask again next time rather than keep a failure.
          if (secretAsked === asked) secretAsked = null;
          return null;
        },
      ),
    };
    secretAsked = asked;
  }
  return secretAsked.reply;
}

// Every request to the service goes through here.
async function sidecarFetch(path: string, init: RequestInit = {}): Promise<Response> {
  const url = sidecarBaseUrl() + path;
  const secret = await launchSecret();
  if (secret === null) return fetch(url, init);
  const headers = { ...((init.headers as Record<string, string> | undefined) ?? {}), [SECRET_HEADER]: secret };
  return fetch(url, { ...init, headers });
}

async function request<T>(path: string, init: RequestInit): Promise<T> {
  const res = await sidecarFetch(path, init);
  if (!res.ok) {
    const text = await replyText(res, "Unknown error");
    throw new Error(`Sidecar request failed (${res.status}): ${text}`);
  }
  return (await res.json()) as T;
}

export function sidecarGet<T = unknown>(path: string): Promise<T> {
  return request<T>(path, { method: "GET" });
}

// Keys whose value is undefined are left out; null is sent as null.
export function sidecarPost<T = unknown>(path: string, body: unknown): Promise<T> {
  return request<T>(path, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body),
  });
}

const seg = encodeURIComponent;

export class StatementNotFoundError extends Error {
  constructor(statementId: string) {
    super(`Statement '${statementId}' not found in database`);
    this.name = "StatementNotFoundError";
  }
}

// ---- Workspace ----

export function setWorkspaceScope(uid: string): Promise<unknown> {
  return sidecarPost("/workspace/scope", { uid });
}

export async function listEntities(): Promise<JsonObject[]> {
  const reply = await sidecarGet<{ entities?: JsonObject[] }>("/workspace/entities");
  return reply.entities ?? [];
}

export async function createEntity(id: string, holderName: string): Promise<void> {
  await sidecarPost("/workspace/entities", { id, holderName });
}

export function getEntity(entityId: string): Promise<JsonObject> {
  return sidecarGet<JsonObject>(`/workspace/entities/${seg(entityId)}`);
}

export async function renameEntity(entityId: string, holderName: string): Promise<void> {
  const res = await sidecarFetch(`/workspace/entities/${seg(entityId)}`, {
    method: "PATCH",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ holderName }),
  });
  if (res.status === 404) throw new Error(`Entity '${entityId}' not found`);
  if (!res.ok) throw new Error(`Failed to rename entity: ${await replyText(res, "unknown error")}`);
}

export async function deleteEntity(entityId: string): Promise<void> {
  const res = await sidecarFetch(`/workspace/entities/${seg(entityId)}`, { method: "DELETE" });
  if (res.status === 404) throw new Error(`Entity '${entityId}' not found`);
  if (!res.ok) throw new Error(`Failed to delete entity: ${await replyText(res, "unknown error")}`);
}

export function loadWorkspace(): Promise<JsonObject> {
  return sidecarGet<JsonObject>("/workspace");
}

export function saveEntity(id: string, holderName: string): Promise<unknown> {
  return sidecarPost("/workspace/entity", { id, holderName });
}

export interface AccountSave {
  id: string;
  entity_id: string;
  bankName: string;
  accountNumber: string;
  accountType: string;
  accountHolder?: string;
}

export function saveAccount(account: AccountSave): Promise<unknown> {
  return sidecarPost("/workspace/account", {
    id: account.id,
    entity_id: account.entity_id,
    bankName: account.bankName,
    accountNumber: account.accountNumber,
    accountType: account.accountType,
    accountHolder: account.accountHolder ?? "",
  });
}

// Generated ids never need escaping, but an id with "/" or "?" must not change
// which resource is deleted.
export async function deleteAccount(accountId: string): Promise<void> {
  const res = await sidecarFetch(`/workspace/account/${seg(accountId)}`, { method: "DELETE" });
  if (!res.ok) throw new Error("Failed to delete bank account");
}

export function saveStatement(
  accountId: string,
  statement: Statement,
  verification: VerificationResult | null,
): Promise<JsonObject> {
  return sidecarPost<JsonObject>("/workspace/statement", { account_id: accountId, statement, verification });
}

export async function deleteStatement(statementId: string): Promise<void> {
  const res = await sidecarFetch(`/workspace/statement/${seg(statementId)}`, { method: "DELETE" });
  if (res.status === 404) throw new StatementNotFoundError(statementId);
  if (!res.ok) throw new Error(`Failed to delete statement: ${await replyText(res, "unknown error")}`);
}

export function saveRejectedDocument(accountId: string, document: JsonObject): Promise<unknown> {
  return sidecarPost("/workspace/rejected", { account_id: accountId, document });
}

export async function deleteRejectedDocument(rejectedId: string): Promise<void> {
  const res = await sidecarFetch(`/workspace/rejected/${seg(rejectedId)}`, { method: "DELETE" });
  if (!res.ok) throw new Error("Failed to delete rejected document");
}

// ---- Statement import ----

export function parseStatement(
  filePath: string,
  authToken: string | null,
  pdfPassword?: string | null,
): Promise<JsonObject> {
  return sidecarPost<JsonObject>("/parse", {
    file_path: filePath,
    auth_token: authToken ?? null,
    pdf_password: pdfPassword ?? null,
  });
}

export function getLayout(filePath: string): Promise<JsonObject> {
  return sidecarPost<JsonObject>("/get-layout", { file_path: filePath });
}

export function parseInteractive(mapping: JsonObject, authToken: string | null): Promise<JsonObject> {
  return sidecarPost<JsonObject>("/parse-interactive", { ...mapping, auth_token: authToken ?? null });
}

// The browser sets the multipart header itself, boundary included.
export async function uploadFile(file: Blob, fileName?: string): Promise<{ file_path: string }> {
  const form = new FormData();
  if (fileName !== undefined) form.append("file", file, fileName);
  else form.append("file", file);
  const res = await sidecarFetch(`/upload`, { method: "POST", body: form });
  if (!res.ok) {
    throw new Error(`Upload failed (${res.status}): ${await replyText(res, "Unknown error")}`);
  }
  return (await res.json()) as { file_path: string };
}

// ---- Exports and period reports ----

export interface ExcelExport {
  statements: Statement[];
  verifications: VerificationResult[];
  outputPath: string;
  missingResult?: MissingStatementResult | null;
}

export function exportExcel(req: ExcelExport): Promise<JsonObject> {
  return sidecarPost<JsonObject>("/export/excel", {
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
  return sidecarPost<JsonObject>("/export/csv", {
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
  rejectedDocuments?: JsonObject[];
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
  return sidecarPost<JsonObject>("/export/forensic-report", await forensicReportBody(req));
}

export async function exportForensicReportPdf(req: ForensicReportExport): Promise<JsonObject> {
  return sidecarPost<JsonObject>("/export/forensic-report-pdf", await forensicReportBody(req));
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
  return sidecarPost<JsonObject>("/export/advisor-report", await advisorReportBody(req));
}

export async function exportAdvisorReportPdf(req: AdvisorReportExport): Promise<JsonObject> {
  return sidecarPost<JsonObject>("/export/advisor-report-pdf", await advisorReportBody(req));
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
  return sidecarPost<JsonObject>("/export/expenses-report", expensesReportBody(req));
}

export function exportExpensesReportPdf(req: ExpensesReportExport): Promise<JsonObject> {
  return sidecarPost<JsonObject>("/export/expenses-report-pdf", expensesReportBody(req));
}

export interface IntegrityCertificateExport {
  statements: Statement[];
  verifications: VerificationResult[];
  outputPath: string;
  language?: string;
}

export function exportIntegrityCertificate(req: IntegrityCertificateExport): Promise<JsonObject> {
  return sidecarPost<JsonObject>("/export/integrity-certificate", {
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
  return sidecarPost<JsonObject>("/export/report", {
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
  return sidecarPost<JsonObject>("/reports/monthly", { statements, year, month });
}

export function yearlyReport(statements: Statement[], year: number): Promise<JsonObject> {
  return sidecarPost<JsonObject>("/reports/yearly", { statements, year });
}

export function fullReport(statements: Statement[]): Promise<JsonObject> {
  return sidecarPost<JsonObject>("/reports/full", { statements });
}

export function availableReports(statements: Statement[]): Promise<JsonObject> {
  return sidecarPost<JsonObject>("/reports/available", { statements });
}

// ---- Categorisation ----

export function categorise(
  statement: Statement,
  aiConsent: boolean = false,
  skipMerchants: string[] = [],
): Promise<JsonObject> {
  return sidecarPost<JsonObject>("/categorise", {
    statement,
    ai_consent: aiConsent,
    skip_merchants: skipMerchants,
  });
}

export function getCategories(): Promise<JsonObject> {
  return sidecarGet<JsonObject>("/categorise/categories");
}

export function getTaxonomy(): Promise<JsonObject> {
  return sidecarGet<JsonObject>("/categorise/taxonomy");
}

export interface CategoryOverride {
  descriptionClean: string;
  category: string;
  subcategory?: string | null;
  allowCommunitySync?: boolean;
  keyword?: string;
  authToken?: string | null;
  counterpartyIban?: string | null;
}

export function overrideCategory(o: CategoryOverride): Promise<JsonObject> {
  return sidecarPost<JsonObject>("/categorise/override", {
    description_clean: o.descriptionClean,
    category: o.category,
    subcategory: o.subcategory ?? null,
    allow_community_sync: o.allowCommunitySync ?? true,
    keyword: o.keyword ?? "",
    auth_token: o.authToken ?? null,
    counterparty_iban: o.counterpartyIban ?? null,
  });
}

export function forgetMerchant(descriptionClean: string, counterpartyIban?: string | null): Promise<JsonObject> {
  return sidecarPost<JsonObject>("/categorise/forget-merchant", {
    description_clean: descriptionClean,
    counterparty_iban: counterpartyIban ?? null,
  });
}

export function getKeywordRules(): Promise<JsonObject> {
  return sidecarGet<JsonObject>("/categorise/keyword-rules");
}

export function deleteKeywordRule(keyword: string): Promise<JsonObject> {
  return sidecarPost<JsonObject>("/categorise/keyword-rules/delete", { keyword });
}

export function updateKeywordRule(keyword: string, category: string, subcategory: string | null): Promise<JsonObject> {
  return sidecarPost<JsonObject>("/categorise/keyword-rules/update", { keyword, category, subcategory });
}

// ---- Local model ----

export function getModelStatus(): Promise<JsonObject> {
  return sidecarGet<JsonObject>("/model/status");
}

export function retryModel(): Promise<JsonObject> {
  return sidecarPost<JsonObject>("/model/retry", {});
}

export function getModelCatalog(): Promise<JsonObject> {
  return sidecarGet<JsonObject>("/model/catalog");
}

export function selectModel(modelId: string): Promise<JsonObject> {
  return sidecarPost<JsonObject>("/model/select", { model_id: modelId });
}

export function selectCustomModel(path: string): Promise<JsonObject> {
  return sidecarPost<JsonObject>("/model/select-custom", { path });
}

// ---- Missing statements ----

export function detectMissing(statements: Statement[]): Promise<MissingStatementResult> {
  return sidecarPost<MissingStatementResult>("/missing/detect", { statements, identity: null });
}

export interface FamilyValidation {
  iban: string;
  counterparty_name: string;
  validated: boolean;
}

export function validateFamily(result: MissingStatementResult, family: FamilyValidation): Promise<MissingStatementResult> {
  return sidecarPost<MissingStatementResult>("/missing/validate-family", {
    ...result,
    iban: family.iban,
    counterparty_name: family.counterparty_name,
    validated: family.validated,
  });
}

// ---- Settings, demo, support ----

export function getSettings(): Promise<JsonObject> {
  return sidecarGet<JsonObject>("/settings");
}

export function saveSettings(partial: JsonObject): Promise<JsonObject> {
  return sidecarPost<JsonObject>("/settings", partial);
}

export function setBrandingLogo(sourcePath: string): Promise<JsonObject> {
  return sidecarPost<JsonObject>("/settings/branding/logo", { source_path: sourcePath });
}

export function resetBrandingLogo(): Promise<JsonObject> {
  return sidecarPost<JsonObject>("/settings/branding/logo/reset", {});
}

export function reseedDemo(): Promise<JsonObject> {
  return sidecarPost<JsonObject>("/demo/reseed", {});
}

export function anonymiseForSupport(filePath: string, password?: string | null): Promise<JsonObject> {
  return sidecarPost<JsonObject>("/support/anonymise", { file_path: filePath, password: password ?? null });
}

export function submitSupport(record: JsonObject): Promise<JsonObject> {
  return sidecarPost<JsonObject>("/support/submit", record);
}

export function openSupport(token: string): Promise<JsonObject> {
  return sidecarPost<JsonObject>("/support/open", { token });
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
