// Small statement records for the analysis views' tests and harnesses:
// transactions with row numbers and running balances filled in.
import type { Statement, Transaction } from "../api/types";
import { only } from "./records";

export type Line = Partial<Transaction> & { amount: string; date?: string };

let seq = 0;

export function statement(lines: Line[], extra: Partial<Statement> = {}): Statement {
  seq += 1;
  const id = extra.id ?? `stmt-${seq}`;
  let balance = 1000_00;
  const transactions: Transaction[] = lines.map((l, i) => {
    const cents = Math.round(Number(l.amount) * 100);
    if (Number.isFinite(cents)) balance += cents;
    return only<Transaction>({
      id: `${id}-t${i + 1}`,
      date: l.date ?? "2024-03-01",
      description: l.description ?? "Line",
      balance: (balance / 100).toFixed(2),
      row_number: i + 1,
      forensic_flags: [],
      flags: [],
      ...l,
    });
  });
  const dates = transactions.map((t) => t.date).sort();
  // An empty statement has no period, which the service never sends, for the views' guards.
  return only<Statement>({
    id,
    file_name: `${id}.pdf`,
    file_hash: id,
    bank_name: "Test Bank",
    account_number: "NL00TEST0123456789",
    account_number_masked: "****6789",
    account_holder: "Ruben Falk",
    period_start: dates[0] ?? (null as never),
    period_end: dates[dates.length - 1] ?? (null as never),
    opening_balance: "1000.00",
    closing_balance: (balance / 100).toFixed(2),
    currency_symbol: "€",
    currency_position: "prefix",
    transactions,
    ...extra,
  });
}
