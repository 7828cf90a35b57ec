// What removing a transaction does to its statement: the line moves to the
// deleted lines with an audit note, the running balance of the remaining lines
// is worked out again from the opening balance, and the verification follows.
// Everything is computed in whole cents.
import type { Discrepancy, Statement, Transaction, VerificationResult } from "../api/types";
import { centsToText, toCents } from "../lib/money";

export const REMOVAL_AUDIT_NOTE = "Manually removed for chain of custody";
// A printed balance within one cent of the calculation is a match.
const TOLERANCE_CENTS = 1;

export function statementWithout(statement: Statement, transactionId: string): Statement {
  const removed = statement.transactions.find((t) => t.id === transactionId);
  if (!removed) return statement;
  const remaining = statement.transactions.filter((t) => t.id !== transactionId);
  return {
    ...statement,
    transactions: recomputeBalances(statement.opening_balance, remaining, firstRowNumber(statement)),
    deleted_transactions: [
      ...(statement.deleted_transactions ?? []),
      { ...removed, audit_note: removed.audit_note || REMOVAL_AUDIT_NOTE },
    ],
  };
}

// Rows are numbered across the case in import order: the statement's rows are
// numbered again from its own first number, so no other statement's numbers repeat.
function firstRowNumber(statement: Statement): number {
  const numbers = statement.transactions.map((t) => t.row_number).filter((n) => Number.isInteger(n) && n > 0);
  return numbers.length > 0 ? Math.min(...numbers) : 1;
}

// Each line's calculated balance is the running value plus its amount; the
// running value then continues from the printed balance (or the calculated one
// when none can be read), so one bad line gives one discrepancy, not a tail.
export function recomputeBalances(opening: unknown, transactions: Transaction[], firstRow = 1): Transaction[] {
  let running = toCents(opening) ?? 0;
  return transactions.map((t, i) => {
    const calculated = running + (toCents(t.amount) ?? 0);
    const printed = toCents(t.balance) ?? calculated;
    running = printed;
    return {
      ...t,
      balance_calculated: centsToText(calculated),
      balance_discrepancy: centsToText(printed - calculated),
      row_number: firstRow + i,
    };
  });
}

// The rows and statement fields the reader had to fill in (the service lists them in the
// statement's parser metadata): they stay findings after any edit, since no balance makes a
// filled-in date one the statement printed.
function listed(statement: Statement, key: string): string[] {
  const value = statement.parser_metadata?.[key];
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : [];
}

function shortened(text: string, limit: number): string {
  const chars = [...text];
  return chars.length <= limit ? text : chars.slice(0, limit).join("");
}

function filledInFindings(statement: Statement): Discrepancy[] {
  const rows = new Set(listed(statement, "dates_not_read"));
  const out: Discrepancy[] = [];
  statement.transactions.forEach((t, i) => {
    if (!rows.has(t.id)) return;
    const named = shortened(t.description_clean || t.description, 40);
    out.push({
      transaction_id: t.id,
      position: i,
      date: t.date,
      description: shortened(`Date not read from the statement: ${t.date} was filled in for "${named}"`, 120),
      expected_balance: t.balance_calculated ?? t.balance,
      printed_balance: t.balance,
      difference: "0.00",
      severity: "warning",
      possible_explanations: [
        "No date of the calendar was read on this row's line where the reader looked (none is printed there, or the printed one is no real day, such as 29 February of a year that is not a leap year); the date shown is a filled-in value (the statement year's first day or a neighbouring row's date). Confirm it against the statement, or map the statement by hand.",
      ],
    });
  });
  for (const field of listed(statement, "fields_not_read"))
    if (READ_FIELDS.has(field)) out.push(fieldFinding(statement, field));
  return out;
}

// The statement fields whose filled-in finding is worked out again here.
const READ_FIELDS = new Set(["period_start", "period_end", "opening_balance", "closing_balance"]);
// Findings of the file itself, not of its rows: the parts it holds that were left out, a year
// or a previous balance it does not print. No removed line changes them, so the service's own
// finding stays, in its words.
const FILE_FINDINGS = new Set(["left_out", "year", "previous_balance"]);

// Findings over a list of rows the parser metadata names (signs no page gave, rows dated
// outside the period): they stay while any row they name is still there, counting only those.
const ROW_LIST_FINDINGS: Record<string, string> = {
  signs_not_read: "signs_not_read",
  period: "rows_outside_period",
};
const ROW_COUNT = /\d+ row\(s\)/;

function rowsLeft(statement: Statement, findingId: string): number {
  const key = ROW_LIST_FINDINGS[findingId];
  if (!key) return 0;
  const ids = new Set(statement.transactions.map((t) => t.id));
  return listed(statement, key).filter((id) => ids.has(id)).length;
}

function fileFindings(statement: Statement, previous: VerificationResult | null | undefined): Discrepancy[] {
  const out: Discrepancy[] = [];
  for (const d of previous?.discrepancies ?? []) {
    const rows = rowsLeft(statement, d.transaction_id);
    if (!FILE_FINDINGS.has(d.transaction_id) && rows === 0) continue;
    const description = d.description ?? "";
    out.push({
      ...d,
      date: d.date ?? "",
      description: rows > 0 ? description.replace(ROW_COUNT, `${rows} row(s)`) : description,
      position: statement.transactions.length,
    });
  }
  return out;
}

// A statement field the reader filled in: a period end, or a balance given as a text that is
// no amount.
function fieldFinding(statement: Statement, field: string): Discrepancy {
  const start = field === "period_start" || field === "opening_balance";
  const date = (start ? statement.period_start : statement.period_end) ?? "";
  const finding = {
    transaction_id: field,
    position: statement.transactions.length,
    date,
    expected_balance: "0.00",
    printed_balance: "0.00",
    difference: "0.00",
    severity: "warning" as const,
  };
  if (field === "opening_balance" || field === "closing_balance") {
    const used = centsToText(toCents(start ? statement.opening_balance : statement.closing_balance) ?? 0);
    return {
      ...finding,
      description: `Statement ${start ? "opening" : "closing"} balance not read: the text given is no amount; ${used} was filled in`,
      possible_explanations: [
        "The balance typed or marked for the statement could not be read as an amount. Correct it and map the statement again.",
      ],
    };
  }
  return {
    ...finding,
    description: `Statement ${start ? "start" : "end"} date not read from the statement: ${date} was filled in`,
    possible_explanations: [
      "The statement's period was not printed where the reader looked and its read rows do not bound one (no read row dates it, or all fall on one day). Confirm the period against the statement.",
    ],
  };
}

export function recomputeVerification(
  statement: Statement,
  previous: VerificationResult | null | undefined,
): VerificationResult {
  let running = toCents(statement.opening_balance) ?? 0;
  const discrepancies: Discrepancy[] = [];
  statement.transactions.forEach((t, i) => {
    const expected = running + (toCents(t.amount) ?? 0);
    const printed = toCents(t.balance) ?? expected;
    if (Math.abs(printed - expected) > TOLERANCE_CENTS) {
      discrepancies.push({
        transaction_id: t.id,
        position: i + 1,
        date: t.date,
        description: t.description,
        expected_balance: centsToText(expected),
        printed_balance: centsToText(printed),
        difference: centsToText(printed - expected),
        severity: "critical",
        possible_explanations: ["Manual transaction deletion or missing data."],
      });
    }
    running = printed;
  });
  const filledIn = [...filledInFindings(statement), ...fileFindings(statement, previous)];
  discrepancies.push(...filledIn);
  const variance = (toCents(statement.closing_balance) ?? 0) - running;
  const base: VerificationResult = previous ?? {
    is_clean: true,
    discrepancy_count: 0,
    discrepancies: [],
    opening_balance: centsToText(toCents(statement.opening_balance) ?? 0),
    closing_balance_printed: centsToText(toCents(statement.closing_balance) ?? 0),
    closing_balance_calculated: "0.00",
    total_variance: "0.00",
  };
  return {
    ...base,
    is_clean: discrepancies.length === 0 && Math.abs(variance) < TOLERANCE_CENTS,
    discrepancy_count: discrepancies.length,
    discrepancies,
    ...(filledIn.length > 0 ? { requires_manual_confirmation: true } : {}),
    closing_balance_calculated: centsToText(running),
    total_variance: centsToText(variance),
  };
}
