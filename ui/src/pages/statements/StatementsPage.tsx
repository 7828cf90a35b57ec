import { useEffect, useMemo, useRef, useState } from "react";
import { useNavigateTo } from "../../app/navigation";
import { ArrowLeft, ArrowRight, FileWarning, Trash2, X } from "lucide-react";
import type { Statement, Transaction, VerificationResult } from "../../api/types";
import { SettingsButton } from "../../app/AnalysisNav";
import { PageHeader } from "../../app/PageHeader";
import { formatMoney } from "../../lib/money";
import { useCaseStore } from "../../store/caseStore";
import { unverifiedState } from "../../lib/verification";
import { refusalReason } from "../../lib/refusal";
import { PageLoading, useLeaveWhenEmpty } from "./useCaseLoaded";
import { Alert, Button, Card, IconButton, Progress, Table, type Column } from "../../ui";
import { AuthenticityPanel } from "./AuthenticityPanel";
import { BalanceChart } from "./BalanceChart";
import { categoriseUncategorised, useCategoriseRun } from "./categoriseRun";
import {
  bandOf,
  continuityPoints,
  hasBalanceContext,
  integrityChip,
  isFlagged,
  overviewEntries,
  plural,
  sourceFormatLabel,
  type OverviewEntry,
} from "./overview";
import "./statements.css";

// A finding always says what it found: its own words, else its figures.
function findingText(
  d: VerificationResult["discrepancies"][number],
  currency: { symbol?: string | null; position?: string | null },
): string {
  if (d.description?.trim()) return d.description;
  return `Balance differs by ${formatMoney(d.difference, currency)} (expected ${formatMoney(d.expected_balance, currency)}, printed ${formatMoney(d.printed_balance, currency)})`;
}

const DELETE_QUESTION = "Are you sure you want to delete this statement from the workspace?";

function TabDots({ entry }: { entry: OverviewEntry }) {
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

function IdentityCards({ statement }: { statement: Statement }) {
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

function IntegrityCard({ entry }: { entry: OverviewEntry }) {
  const { statement, verification: v } = entry;
  const currency = { symbol: statement.currency_symbol, position: statement.currency_position };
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

function transactionColumns(statement: Statement): Column<Transaction>[] {
  const currency = { symbol: statement.currency_symbol, position: statement.currency_position };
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

export default function StatementsPage() {
  const navigate = useNavigateTo();
  const queue = useCaseStore((s) => s.fileQueue);
  const current = useCaseStore((s) => s.currentStatement);
  const rejected = useCaseStore((s) => s.rejectedDocuments);
  const run = useCategoriseRun();
  const entries = useMemo(() => overviewEntries(queue), [queue]);
  const [selectedId, setSelectedId] = useState<string | null>(null);

  // Once per visit: the shown statements become the case's, and those without
  // any category are categorised one after the other. The run goes on in the
  // background when the page is left.
  const loaded = useLeaveWhenEmpty(entries.length === 0);
  const visited = useRef(false);
  useEffect(() => {
    if (visited.current || !loaded) return;
    visited.current = true;
    const shown = overviewEntries(useCaseStore.getState().fileQueue);
    console.log("[StatementOverviewView] Mounted. doneItems:", shown.length);
    if (shown.length === 0) return;
    // A statement that already names its account stays the same object, and the same list
    // stays the store's own: what the pages worked out from them still holds.
    const store = useCaseStore.getState();
    const next = shown.map((e) =>
      (e.statement.accountId ?? null) !== null ? e.statement : { ...e.statement, accountId: e.item.accountId },
    );
    const same = next.length === store.allStatements.length && next.every((s, i) => s === store.allStatements[i]);
    if (!same) store.setAllStatements(next);
    void categoriseUncategorised(shown.map((e) => e.statement.id));
  }, [loaded]);

  // A new current statement selects its tab.
  const [followed, setFollowed] = useState<string | null>(null);
  if ((current?.id ?? null) !== followed) {
    setFollowed(current?.id ?? null);
    if (current) setSelectedId(current.id);
  }

  const entry = entries.find((e) => e.statement.id === selectedId) ?? entries[0];
  if (!entry) return loaded ? null : <PageLoading />;
  const statement = entry.statement;
  const currency = { symbol: statement.currency_symbol, position: statement.currency_position };
  const flagged = entries.filter((e) => isFlagged(e.statement));

  const remove = (id: string) => {
    if (window.confirm(DELETE_QUESTION)) void useCaseStore.getState().removeStatement(id);
  };
  const openAnalysis = () => {
    useCaseStore.getState().setStatement(statement, entry.verification);
    navigate("/transactions");
  };

  return (
    <div className="page" data-testid="statements-page">
      <PageHeader
        title="Import Overview"
        left={
          <Button variant="ghost" size="sm" icon={<ArrowLeft size={16} />} onClick={() => navigate("/")}>
            Upload
          </Button>
        }
        right={
          <>
            <Button size="sm" onClick={openAnalysis}>
              Analysis View <ArrowRight size={16} />
            </Button>
            <SettingsButton />
          </>
        }
      />
      <div className="statement-tabs" role="tablist" aria-label="Imported statements">
        {entries.map((e) => {
          const active = e.statement.id === entry.statement.id;
          return (
            <div key={e.statement.id} className={active ? "tab tab-active statement-tab" : "tab statement-tab"}>
              <button
                type="button"
                role="tab"
                aria-selected={active}
                title={e.file}
                className="statement-tab-label"
                onClick={() => setSelectedId(e.statement.id)}
              >
                {e.label}
                <TabDots entry={e} />
              </button>
              <IconButton label="Delete statement" onClick={() => remove(e.statement.id)}>
                <Trash2 size={14} />
              </IconButton>
            </div>
          );
        })}
      </div>
      {run.total > 0 && (
        <div className="overview-progress">
          <span className="small">
            {run.total > 1 ? `Categorising file ${run.current} of ${run.total}…` : "Categorising transactions…"}
          </span>
          <Progress value={(run.current / run.total) * 100} label="Categorising" />
        </div>
      )}
      <main className="page-body overview-body">
        {flagged.length > 0 && (
          <Alert
            variant="warning"
            title={`Document authenticity: ${flagged.length} of ${plural(entries.length, "statement")} flagged for review`}
          >
            <p>
              One or more imported files show tamper-risk indicators. Click a file to open its Document Authenticity
              panel below.
            </p>
            <div className="row gap-sm rv-wrap">
              {flagged.map((e) => (
                <button
                  key={e.statement.id}
                  type="button"
                  className="chip flag-chip"
                  onClick={() => setSelectedId(e.statement.id)}
                >
                  {e.statement.file_name || e.label} ·{" "}
                  {e.statement.authenticity?.risk_band === "high_risk" ? "High risk" : "Review"}
                </button>
              ))}
            </div>
          </Alert>
        )}
        {rejected.length > 0 && (
          <Alert
            variant="error"
            title={`Rejected / unverifiable ${rejected.length === 1 ? "document" : "documents"}: ${rejected.length}`}
          >
            {rejected.every((d) => d.error_code === "NO_TEXT_LAYER") ? (
              <p>
                Blocked at import and excluded from the analysis — these files have no digital text layer (scans,
                photos, or image-only PDFs), a hallmark of altered or fabricated statements. They are documented in the
                forensic report. Verify each directly with the issuing bank.
              </p>
            ) : (
              <p>
                Refused at import and excluded from the analysis, each for the reason beside it. They are documented in
                the forensic report. Verify each directly with the issuing bank.
              </p>
            )}
            <ul className="rejected-list">
              {rejected.map((d) => (
                <li key={d.id} className="row gap-sm">
                  <FileWarning size={14} aria-hidden="true" />
                  <span className="truncate">{d.file_name}</span>
                  <span className="badge badge-danger">{refusalReason(d.error_code)}</span>
                  <IconButton
                    label="Remove from list"
                    onClick={() => useCaseStore.getState().removeRejectedDocument(d.id)}
                  >
                    <X size={14} />
                  </IconButton>
                </li>
              ))}
            </ul>
          </Alert>
        )}
        <IdentityCards statement={statement} />
        <div className="overview-grid">
          <IntegrityCard entry={entry} />
          <AuthenticityPanel report={statement.authenticity} />
        </div>
        {entry.verification && entry.verification.discrepancies.length > 0 && (
          <Card title={`Specific Findings (${entry.verification.discrepancies.length})`}>
            <ul className="discrepancies">
              {entry.verification.discrepancies.map((d, i) => (
                <li key={`${d.transaction_id}-${i}`} className="row gap-sm">
                  <span className={d.severity === "critical" ? "rv-dot rv-dot-danger" : "rv-dot rv-dot-warning"} />
                  <span className="grow">{findingText(d, currency)}</span>
                  <span className="small muted rv-nowrap">
                    {[`Row ${d.position}`, d.date].filter(Boolean).join(" · ")}
                  </span>
                </li>
              ))}
            </ul>
          </Card>
        )}
        <Card title="Balance Continuity" actions={<span className="small muted">Printed vs Calculated</span>}>
          {hasBalanceContext(statement) ? (
            <BalanceChart points={continuityPoints(statement)} currency={currency} />
          ) : (
            <p className="muted">No balance context available</p>
          )}
        </Card>
        <Card title={`Transactions — ${statement.transactions.length} rows`} padded={false}>
          <Table
            columns={transactionColumns(statement)}
            rows={statement.transactions}
            rowKey={(t) => t.id}
            caption="Transactions of the statement"
          />
        </Card>
      </main>
    </div>
  );
}
