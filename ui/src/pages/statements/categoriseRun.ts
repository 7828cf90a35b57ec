// Categorising the statements that have no category yet, shared by the Import
// Overview and the Analysis page: one statement at a time, each at most once
// at a time whichever page asked, and each reply written into the statement as
// it is in the store when the reply arrives, not as it was when the run began.
import { create } from "zustand";
import { categorise } from "../../api/categorise";
import type { Statement, Transaction } from "../../api/types";
import { useCaseStore } from "../../store/caseStore";

export interface CategoriseCounts {
  rule_count: number;
  cached_count: number;
  uncategorised_count: number;
}

export interface CategoriseReply extends Partial<CategoriseCounts> {
  transactions?: Transaction[];
  error?: string | null;
}

const inFlight = new Set<string>();

export function isCategorising(statementId: string): boolean {
  return inFlight.has(statementId);
}

export function needsCategories(statement: Statement): boolean {
  return statement.transactions.length > 0 && !statement.transactions.some((t) => t.category);
}

// The reply's lines laid over the lines the statement has now: a line deleted
// meanwhile stays deleted, and row numbers and balances stay as recomputed.
export function mergeCategorised(current: Transaction[], replied: Transaction[]): Transaction[] {
  const byId = new Map(replied.map((t) => [t.id, t]));
  return current.map((t) => {
    const r = byId.get(t.id);
    if (!r) return t;
    return {
      ...t,
      ...r,
      row_number: t.row_number,
      balance: t.balance,
      balance_calculated: t.balance_calculated,
      balance_discrepancy: t.balance_discrepancy,
    };
  });
}

function statementNow(id: string): Statement | undefined {
  return useCaseStore.getState().allStatements.find((s) => s.id === id);
}

// Posts one statement and stores the reply; answers the reply, or null when the
// statement is gone or another run has it.
export async function categoriseOne(id: string, onlyUncategorised: boolean): Promise<CategoriseReply | null> {
  const before = statementNow(id);
  if (!before || inFlight.has(id)) return null;
  if (onlyUncategorised && !needsCategories(before)) return null;
  inFlight.add(id);
  try {
    const reply = (await categorise(before)) as CategoriseReply;
    const now = statementNow(id);
    if (now && Array.isArray(reply.transactions)) {
      // Replaces the lines everywhere the store holds them and saves the statement.
      useCaseStore.getState().setStatementTransactions(id, mergeCategorised(now.transactions, reply.transactions));
    }
    return reply;
  } finally {
    inFlight.delete(id);
  }
}

// The progress of a background run, so that a page opened meanwhile shows it.
interface RunState {
  current: number;
  total: number;
  set: (current: number, total: number) => void;
}

export const useCategoriseRun = create<RunState>()((set) => ({
  current: 0,
  total: 0,
  set: (current, total) => set({ current, total }),
}));

// The Import Overview's run: silent on failure, progress in the shared state.
export async function categoriseUncategorised(ids: string[]): Promise<void> {
  const run = useCategoriseRun.getState();
  const todo = ids.filter((id) => {
    const s = statementNow(id);
    return s !== undefined && needsCategories(s) && !inFlight.has(id);
  });
  if (todo.length === 0) return;
  try {
    for (const [i, id] of todo.entries()) {
      run.set(i + 1, todo.length);
      try {
        await categoriseOne(id, true);
      } catch {
        // left uncategorised; the page shows what it has
      }
    }
  } finally {
    run.set(0, 0);
  }
}
