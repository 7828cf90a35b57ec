import type { Transaction } from "../../api/types";

// Where the forensic insights of the period's transactions stand on the page.
export function PeriodInsights(_props: { transactions: Transaction[] }) {
  return null;
}
