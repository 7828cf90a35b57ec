import type { DemoReseedReply } from "../../api/types";
import { formatCount } from "../../lib/money";

export const DEMO_ENTITY_ID = "demo-falk-holt-household";
export const CASE_NAME_PLACEHOLDER = "e.g. Ottmar Falk · or Divorce: Holt vs Holt";

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;

export function caseSummaryLine(e: { accountCount: number; statementCount: number; transactionCount: number }): string {
  return `${plural(e.accountCount, "account")} · ${plural(e.statementCount, "statement")} · ${formatCount(e.transactionCount)} txn`;
}

export const errorText = (err: unknown, fallback: string) =>
  err instanceof Error && err.message ? err.message : fallback;

// Accounts the demo reload could not set up, as one line; null when all went
// well. Only a failed account save is a failure: an account that waits for its
// statement to be imported was set up as intended.
export function demoPartialMessage(reply: DemoReseedReply): string | null {
  const accounts = reply.accounts ?? [];
  const failed = accounts.filter((a) => a.status === "account_save_failed");
  if (failed.length === 0) return null;
  const parts = failed.map((a) => `${a.holder}: ${a.status}${a.detail ? ` — ${a.detail}` : ""}`);
  return `Demo loaded with ${accounts.length - failed.length}/${accounts.length} statements. ${parts.join("; ")}`;
}
