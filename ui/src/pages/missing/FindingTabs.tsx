// What each tab of the findings shows: the summary box or the empty state,
// then the findings themselves.
import type { FamilyTransferEntry, MissingAccountEntry, MissingStatementResult } from "../../api/types";
import { monthYear } from "../../lib/period";
import { plural } from "../../lib/words";
import { EmptyState } from "../../ui";
import { AccountCard, FamilyCard } from "./FindingCards";
import type { monthGroups } from "./decisions";
import type { FindingsMoney } from "./findingsMoney";

export function AccountsTab({
  accounts,
  result,
  money,
}: {
  accounts: MissingAccountEntry[];
  result: MissingStatementResult | null;
  money: FindingsMoney;
}) {
  return (
    <div className="stack gap-md">
      {accounts.length > 0 ? (
        <div className="missing-box missing-box-danger">
          <strong>
            {plural(accounts.length, "possible undisclosed account", "possible undisclosed accounts")} detected
          </strong>
          <p className="small">
            Total flow:{" "}
            {money(
              result?.total_missing_flow || 0,
              accounts.flatMap((a) => a.transaction_ids),
              "both",
            )}{" "}
            · These accounts received or sent money to the subject but have not been included in the uploaded
            statements.
          </p>
        </div>
      ) : (
        <EmptyState title="No undisclosed accounts detected">
          No counterparties matching the subject&apos;s name were found outside the uploaded statements.
        </EmptyState>
      )}
      <ul className="missing-list">
        {accounts.map((a, i) => (
          <AccountCard key={`${a.iban ?? a.account_holder_name}-${i}`} a={a} money={money} />
        ))}
      </ul>
    </div>
  );
}

export function FamilyTab({
  family,
  pending,
  money,
  onDecide,
}: {
  family: FamilyTransferEntry[];
  pending: number;
  money: FindingsMoney;
  onDecide: (f: FamilyTransferEntry, yes: boolean) => void;
}) {
  return (
    <div className="stack gap-md">
      {pending > 0 && (
        <div className="missing-box missing-box-warning">
          <strong>{plural(pending, "family transfer")} awaiting your review</strong>
          <p className="small">
            These counterparties share the subject&apos;s surname. Confirm whether they represent family asset transfers
            for the forensic report.
          </p>
        </div>
      )}
      {family.length === 0 && (
        <EmptyState title="No family transfers detected">
          No counterparties sharing the subject&apos;s surname were found.
        </EmptyState>
      )}
      <ul className="missing-list">
        {family.map((f, i) => (
          <FamilyCard
            key={`${f.iban ?? f.counterparty_name}-${i}`}
            f={f}
            money={money}
            onDecide={(yes) => onDecide(f, yes)}
          />
        ))}
      </ul>
    </div>
  );
}

export function MonthsTab({ groups }: { groups: ReturnType<typeof monthGroups> }) {
  return (
    <div className="stack gap-md">
      {groups.length > 0 ? (
        <div className="missing-box missing-box-danger">
          <strong>Missing months detected</strong>
          <p className="small">The system identified gaps within the overall reporting period for specific accounts.</p>
        </div>
      ) : (
        <EmptyState title="No missing months">
          All accounts appear to have full coverage within their reporting periods.
        </EmptyState>
      )}
      {groups.map((g) => (
        <section key={g.label} className="card card-padded stack gap-sm" data-testid="missing-month-group">
          <header className="row between">
            <strong>{g.label}</strong>
            <span className="badge badge-danger">HIGH</span>
          </header>
          <div className="row gap-xs rv-wrap">
            {g.months.map(([y, m]) => (
              <span key={`${y}-${m}`} className="chip month-chip">
                {monthYear(y, m)}
              </span>
            ))}
          </div>
        </section>
      ))}
    </div>
  );
}
