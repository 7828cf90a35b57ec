// The open case as a workspace snapshot from the service describes it, and the
// state of a case with nothing in it.
import type { HeldRejectedDocument, Statement, WorkspaceSnapshot } from "../api/types";
import { periodLabel } from "../lib/period";
import { refusalReason } from "../lib/refusal";
import type { CaseState } from "./caseStore";
import type { ImportQueueItem } from "./queueSlice";

export const EMPTY_CASE = {
  allStatements: [] as Statement[],
  fileQueue: [] as ImportQueueItem[],
  rejectedDocuments: [] as HeldRejectedDocument[],
  currentStatement: null,
  verificationResult: null,
  missingResult: null,
};

export function hydrate(snapshot: WorkspaceSnapshot): Partial<CaseState> {
  const entries = snapshot.statements ?? [];
  const allStatements = entries.map((e) => ({ ...e.statement, accountId: e.accountId }));
  const fileQueue: ImportQueueItem[] = entries.map((e, i) => ({
    path: e.statement.id,
    name: e.statement.file_name || "Imported Statement",
    status: "done",
    reviewed: true,
    txnCount: e.statement.transactions?.length ?? 0,
    period: periodLabel(e.statement.period_start, e.statement.period_end),
    statement: allStatements[i],
    verification: e.verification ?? undefined,
    accountId: e.accountId,
  }));
  // Refused files stay on their cards, with their reason, until removed.
  for (const d of snapshot.rejectedDocuments ?? []) {
    fileQueue.push({
      path: d.id,
      name: d.file_name || "Refused document",
      status: "error",
      error: refusalReason(d.error_code),
      errorCode: d.error_code ?? undefined,
      accountId: d.account_id,
      refusedId: d.id,
    });
  }
  return {
    allStatements,
    fileQueue,
    currentStatement: allStatements[0] ?? null,
    verificationResult: entries[0]?.verification ?? null,
    activeEntity: snapshot.activeEntity,
    missingResult: null,
    rejectedDocuments: snapshot.rejectedDocuments ?? [],
  };
}
