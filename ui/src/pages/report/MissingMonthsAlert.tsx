import { shortMonth } from "../../lib/period";
import { Alert } from "../../ui";
import { missingGroups, type MissingMonth } from "./reportModel";

// The months without a statement over the whole period, per account.
export function MissingMonthsAlert({ missing }: { missing: MissingMonth[] }) {
  const groups = missingGroups(missing);
  if (groups.length === 0) return null;
  return (
    <Alert variant="warning" title="Missing Statements Detected">
      <p>The overall reporting period contains gaps. The following months are missing statements:</p>
      {groups.map((g) => (
        <p key={g.name}>
          <strong>{g.name}</strong>: {g.months.map((m) => `${shortMonth(m.month)} ${m.year}`).join(", ")}
        </p>
      ))}
    </Alert>
  );
}
