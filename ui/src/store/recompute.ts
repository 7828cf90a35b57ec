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
    transactions: recomputeBalances(statement.opening_balance, remaining),
    deleted_transactions: [
      ...(statement.deleted_transactions ?? []),
      { ...removed, audit_note: removed.audit_note || REMOVAL_AUDIT_NOTE },
    ],
  };
}

// Each line's calculated balance is the running value plus its amount; the
// running value then continues from the printed balance (or the calculated one
// when none can be read), so one bad line gives one discrepancy, not a tail.
export function recomputeBalances(opening: unknown, transactions: Transaction[]): Transaction[] {
  let running = toCents(opening) ?? 0;
  return transactions.map((t, i) => {
    const calculated = running + (toCents(t.amount) ?? 0);
    const printed = toCents(t.balance) ?? calculated;
    running = printed;
    return {
      ...t,
      balance_calculated: centsToText(calculated),
      balance_discrepancy: centsToText(printed - calculated),
      row_number: i + 1,
    };
  });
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
    closing_balance_calculated: centsToText(running),
    total_variance: centsToText(variance),
  };
}
