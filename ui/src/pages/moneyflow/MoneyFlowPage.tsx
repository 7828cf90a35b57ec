import { useEffect, useRef, useState } from "react";
import { useNavigateTo } from "../../app/navigation";
import { ArrowLeft } from "lucide-react";
import { AnalysisNav, SettingsButton } from "../../app/AnalysisNav";
import { PageHeader } from "../../app/PageHeader";
import { PeriodSelector } from "../shared/PeriodSelector";
import { CurrencyNotice, useCurrencyChoice } from "../shared/CurrencyNotice";
import { NoStatementsPage } from "../shared/NoStatementsPage";
import { FULL_PERIOD, periodOptions, periodWindow, type PeriodChoice } from "../../lib/period";
import { centsToText, formatCount, formatMoney, toCents } from "../../lib/money";
import { useCaseStore } from "../../store/caseStore";
import { Alert, Button, IconButton, Spinner } from "../../ui";
import type { Statement } from "../../api/types";
import { accountKey, type MoneyFlowGraph } from "./graph";
import { useMoneyFlowGraph } from "./useMoneyFlowGraph";
import { MoneyFlowView } from "./MoneyFlowView";
import { NodePanel, TransactionDrawer } from "./NodePanel";
import { distinctAccounts, LEGEND, typeColour } from "./view";
import "../shared/views.css";
import "./moneyflow.css";
import { keepLast } from "../../lib/keepLast";

const FADE_MS = 180;
const periodsOf = keepLast(periodOptions);

// The first and last day of all statements of the account.
function accountPeriod(statements: Statement[], account: Statement): [string, string] {
  const key = accountKey(account);
  const mine = statements.filter((s) => accountKey(s) === key);
  const starts = mine
    .map((s) => s.period_start ?? "")
    .filter(Boolean)
    .sort();
  const ends = mine
    .map((s) => s.period_end ?? "")
    .filter(Boolean)
    .sort();
  return [starts[0] ?? "", ends[ends.length - 1] ?? ""];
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

export default function MoneyFlowPage() {
  const navigate = useNavigateTo();
  const allStatements = useCaseStore((s) => s.allStatements);
  const choice = useCurrencyChoice();
  const { statements, currency } = choice;
  const missingResult = useCaseStore((s) => s.missingResult);
  const [period, setPeriod] = useState<PeriodChoice>(FULL_PERIOD);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [rowIndex, setRowIndex] = useState<number | null>(null);
  const [fading, setFading] = useState(false);
  const fadeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const options = periodsOf(statements);
  const win = periodWindow(period);
  const start = win?.start ?? null;
  const end = win?.end ?? null;
  const { answer: built, pending } = useMoneyFlowGraph(allStatements, statements, missingResult, start, end);
  const [graphSeen, setGraphSeen] = useState(built?.graph ?? null);
  if (graphSeen !== (built?.graph ?? null)) {
    // A new graph clears the selection.
    setGraphSeen(built?.graph ?? null);
    setSelectedId(null);
    setRowIndex(null);
  }

  useEffect(
    () => () => {
      if (fadeTimer.current) clearTimeout(fadeTimer.current);
    },
    [],
  );

  const choosePeriod = (next: PeriodChoice) => {
    setFading(true);
    if (fadeTimer.current) clearTimeout(fadeTimer.current);
    fadeTimer.current = setTimeout(() => {
      setPeriod(next);
      setFading(false);
    }, FADE_MS);
  };

  const graph = built?.graph ?? null;
  const header = (
    <PageHeader
      left={
        <IconButton label="Back" onClick={() => navigate(-1)}>
          <ArrowLeft size={18} />
        </IconButton>
      }
      title={
        <span className="cf-title">
          Money Flow
          {graph && (
            <span className="cf-subtitle">
              {graph.account_holder || "—"} · {graph.period_label}
            </span>
          )}
        </span>
      }
      right={
        <>
          {allStatements.length > 0 && <PeriodSelector options={options} value={period} onChange={choosePeriod} />}
          <AnalysisNav />
          <SettingsButton />
        </>
      }
    />
  );

  if (allStatements.length === 0) return <NoStatementsPage header={header} />;

  const selected = graph?.nodes.find((n) => n.id === selectedId) ?? null;
  const select = (id: string | null) => {
    if (id !== selectedId) setRowIndex(null);
    setSelectedId(id);
  };
  const net = graph ? netCents(graph) : 0;
  const pcCurrency = { symbol: currency.symbol, position: currency.position };

  return (
    <div className="page mf-page">
      {header}
      <main className="mf-body">
        {choice.groups.length > 1 && (
          <div className="mf-notice">
            <CurrencyNotice choice={choice} />
          </div>
        )}
        <section className={fading || (pending && built) ? "mf-main card mf-fading" : "mf-main card"}>
          {!built ? (
            <div className="page-center">
              <Spinner size="lg" />
            </div>
          ) : built.error !== null ? (
            <div className="mf-error">
              <Alert variant="error">{built.error}</Alert>
            </div>
          ) : (
            <>
              <MoneyFlowView
                graph={graph!}
                selectedId={selectedId}
                onSelect={select}
                masked={false}
                statements={statements}
              />
              {selected && (
                <NodePanel
                  node={selected}
                  graph={graph!}
                  statements={statements}
                  currency={pcCurrency}
                  selectedIndex={rowIndex}
                  onSelectIndex={setRowIndex}
                />
              )}
              {selected && rowIndex !== null && (
                <TransactionDrawer
                  node={selected}
                  index={rowIndex}
                  statements={statements}
                  currency={currency}
                  onIndex={setRowIndex}
                />
              )}
            </>
          )}
        </section>
        {graph && (
          <aside className="mf-side">
            <div className="card card-padded">
              <div className="mf-side-title">Financial overview</div>
              <Bars graph={graph} />
            </div>
            <div className="card card-padded mf-side-figures">
              <div className="mf-side-title">Period covered</div>
              <div className="mf-side-strong">{graph.period_label}</div>
              <div className="small muted">
                {graph.period_start} – {graph.period_end}
              </div>
              <div className="small muted">{formatCount(graph.transaction_count)} transactions</div>
              <dl className="mf-kv">
                <dt>Total income</dt>
                <dd className="success-text">{formatMoney(graph.total_credit, pcCurrency)}</dd>
                <dt>Expenses</dt>
                <dd>{formatMoney(graph.total_debit, pcCurrency)}</dd>
                <dt>Net Change</dt>
                <dd style={{ color: net >= 0 ? "#1d4ed8" : "#b91c1c" }}>
                  {Number.isFinite(net) ? formatMoney(centsToText(Math.abs(net)), pcCurrency) : "—"}
                </dd>
              </dl>
              {Number(graph.total_flagged) > 0 && (
                <div className="mf-note">
                  <strong>Flagged activity</strong> {formatMoney(graph.total_flagged, pcCurrency)}
                  <div className="small muted">Found in forensic audit trail</div>
                </div>
              )}
              {Number(graph.total_untraced) > 0 && (
                <div className="mf-note">
                  <strong>Cash / Untraced</strong> {formatMoney(graph.total_untraced, pcCurrency)}
                  <div className="small muted">Destination unknown</div>
                </div>
              )}
              {Number(graph.missing_total_flow) > 0 && (
                <div className="mf-note">
                  <strong>Missing accounts</strong> {formatMoney(graph.missing_total_flow, pcCurrency)}
                  <div>
                    <button type="button" className="link-btn" onClick={() => navigate("/missing")}>
                      View missing statements
                    </button>
                  </div>
                </div>
              )}
            </div>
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
            <Button variant="secondary" onClick={() => navigate("/report")}>
              View full period report
            </Button>
          </aside>
        )}
      </main>
    </div>
  );
}
