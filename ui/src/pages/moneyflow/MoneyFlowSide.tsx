// The money-flow page's side column: the overview bars, the period's figures,
// the legend and the loaded accounts.
import { centsToText, formatCount, formatMoney, toCents, type CurrencyDisplay } from "../../lib/money";
import { Button } from "../../ui";
import type { Statement } from "../../api/types";
import { accountKey, statementsSpan, type MoneyFlowGraph } from "./graph";
import { distinctAccounts, LEGEND, typeColour } from "./view";

// The first and last day of all statements of the account.
function accountPeriod(statements: Statement[], account: Statement): [string, string] {
  const key = accountKey(account);
  const [from, to] = statementsSpan(statements.filter((s) => accountKey(s) === key));
  return [from ?? "", to ?? ""];
}

// Income less expenses in whole cents; NaN when either total is no number.
function netCents(graph: MoneyFlowGraph): number {
  const credit = toCents(graph.total_credit);
  const debit = toCents(graph.total_debit);
  return credit === null || debit === null ? Number.NaN : credit - debit;
}

function Bars({ graph }: { graph: MoneyFlowGraph }) {
  const bars = [
    ["Income", Number(graph.total_credit), "#22c55e"],
    ["Expenses", Number(graph.total_debit), "#3b82f6"],
    ["Flagged", Number(graph.total_flagged), "#f59e0b"],
    ["Cash", Number(graph.total_untraced), "#64748b"],
  ] as [string, number, string][];
  const missing = Number(graph.missing_total_flow);
  if (missing > 0) bars.push(["Missing", missing, "#ef4444"]);
  const max = Math.max(1, ...bars.map(([, v]) => (Number.isFinite(v) ? v : 0)));
  const rowH = 96 / bars.length;
  return (
    <svg className="mf-bars" viewBox={`0 0 240 96`} height={96} role="img" aria-label="Financial overview">
      {bars.map(([label, value, colour], i) => (
        <g key={label} transform={`translate(0,${i * rowH})`}>
          <text x={0} y={rowH / 2 + 4} fontSize={10} fill="#475569">
            {label}
          </text>
          <rect
            x={62}
            y={rowH * 0.2}
            width={Number.isFinite(value) ? (value / max) * 170 : 0}
            height={rowH * 0.6}
            rx={2}
            fill={colour}
          />
        </g>
      ))}
    </svg>
  );
}

function PeriodFigures({
  graph,
  currency,
  onMissing,
}: {
  graph: MoneyFlowGraph;
  currency: CurrencyDisplay;
  onMissing: () => void;
}) {
  const net = netCents(graph);
  return (
    <div className="card card-padded mf-side-figures">
      <div className="mf-side-title">Period covered</div>
      <div className="mf-side-strong">{graph.period_label}</div>
      <div className="small muted">
        {graph.period_start} – {graph.period_end}
      </div>
      <div className="small muted">{formatCount(graph.transaction_count)} transactions</div>
      <dl className="mf-kv">
        <dt>Total income</dt>
        <dd className="success-text">{formatMoney(graph.total_credit, currency)}</dd>
        <dt>Expenses</dt>
        <dd>{formatMoney(graph.total_debit, currency)}</dd>
        <dt>Net Change</dt>
        <dd style={{ color: net >= 0 ? "#1d4ed8" : "#b91c1c" }}>
          {Number.isFinite(net) ? formatMoney(centsToText(Math.abs(net)), currency) : "—"}
        </dd>
      </dl>
      {Number(graph.total_flagged) > 0 && (
        <div className="mf-note">
          <strong>Flagged activity</strong> {formatMoney(graph.total_flagged, currency)}
          <div className="small muted">Found in forensic audit trail</div>
        </div>
      )}
      {Number(graph.total_untraced) > 0 && (
        <div className="mf-note">
          <strong>Cash / Untraced</strong> {formatMoney(graph.total_untraced, currency)}
          <div className="small muted">Destination unknown</div>
        </div>
      )}
      {Number(graph.missing_total_flow) > 0 && (
        <div className="mf-note">
          <strong>Missing accounts</strong> {formatMoney(graph.missing_total_flow, currency)}
          <div>
            <button type="button" className="link-btn" onClick={onMissing}>
              View missing statements
            </button>
          </div>
        </div>
      )}
    </div>
  );
}

function Legend() {
  return (
    <div className="card card-padded mf-legend">
      {LEGEND.map((row) => (
        <div key={row.type} className="mf-legend-row">
          <span
            className="mf-legend-dot"
            style={{
              background: typeColour(row.type),
              outline: row.ring ? `1.5px dashed ${row.ring}` : undefined,
            }}
          />
          {row.text}
        </div>
      ))}
    </div>
  );
}

function LoadedAccounts({ statements }: { statements: Statement[] }) {
  return (
    <div className="card card-padded">
      <div className="mf-side-title">Loaded accounts</div>
      {distinctAccounts(statements).map((s) => {
        const [from, to] = accountPeriod(statements, s);
        return (
          <div key={String(s.id)} className="mf-account">
            <div className="mf-side-strong">{s.bank_name || s.bank_id || "Unknown bank"}</div>
            <div className="small mono">
              {s.account_number || (s.account_number_masked ? `…${s.account_number_masked}` : "—")}
            </div>
            <div className="small">{s.account_holder || <em>Holder not in file</em>}</div>
            <div className="small muted">
              {from} – {to}
            </div>
          </div>
        );
      })}
    </div>
  );
}

export function MoneyFlowSide({
  graph,
  statements,
  currency,
  navigate,
}: {
  graph: MoneyFlowGraph;
  statements: Statement[];
  currency: CurrencyDisplay;
  navigate: (to: string) => void;
}) {
  return (
    <aside className="mf-side">
      <div className="card card-padded">
        <div className="mf-side-title">Financial overview</div>
        <Bars graph={graph} />
      </div>
      <PeriodFigures graph={graph} currency={currency} onMissing={() => navigate("/missing")} />
      <Legend />
      <LoadedAccounts statements={statements} />
      <Button variant="secondary" onClick={() => navigate("/report")}>
        View full period report
      </Button>
    </aside>
  );
}
