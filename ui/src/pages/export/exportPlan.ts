// What the Export page sends, worked out from the open case.
import { REPORT_LANGUAGES } from "../../api";
import type { AccountType, Statement, VerificationResult, WorkspaceEntity } from "../../api/types";
import { maskedAccountNumber, sameAccount } from "../../lib/accountNumber";
import { isAccountType } from "../../lib/accountType";
import { centsToText, toCents } from "../../lib/money";
import type { ImportQueueItem } from "../../store/caseStore";

// The verification of each statement, in the order of the statements; null
// where the statement was never verified.
export function verificationsOf(statements: Statement[], queue: ImportQueueItem[]): (VerificationResult | null)[] {
  return statements.map((s) => queue.find((q) => q.statement?.id === s.id)?.verification ?? null);
}

// The report routes want a verification for every statement. An unverified
// one is sent with its own printed and computed balances, so the report shows
// what the statement says rather than refusing the whole case.
export function standInVerification(s: Statement): VerificationResult {
  const printed = s.closing_balance;
  const calculated = s.closing_balance_calculated ?? printed;
  const a = toCents(calculated);
  const b = toCents(printed);
  const variance = a !== null && b !== null ? centsToText(a - b) : "0.00";
  return {
    is_clean: variance === "0.00",
    discrepancy_count: 0,
    discrepancies: [],
    opening_balance: s.opening_balance,
    closing_balance_printed: printed,
    closing_balance_calculated: calculated,
    total_variance: variance,
  };
}

export function filledVerifications(
  statements: Statement[],
  found: (VerificationResult | null)[],
): VerificationResult[] {
  return statements.map((s, i) => found[i] ?? standInVerification(s));
}

// Statement id -> the type of the case's account that holds its number. An
// account of a type the reports do not know is left out, as an account without
// a type, rather than failing the report.
export function accountTypesOf(entity: WorkspaceEntity | null, statements: Statement[]): Record<string, AccountType> {
  const out: Record<string, AccountType> = {};
  if (!entity) return out;
  for (const s of statements) {
    const account = entity.accounts.find(
      (a) =>
        sameAccount(a.accountNumber, s.account_number ?? "") ||
        sameAccount(a.accountNumber, s.account_number_masked ?? ""),
    );
    if (account && isAccountType(account.accountType)) out[s.id] = account.accountType;
  }
  return out;
}

// Statements with the number of the case's account they belong to, and its
// holder where the page printed none: a printed holder is the statement's own.
export function accountCorrected(entity: WorkspaceEntity | null, statements: Statement[]): Statement[] {
  if (!entity) return statements;
  return statements.map((s) => {
    const account = entity.accounts.find((a) => a.id === s.accountId);
    if (!account) return s;
    const out: Statement = { ...s };
    if (account.accountHolder && !s.account_holder?.trim()) out.account_holder = account.accountHolder;
    const number = account.accountNumber?.trim();
    if (number) {
      out.account_number = number;
      out.account_number_masked = maskedAccountNumber(number);
    }
    return out;
  });
}

export function filePrefix(statements: Statement[]): string {
  const [only, ...others] = statements;
  if (only && others.length === 0) return only.file_name.replace(/\.pdf$/i, "");
  return `kestrova_export_${statements.length}_statements`;
}

export function summaryLine(statements: Statement[]): string {
  const [only, ...others] = statements;
  if (only && others.length === 0) return `1 statement · ${only.bank_name || "Unknown bank"}`;
  const banks = [...new Set(statements.map((s) => s.bank_name || "Unknown"))];
  return `${statements.length} statements across ${banks.join(", ")}`;
}

export const LANGUAGE_KEY = "kestrova_export_language";

export function storedLanguage(): string {
  try {
    const v = window.localStorage.getItem(LANGUAGE_KEY);
    return REPORT_LANGUAGES.some((l) => l.value === v) ? (v as string) : "en";
  } catch {
    return "en";
  }
}

export function storeLanguage(lang: string): void {
  try {
    window.localStorage.setItem(LANGUAGE_KEY, lang);
  } catch {
    // storage refused: the choice holds until the page closes
  }
}
