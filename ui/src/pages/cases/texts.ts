import { formatCount } from "../../lib/money";
import { plural } from "../../lib/words";

export const DEMO_ENTITY_ID = "demo-falk-holt-household";
export const CASE_NAME_PLACEHOLDER = "e.g. Ottmar Falk";

export function caseSummaryLine(e: { accountCount: number; statementCount: number; transactionCount: number }): string {
  return `${plural(e.accountCount, "account")} · ${plural(e.statementCount, "statement")} · ${formatCount(e.transactionCount)} txn`;
}

export const errorText = (err: unknown, fallback: string) =>
  err instanceof Error && err.message ? err.message : fallback;
