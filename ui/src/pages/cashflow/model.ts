// Where the money of a case came from and went to: the categories of money in
// and money out with their subcategories, from the statements in the store.
// Amounts are summed in whole cents; each value is written once in currency
// units from its cents, so its decimal text is exact.
import type { Statement } from "../../api/types";
import { NO_STATEMENTS_LOADED } from "../shared/NoStatementsPage";
import { inWindow } from "../../lib/period";
import { toCents } from "../../lib/money";
import { isFlagged } from "../../lib/flags";
import { sharedHolder } from "../../lib/holderName";

export type CashSide = "in" | "out";

export interface CashSub {
  id: string;
  label: string;
  value: number;
  count: number;
  flagged: boolean;
  rows: number[];
}

export interface CashCategory extends CashSub {
  expandable: boolean;
  subs: CashSub[];
}

export interface CashFlowModel {
  accountLabel: string;
  totalIn: number;
  totalOut: number;
  // Money in less money out.
  net: number;
  inCats: CashCategory[];
  outCats: CashCategory[];
  flaggedTotal: number;
}

export const NO_STATEMENTS = NO_STATEMENTS_LOADED;
export const NO_TRANSACTIONS = "No transactions in the selected period.";

function text(value: unknown): string {
  return typeof value === "string" ? value.trim() : "";
}

// The holder the diagram's centre stands for: the one holder of the
// statements' accounts, or the case where they belong to several people.
function accountLabelOf(statements: Statement[], caseName: string): string {
  const holder = sharedHolder(statements);
  if (holder) return holder;
  if (caseName.trim()) return caseName.trim();
  const first = statements[0];
  return text(first?.bank_name) || text(first?.bank_id) || "Account";
}

interface Building {
  cat: CashCategory;
  subs: Map<string, CashSub>;
}

// Sums in cents beside each node while the model is built.
type Cents = Map<CashSub, number>;

function addCents(sums: Cents, node: CashSub, cents: number): void {
  sums.set(node, (sums.get(node) ?? 0) + cents);
}

function withValue<T extends CashSub>(node: T, sums: Cents): T {
  return { ...node, value: (sums.get(node) ?? 0) / 100 };
}

function byValue<T extends { value: number }>(items: T[]): T[] {
  return [...items].sort((a, b) => b.value - a.value);
}

export function buildCashFlowModel(
  statements: Statement[],
  start?: string | null,
  end?: string | null,
  caseName = "",
): CashFlowModel {
  if (statements.length === 0) throw new Error(NO_STATEMENTS);
  const sides: Record<CashSide, Map<string, Building>> = { in: new Map(), out: new Map() };
  let seen = 0;
  const sums: Cents = new Map();
  let totalIn = 0;
  let totalOut = 0;
  let flaggedTotal = 0;
  for (const s of statements) {
    for (const t of s.transactions ?? []) {
      if (!inWindow(t.date, start, end)) continue;
      seen += 1;
      const amount = toCents(t.amount);
      if (amount === null || amount === 0) continue;
      const side: CashSide = amount > 0 ? "in" : "out";
      const value = Math.abs(amount);
      const category = text(t.category) || "Uncategorised";
      const subcategory = text(t.subcategory) || "Other";
      const flagged = isFlagged(t);
      let b = sides[side].get(category);
      if (!b) {
        b = {
          cat: {
            id: `${side}:cat:${category}`,
            label: category,
            value: 0,
            count: 0,
            flagged: false,
            rows: [],
            expandable: false,
            subs: [],
          },
          subs: new Map(),
        };
        sides[side].set(category, b);
      }
      let sub = b.subs.get(subcategory);
      if (!sub) {
        sub = {
          id: `${side}:sub:${category}::${subcategory}`,
          label: subcategory,
          value: 0,
          count: 0,
          flagged: false,
          rows: [],
        };
        b.subs.set(subcategory, sub);
      }
      for (const node of [b.cat, sub]) {
        addCents(sums, node, value);
        node.count += 1;
        node.rows.push(t.row_number);
        if (flagged) node.flagged = true;
      }
      if (side === "in") totalIn += value;
      else totalOut += value;
      if (flagged) flaggedTotal += value;
    }
  }
  if (seen === 0) throw new Error(NO_TRANSACTIONS);
  const finish = (side: CashSide) =>
    byValue(
      [...sides[side].values()].map(({ cat, subs }) => {
        const ordered = byValue([...subs.values()].map((sub) => withValue(sub, sums)));
        return { ...withValue(cat, sums), subs: ordered, expandable: ordered.length >= 2 };
      }),
    );
  return {
    accountLabel: accountLabelOf(statements, caseName),
    totalIn: totalIn / 100,
    totalOut: totalOut / 100,
    net: (totalIn - totalOut) / 100,
    inCats: finish("in"),
    outCats: finish("out"),
    flaggedTotal: flaggedTotal / 100,
  };
}
