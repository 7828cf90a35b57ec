// The Analysis table's rows: every transaction of the case with the statement
// that holds it, filtered, sorted and marked.
import type { Statement, Transaction, VerificationResult } from "../../api/types";

export interface Row {
  t: Transaction;
  statementId: string;
  account: string;
  // Lower-cased text the search looks in and the sort keys, worked out once per row.
  haystack: string;
  text: string;
  amount: number;
}

export type SortKey = "date" | "description" | "amount";
export type SortDir = "asc" | "desc";

export function buildRows(statements: Statement[]): Row[] {
  const rows: Row[] = [];
  for (const s of statements) {
    const account = s.account_number_masked || s.account_number || "—";
    for (const t of s.transactions) {
      rows.push({
        t,
        statementId: s.id,
        account,
        haystack: [t.description_clean ?? "", t.description, t.date, t.category ?? "", t.subcategory ?? ""]
          .join("\n")
          .toLowerCase(),
        text: t.description_clean || t.description,
        amount: Number(String(t.amount).replace(/,/g, "")),
      });
    }
  }
  return rows;
}

export const isUncategorised = (t: Transaction) => !t.category;

export function filterRows(rows: Row[], search: string, uncategorisedOnly: boolean): Row[] {
  const q = search.trim().toLowerCase();
  if (q === "" && !uncategorisedOnly) return rows;
  return rows.filter((r) => (!uncategorisedOnly || isUncategorised(r.t)) && (q === "" || r.haystack.includes(q)));
}

const byText = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

// Amounts compare as numbers (an unreadable one last); date and description as
// text. The sort is stable, so equal keys keep the case's order.
export function sortRows(rows: Row[], key: SortKey, dir: SortDir): Row[] {
  const sign = dir === "asc" ? 1 : -1;
  const cmp =
    key === "amount"
      ? (a: Row, b: Row) => {
          const x = Number.isNaN(a.amount) ? Infinity : a.amount;
          const y = Number.isNaN(b.amount) ? Infinity : b.amount;
          return x === y ? 0 : x < y ? -1 : 1;
        }
      : key === "date"
        ? (a: Row, b: Row) => byText(a.t.date, b.t.date)
        : (a: Row, b: Row) =>
            byText(a.t.description_clean || a.t.description, b.t.description_clean || b.t.description);
  return [...rows].sort((a, b) => sign * cmp(a, b));
}

export function discrepancyIds(verifications: Array<VerificationResult | undefined | null>): Set<string> {
  const ids = new Set<string>();
  for (const v of verifications) for (const d of v?.discrepancies ?? []) ids.add(d.transaction_id);
  return ids;
}

export function isAlert(t: Transaction, discrepancies: Set<string>): boolean {
  return (t.flags?.length ?? 0) > 0 || discrepancies.has(t.id);
}

// The next selection for an arrow key: from none, both keys start at the first
// row; the ends hold.
export function moveSelection(ids: string[], selected: string | null, key: "ArrowDown" | "ArrowUp"): string | null {
  const at = selected === null ? -1 : ids.indexOf(selected);
  if (at < 0) return ids[0] ?? null;
  const next = key === "ArrowDown" ? Math.min(at + 1, ids.length - 1) : Math.max(at - 1, 0);
  return ids[next] ?? null;
}
