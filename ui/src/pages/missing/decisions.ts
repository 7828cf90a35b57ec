// What the Missing page shows of a result: the transfers still to answer and the
// missing months by account.
import type { FamilyTransferEntry, MissingStatementResult } from "../../api/types";

export const isPending = (f: FamilyTransferEntry) => !f.user_validated && !f.user_dismissed;

// Missing months grouped by "{bank} ({account})", in the result's order.
export function monthGroups(result: MissingStatementResult): Array<{ label: string; months: Array<[number, number]> }> {
  const groups: Array<{ label: string; months: Array<[number, number]> }> = [];
  for (const m of result.missing_months) {
    const label = `${m.bank_name} (${m.account_number})`;
    let g = groups.find((x) => x.label === label);
    if (!g) groups.push((g = { label, months: [] }));
    g.months.push([m.year, m.month]);
  }
  return groups;
}
