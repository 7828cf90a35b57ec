// The categories of every loaded line before a keyword correction, and what
// undoing it puts back: exactly the lines whose category or subcategory the
// correction changed, with their source and confidence.
import type { Statement, Transaction } from "../../api/types";
import { keywordMatcher } from "./keywords";

export type CategoryFields = Pick<Transaction, "category" | "subcategory" | "category_source" | "category_confidence">;

export function snapshotCategories(statements: Statement[]): Map<string, CategoryFields> {
  const snap = new Map<string, CategoryFields>();
  for (const s of statements)
    for (const t of s.transactions)
      snap.set(t.id, {
        category: t.category ?? null,
        subcategory: t.subcategory ?? null,
        category_source: t.category_source ?? null,
        category_confidence: t.category_confidence ?? null,
      });
  return snap;
}

export function changedSince(statements: Statement[], snap: Map<string, CategoryFields>): string[] {
  const out: string[] = [];
  for (const s of statements)
    for (const t of s.transactions) {
      const before = snap.get(t.id);
      if (!before) continue;
      if ((t.category ?? null) !== before.category || (t.subcategory ?? null) !== before.subcategory) out.push(t.id);
    }
  return out;
}

// The statements that hold a changed line, each with those lines restored.
export function restoredStatements(
  statements: Statement[],
  snap: Map<string, CategoryFields>,
  changed: Set<string>,
): Array<{ id: string; transactions: Transaction[] }> {
  const out: Array<{ id: string; transactions: Transaction[] }> = [];
  for (const s of statements) {
    if (!s.transactions.some((t) => changed.has(t.id))) continue;
    out.push({
      id: s.id,
      transactions: s.transactions.map((t) => (changed.has(t.id) && snap.has(t.id) ? { ...t, ...snap.get(t.id) } : t)),
    });
  }
  return out;
}

// The changed lines that a correction moved: now in its category and
// subcategory and, for a keyword rule, reached by the keyword.
export function movedTo(
  statements: Statement[],
  changed: string[],
  choice: { category: string; subcategory: string | null; keyword: string },
): string[] {
  const ids = new Set(changed);
  const reaches = choice.keyword ? keywordMatcher(choice.keyword) : null;
  const out: string[] = [];
  for (const s of statements)
    for (const t of s.transactions) {
      if (!ids.has(t.id)) continue;
      if (t.category !== choice.category) continue;
      if (choice.subcategory && (t.subcategory ?? null) !== choice.subcategory) continue;
      if (reaches && !reaches(t.description_clean || t.description)) continue;
      out.push(t.id);
    }
  return out;
}
