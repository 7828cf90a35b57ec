import type { Statement, Transaction } from "../../api/types";
import { formatMoney } from "../../lib/money";
import { unverifiedState } from "../../lib/verification";
import { Card, type Column } from "../../ui";
import {
  bandOf,
  findingPlace,
  findingText,
  integrityChip,
  isFlagged,
  sourceFormatLabel,
  type OverviewEntry,
} from "./overview";

const currencyOf = (statement: Statement) => ({
  symbol: statement.currency_symbol,
  position: statement.currency_position,
});

// A tab's marks: the statement's verification state, a flagged authenticity and a verified signature.
export function TabDots({ entry }: { entry: OverviewEntry }) {
  const band = bandOf(entry.statement.authenticity);
  const unverified = unverifiedState(entry.verification);
  return (
    <span className="tab-dots">
      {unverified && (
        <span className="tab-state" data-testid="tab-state">
          <span className="rv-dot rv-dot-danger" aria-hidden="true" />
          {unverified}
        </span>
      )}
      {isFlagged(entry.statement) && (
        <span
          className={band === "high_risk" ? "rv-dot rv-dot-danger" : "rv-dot rv-dot-warning"}
          title="Document authenticity flagged for review"
        />
      )}
      {band === "verified" && (
        <span className="rv-dot rv-dot-emerald" title="Cryptographically verified genuine document" />
      )}
    </span>
  );
}

export function IdentityCards({ statement }: { statement: Statement }) {
  const cards = [
    ["Entity / Holder", statement.account_holder],
    ["Account / IBAN", statement.account_number || statement.account_number_masked],
    ["Bank Name", statement.bank_name],
    ["Source Format", sourceFormatLabel(statement.source_format)],
  ];
  return (
    <div className="overview-ids">
      {cards.map(([label, value]) => (
        <div key={label} className="card card-padded overview-id">
          <span className="small muted">{label}</span>
          <strong className="overview-id-value">{value || "Unknown"}</strong>
        </div>
      ))}
    </div>
  );
}

export function IntegrityCard({ entry }: { entry: OverviewEntry }) {
  const { statement, verification: v } = entry;
  const currency = currencyOf(statement);
  const chip = v ? integrityChip(v) : null;
  const tone = chip === "Critical Discrepancies" ? "danger" : chip === "Warnings Found" ? "warning" : "success";
  return (
    <Card title="Forensic Integrity" actions={chip && <span className={`badge badge-${tone}`}>{chip}</span>}>
      {v ? (
        <dl className="rv-facts rv-facts-wide">
          <dt>Opening Balance</dt>
          <dd className="mono">{formatMoney(statement.opening_balance || "0.00", currency)}</dd>
          <dt>Closing Balance</dt>
          <dd className="mono">{formatMoney(statement.closing_balance || "0.00", currency)}</dd>
          <dt>Reconciliation Variance</dt>
          <dd className={Number(v.total_variance) !== 0 ? "mono danger-text" : "mono"}>
            {formatMoney(v.total_variance, currency)}
          </dd>
        </dl>
      ) : (
        <p className="muted">Pending verification…</p>
      )}
    </Card>
  );
}

// The verification's findings, each with what it found and where.
export function SpecificFindings({ entry }: { entry: OverviewEntry }) {
  const found = entry.verification?.discrepancies ?? [];
  if (found.length === 0) return null;
  const currency = currencyOf(entry.statement);
  return (
    <Card title={`Specific Findings (${found.length})`}>
      <ul className="discrepancies">
        {found.map((d, i) => (
          <li key={`${d.transaction_id}-${i}`} className="row gap-sm">
            <span className={d.severity === "critical" ? "rv-dot rv-dot-danger" : "rv-dot rv-dot-warning"} />
            <span className="grow">{findingText(d, currency)}</span>
            <span className="small muted rv-nowrap">{findingPlace(d)}</span>
          </li>
        ))}
      </ul>
    </Card>
  );
}

export function transactionColumns(statement: Statement): Column<Transaction>[] {
  const currency = currencyOf(statement);
  return [
    { key: "n", header: "#", render: (t) => t.row_number, align: "right", width: "48px" },
    { key: "date", header: "Date", render: (t) => <span className="rv-nowrap">{t.date}</span> },
    {
      key: "acct",
      header: "Statement / IBAN",
      render: () => statement.account_number_masked || statement.account_number || "Default",
    },
    { key: "desc", header: "Description", render: (t) => t.description_clean || t.description },
    {
      key: "amount",
      header: "Amount",
      align: "right",
      render: (t) => (
        <span className={`mono ${String(t.amount).trim().startsWith("-") ? "danger-text" : "success-text"}`}>
          {formatMoney(t.amount, currency)}
        </span>
      ),
    },
    {
      key: "balance",
      header: "Balance",
      align: "right",
      render: (t) => <span className="mono">{formatMoney(t.balance, currency)}</span>,
    },
  ];
}
