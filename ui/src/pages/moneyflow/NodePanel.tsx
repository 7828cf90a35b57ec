import type { Statement, Transaction } from "../../api/types";
import { formatCaseMoney, toCents, type CurrencyDisplay } from "../../lib/money";
import type { FlowNode, MoneyFlowGraph } from "./graph";
import { displayLabel, flowSizeText, typeColour, TYPE_NAMES } from "./view";
import { asText } from "../../lib/words";

function flagText(flag: string): string {
  return flag.replace(/_/g, " ");
}

// The row numbers of the node's lines; one tapped opens it in the drawer.
function RowButtons({
  rows,
  selectedIndex,
  onSelectIndex,
}: {
  rows: number[];
  selectedIndex: number | null;
  onSelectIndex: (i: number | null) => void;
}) {
  return (
    <div className="mf-rows">
      {rows.map((row, i) => (
        <button
          key={`${i}-${row}`}
          type="button"
          className={i === selectedIndex ? "mf-row mf-row-active" : "mf-row"}
          onClick={() => onSelectIndex(i === selectedIndex ? null : i)}
        >
          #{row}
        </button>
      ))}
    </div>
  );
}

// What the node's kind adds: the centre's accounts, an account's bank and
// period, a counterparty's name, an undisclosed account's finding.
function KindFacts({ node }: { node: FlowNode }) {
  const meta = node.metadata;
  const text = (v: unknown) => (typeof v === "string" && v !== "" ? v : null);
  return (
    <>
      {node.id === "central" && Array.isArray(meta.accounts_full) && (
        <div className="mf-panel-block">
          <div className="mf-panel-sub">Uploaded accounts</div>
          {(meta.accounts_full as string[]).map((a, i) => (
            <div key={i} className="small mono">
              {a}
            </div>
          ))}
        </div>
      )}
      {node.node_type === "account" && (
        <div className="mf-panel-block small">
          <div>
            <span className="muted">Bank </span>
            {asText(meta.bank)}
          </div>
          <div>
            <span className="muted">Account </span>
            {text(meta.account_number_full) ?? text(meta.account_number_masked) ?? "—"}
          </div>
          <div>
            <span className="muted">Holder </span>
            {asText(meta.account_holder)}
          </div>
          <div>
            <span className="muted">Period </span>
            {asText(meta.period_start)} – {asText(meta.period_end)}
          </div>
        </div>
      )}
      {node.node_type === "counterparty" && (
        <div className="mf-panel-block small">
          <div>
            <span className="muted">Name </span>
            {asText(meta.counterparty_name ?? "—")}
          </div>
          <div>
            <span className="muted">Account ID </span>
            {asText(meta.iban ?? "—")}
          </div>
        </div>
      )}
      {node.node_type === "missing" && !node.is_uploaded && (
        <div className="mf-missing">
          <strong>⚠ Statement not uploaded</strong>
          <p>Transfers were detected to/from this account, but no statement was provided.</p>
          <div className="mono">{asText(meta.iban)}</div>
          <div>Detection confidence: {Math.round(Number(meta.confidence ?? 0) * 100)}%</div>
          <div>
            Active: {asText(meta.first_seen)} – {asText(meta.last_seen)}
          </div>
        </div>
      )}
    </>
  );
}

export function NodePanel({
  node,
  graph,
  statements,
  currency,
  selectedIndex,
  onSelectIndex,
}: {
  node: FlowNode;
  graph: MoneyFlowGraph;
  statements: Statement[];
  currency: CurrencyDisplay;
  selectedIndex: number | null;
  onSelectIndex: (i: number | null) => void;
}) {
  const net = toCents(node.net_flow) ?? 0;
  return (
    <aside className="mf-panel" style={{ borderLeftColor: typeColour(node.node_type) }} aria-label="Node details">
      <div className="mf-panel-type">{TYPE_NAMES[node.node_type] ?? node.node_type}</div>
      <div className="mf-panel-title">{displayLabel(node, graph, statements, false)}</div>
      <dl className="mf-panel-figures">
        <dt>Total flow</dt>
        <dd>{flowSizeText(node.total_flow, currency)}</dd>
        <dt>Net Flow</dt>
        <dd className={net >= 0 ? "success-text" : "danger-text"}>{flowSizeText(node.net_flow, currency)}</dd>
        <dt>Transactions</dt>
        <dd>{node.transaction_count}</dd>
      </dl>
      {node.transaction_row_numbers.length > 0 && (
        <>
          <div className="small muted">Tap a row # to inspect</div>
          <RowButtons rows={node.transaction_row_numbers} selectedIndex={selectedIndex} onSelectIndex={onSelectIndex} />
        </>
      )}
      {node.forensic_flags.length > 0 && (
        <div className="mf-flags">
          {node.forensic_flags.map((f) => (
            <span key={f} className="badge badge-warning">
              ⚠ {flagText(f)}
            </span>
          ))}
        </div>
      )}
      <KindFacts node={node} />
    </aside>
  );
}

function flagClass(severity: string): string {
  const s = severity.toLowerCase();
  if (s === "critical") return "badge badge-danger";
  if (s === "warning") return "badge badge-warning";
  return "badge";
}

// The line behind one row button, found by its id: row numbers repeat across statements.
export function findTransaction(statements: Statement[], id: string): Transaction | null {
  for (const s of statements) for (const t of s.transactions ?? []) if (String(t.id) === id) return t;
  return null;
}

export function TransactionDrawer({
  node,
  index,
  statements,
  currency,
  onIndex,
}: {
  node: FlowNode;
  index: number;
  statements: Statement[];
  currency: CurrencyDisplay;
  onIndex: (i: number | null) => void;
}) {
  const t = findTransaction(statements, node.transaction_ids[index] ?? "");
  const rows = node.transaction_row_numbers;
  const amount = Number(t?.amount);
  const flags = t?.flags ?? [];
  const critical = flags.some((f) => f.severity?.toLowerCase() === "critical");
  return (
    <section className="mf-drawer" role="dialog" aria-label="Transaction">
      <header className="mf-drawer-head">
        <strong>#{rows[index]}</strong>
        <span>{t?.date ?? ""}</span>
        <span className="muted">{t?.category ?? ""}</span>
        {critical && <span className="badge badge-danger">Critical</span>}
        <span className="grow" />
        <button
          type="button"
          className="btn btn-secondary btn-sm"
          title="Previous transaction in this node"
          disabled={index <= 0}
          onClick={() => onIndex(index - 1)}
        >
          ‹ #{index > 0 ? rows[index - 1] : rows[index]}
        </button>
        <button
          type="button"
          className="btn btn-secondary btn-sm"
          title="Next transaction in this node"
          disabled={index >= rows.length - 1}
          onClick={() => onIndex(index + 1)}
        >
          #{index < rows.length - 1 ? rows[index + 1] : rows[index]} ›
        </button>
        <button type="button" className="btn btn-ghost btn-sm" aria-label="Close" onClick={() => onIndex(null)}>
          ✕
        </button>
      </header>
      {t ? (
        <dl className="mf-drawer-fields">
          <dt>Description</dt>
          <dd>{t.description_clean || t.description}</dd>
          <dt>Amount</dt>
          <dd className={amount < 0 ? "danger-text" : "success-text"}>
            {Number.isFinite(amount) ? (amount < 0 ? "-" : "+") : ""}
            {formatCaseMoney(t.amount, currency, { decimals: 2 })}
          </dd>
          <dt>Balance after</dt>
          <dd>{formatCaseMoney(t.balance, currency, { decimals: 2, signed: true })}</dd>
          <dt>Counterparty</dt>
          <dd>{[t.counterparty_name, t.counterparty_iban].filter(Boolean).join(" · ") || "—"}</dd>
          <dt>Subcategory</dt>
          <dd>{t.subcategory || "—"}</dd>
          <dt>Audit note</dt>
          <dd>{t.audit_note || "—"}</dd>
        </dl>
      ) : (
        <p className="muted">This transaction is no longer in the case.</p>
      )}
      {flags.length > 0 && (
        <div className="mf-flags">
          {flags.map((f, i) => (
            <span key={i} className={flagClass(f.severity ?? "")}>
              {flagText(f.flag_type)}
            </span>
          ))}
        </div>
      )}
    </section>
  );
}
