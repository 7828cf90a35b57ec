// The case's statements: the one open, all of them, and the edits of their
// transactions, each written through to the workspace.
import type { StateCreator } from "zustand";
import * as api from "../api";
import type { Statement, Transaction, VerificationResult } from "../api/types";
import type { CaseState } from "./caseStore";
import type { ImportQueueItem } from "./queueSlice";
import { recomputeVerification, statementWithout } from "./recompute";
import { later, writesSettled } from "./writeThrough";

export interface StatementsSlice {
  currentStatement: Statement | null;
  allStatements: Statement[];
  verificationResult: VerificationResult | null;

  setAllStatements: (statements: Statement[]) => void;
  setStatement: (statement: Statement | null, verification: VerificationResult | null) => void;
  updateTransactions: (changed: Array<Partial<Transaction> & { id: string }>) => void;
  setStatementTransactions: (statementId: string, transactions: Transaction[]) => void;
  removeTransaction: (transactionId: string) => void;
  removeStatement: (statementId: string) => Promise<void>;
}

export function verificationOf(queue: ImportQueueItem[], statementId: string): VerificationResult | null {
  return queue.find((q) => q.statement?.id === statementId)?.verification ?? null;
}

// Saves a statement again when it belongs to an account and its queue entry
// has a verification to go with it.
export function resave(statement: Statement, queue: ImportQueueItem[]): void {
  const verification = verificationOf(queue, statement.id);
  if (!statement.accountId || !verification) return;
  const accountId = statement.accountId;
  later("Failed to save statement:", () => api.saveStatement(accountId, statement, verification));
}

// The open statement once some were dropped: it stays when it remains, else
// the first remaining one opens.
export function afterStatementsDropped(
  current: Statement | null,
  remaining: Statement[],
  queue: ImportQueueItem[],
): Partial<CaseState> {
  if (current && remaining.some((s) => s.id === current.id)) return {};
  const first = remaining[0] ?? null;
  return { currentStatement: first, verificationResult: first ? verificationOf(queue, first.id) : null };
}

// Every statement of the case that holds the transaction, by id, without it.
function statementsWithout(s: CaseState, transactionId: string): Map<string, Statement> {
  const changed = new Map<string, Statement>();
  for (const st of s.allStatements) {
    if (st.transactions.some((t) => t.id === transactionId)) changed.set(st.id, statementWithout(st, transactionId));
  }
  const current = s.currentStatement;
  if (current && !changed.has(current.id) && current.transactions.some((t) => t.id === transactionId)) {
    changed.set(current.id, statementWithout(current, transactionId));
  }
  return changed;
}

// The case with the changed statements in place and their verifications worked
// out again; the verifications are the ones to save.
function withChangedStatements(s: CaseState, changed: Map<string, Statement>) {
  const verifications = new Map<string, VerificationResult>();
  const fileQueue = s.fileQueue.map((q) => {
    const updated = q.statement && changed.get(q.statement.id);
    if (!updated) return q;
    const verification = recomputeVerification(updated, q.verification);
    verifications.set(updated.id, verification);
    return { ...q, statement: updated, verification };
  });
  const current = s.currentStatement;
  const nextCurrent = current ? (changed.get(current.id) ?? current) : null;
  const state: Partial<CaseState> = {
    allStatements: s.allStatements.map((st) => changed.get(st.id) ?? st),
    fileQueue,
    currentStatement: nextCurrent,
    verificationResult:
      nextCurrent && verifications.has(nextCurrent.id) ? verifications.get(nextCurrent.id)! : s.verificationResult,
  };
  return { state, verifications };
}

export const createStatementsSlice: StateCreator<CaseState, [], [], StatementsSlice> = (set, get) => ({
  currentStatement: null,
  allStatements: [],
  verificationResult: null,

  setAllStatements: (statements) => set({ allStatements: statements }),
  setStatement: (statement, verification) =>
    set((s) => ({
      currentStatement: statement,
      verificationResult: verification,
      allStatements:
        statement && !s.allStatements.some((x) => x.id === statement.id)
          ? [...s.allStatements, statement]
          : s.allStatements,
    })),

  updateTransactions: (changed) => {
    const byId = new Map(changed.map((t) => [t.id, t]));
    const merge = (st: Statement): Statement =>
      st.transactions.some((t) => byId.has(t.id))
        ? { ...st, transactions: st.transactions.map((t) => (byId.has(t.id) ? { ...t, ...byId.get(t.id) } : t)) }
        : st;
    set((s) => {
      const allStatements = s.allStatements.map(merge);
      return {
        allStatements,
        currentStatement: s.currentStatement ? merge(s.currentStatement) : null,
        fileQueue: s.fileQueue.map((q) => {
          if (!q.statement) return q;
          const updated = allStatements.find((x) => x.id === q.statement!.id) ?? q.statement;
          return { ...q, statement: { ...updated, deleted_transactions: q.statement.deleted_transactions ?? [] } };
        }),
      };
    });
  },

  setStatementTransactions: (statementId, transactions) => {
    const target = get().allStatements.find((s) => s.id === statementId);
    const replace = (st: Statement): Statement => (st.id === statementId ? { ...st, transactions } : st);
    set((s) => ({
      allStatements: s.allStatements.map(replace),
      currentStatement: s.currentStatement ? replace(s.currentStatement) : null,
      fileQueue: s.fileQueue.map((q) =>
        q.statement?.id === statementId ? { ...q, statement: replace(q.statement) } : q,
      ),
    }));
    if (target) resave({ ...target, transactions }, get().fileQueue);
  },

  removeTransaction: (transactionId) => {
    const changed = statementsWithout(get(), transactionId);
    if (changed.size === 0) return;
    const { state, verifications } = withChangedStatements(get(), changed);
    set(state);
    setTimeout(() => {
      for (const st of changed.values()) {
        const verification = verifications.get(st.id);
        if (!st.accountId || !verification) continue;
        const accountId = st.accountId;
        later("Failed to save statement:", () => api.saveStatement(accountId, st, verification));
      }
    }, 0);
  },

  removeStatement: async (statementId) => {
    console.log("[CaseStore] removeStatement requested for ID:", statementId);
    await writesSettled();
    try {
      await api.deleteStatement(statementId);
      console.log("[CaseStore] removeStatement: DB deletion confirmed for ID:", statementId);
    } catch (err) {
      if (!(err instanceof api.StatementNotFoundError)) {
        console.error("[CaseStore] removeStatement: DB deletion failed — statement kept in view:", err);
        return;
      }
      console.warn("[CaseStore] removeStatement: statement not found in DB, cleaning local state:", statementId);
    }
    const s = get();
    const allStatements = s.allStatements.filter((x) => x.id !== statementId);
    const fileQueue = s.fileQueue.filter((q) => q.statement?.id !== statementId && q.path !== statementId);
    set({ allStatements, fileQueue, ...afterStatementsDropped(s.currentStatement, allStatements, fileQueue) });
  },
});
