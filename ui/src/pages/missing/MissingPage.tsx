import { useCallback, useEffect, useRef, useState } from "react";
import { useSearchParams } from "react-router";
import { useNavigateTo } from "../../app/navigation";
import { ArrowLeft, ChevronDown, ChevronRight, RefreshCw } from "lucide-react";
import { detectMissing, validateFamily } from "../../api/missing";
import type { FamilyTransferEntry, MissingAccountEntry, MissingStatementResult } from "../../api/types";
import { AnalysisNav, SettingsButton } from "../../app/AnalysisNav";
import { PageHeader } from "../../app/PageHeader";
import { useCaseStore } from "../../store/caseStore";
import { monthYear } from "../../lib/period";
import { plural } from "../../lib/words";
import { Button, EmptyState, Spinner, Tabs } from "../../ui";
import { errorText } from "../cases/texts";
import { PageLoading } from "../statements/useCaseLoaded";
import { HolderNotice } from "./HolderNotice";
import { decideLocally, isPending, monthGroups, rememberDecisions, withRememberedDecisions } from "./decisions";
import { findingsMoney, type FindingsMoney } from "./findingsMoney";
import "../statements/statements.css";
import "./missing.css";
import { keepLast } from "../../lib/keepLast";

type Tab = "accounts" | "family" | "months";
const TABS: Tab[] = ["accounts", "family", "months"];

function severityClass(severity: string): string {
  if (severity === "HIGH") return "badge badge-danger";
  if (severity === "MEDIUM") return "badge badge-warning";
  return "badge";
}

function ConfidenceChip({ confidence }: { confidence: number }) {
  const p = Math.round(confidence * 100);
  const cls = p >= 80 ? "badge badge-danger" : p >= 60 ? "badge badge-warning" : "badge";
  return <span className={cls}>{p}% confidence</span>;
}

function Expandable({ head, children }: { head: React.ReactNode; children: React.ReactNode }) {
  const [open, setOpen] = useState(false);
  return (
    <li className="card missing-card">
      <button type="button" className="missing-card-head" aria-expanded={open} onClick={() => setOpen(!open)}>
        {open ? <ChevronDown size={16} /> : <ChevronRight size={16} />}
        {head}
      </button>
      {open && <div className="missing-card-body">{children}</div>}
    </li>
  );
}

function AccountCard({ a, money }: { a: MissingAccountEntry; money: FindingsMoney }) {
  const ids = a.transaction_ids.length;
  return (
    <Expandable
      head={
        <>
          <span className={severityClass(a.severity)}>{a.severity}</span>
          <span className="grow stack">
            <strong>{a.account_holder_name || a.iban || "Unknown account identifier"}</strong>
            {a.iban && <span className="small muted mono">{a.iban}</span>}
          </span>
          <span className="stack missing-figures">
            <strong className="mono">
              {money(a.total_received, a.transaction_ids, "received")} +{" "}
              {money(a.total_sent, a.transaction_ids, "sent")}
            </strong>
            <span className="small muted">{plural(a.transaction_count, "transaction")}</span>
          </span>
          <ConfidenceChip confidence={a.detection_confidence} />
        </>
      }
    >
      <dl className="rv-facts">
        <dt>Sent to this account</dt>
        <dd className="mono danger-text">{money(a.total_received, a.transaction_ids, "received")}</dd>
        <dt>Received from it</dt>
        <dd className="mono success-text">{money(a.total_sent, a.transaction_ids, "sent")}</dd>
        <dt>Period</dt>
        <dd>
          {a.first_seen} – {a.last_seen}
        </dd>
      </dl>
      <p className="small muted">
        {ids} {ids === 1 ? "transaction ID" : "transaction IDs"} involved. This account does not appear in the uploaded
        statements. Statements for this account should be requested from the opposing party.
      </p>
    </Expandable>
  );
}

function FamilyCard({
  f,
  money,
  onDecide,
}: {
  f: FamilyTransferEntry;
  money: FindingsMoney;
  onDecide: (yes: boolean) => void;
}) {
  return (
    <Expandable
      head={
        <>
          {f.user_validated ? (
            <span className="badge badge-success">Confirmed</span>
          ) : f.user_dismissed ? (
            <span className="badge">Dismissed</span>
          ) : (
            <span className={severityClass(f.severity)}>{f.severity}</span>
          )}
          <span className={f.user_dismissed ? "grow stack dimmed" : "grow stack"}>
            <strong>{f.counterparty_name}</strong>
            <span className="small muted">
              {f.relationship_guess} · {f.iban || "no identifier (IBAN/SWIFT)"}
            </span>
          </span>
          <span className="stack missing-figures">
            <strong className="mono">{money(f.total_transferred, f.transaction_ids, "both")}</strong>
            <span className="small muted">{plural(f.transaction_count, "transaction")}</span>
          </span>
          <ConfidenceChip confidence={f.detection_confidence} />
        </>
      }
    >
      <dl className="rv-facts">
        <dt>Period</dt>
        <dd>
          {f.first_seen} – {f.last_seen}
        </dd>
        <dt>Total transferred</dt>
        <dd className="mono">{money(f.total_transferred, f.transaction_ids, "both")}</dd>
      </dl>
      {isPending(f) && (
        <>
          <p className="small">
            Kestrova detected this counterparty shares the subject&apos;s surname. Please confirm whether this
            represents a family asset transfer that should appear in the forensic report.
          </p>
          <div className="row gap-sm">
            <Button size="sm" onClick={() => onDecide(true)}>
              Yes — include in report
            </Button>
            <Button size="sm" variant="secondary" onClick={() => onDecide(false)}>
              No — dismiss
            </Button>
          </div>
        </>
      )}
    </Expandable>
  );
}

const caseMoney = keepLast(findingsMoney);

export default function MissingPage() {
  const navigate = useNavigateTo();
  const [params, setParams] = useSearchParams();
  const asked = params.get("tab");
  const tab: Tab = TABS.includes(asked as Tab) ? (asked as Tab) : "accounts";
  const statements = useCaseStore((s) => s.allStatements);
  const money = caseMoney(statements);
  const result = useCaseStore((s) => s.missingResult);
  const caseId = useCaseStore((s) => s.activeEntityId);
  const loaded = useCaseStore((s) => s.workspaceReady && !s.entitySwitching);
  const [scanning, setScanning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const requestNo = useRef(0);

  const scan = useCallback(async () => {
    const all = useCaseStore.getState().allStatements;
    if (all.length === 0) return;
    const mine = ++requestNo.current;
    setScanning(true);
    setError(null);
    try {
      const reply = await detectMissing(all);
      if (mine !== requestNo.current) return; // a newer scan answers instead
      const id = useCaseStore.getState().activeEntityId;
      useCaseStore.getState().setMissingResult(withRememberedDecisions(id, reply));
    } catch (err) {
      if (mine !== requestNo.current) return;
      console.warn("Missing statement detection error:", err);
      setError(errorText(err, "Detection failed"));
    } finally {
      if (mine === requestNo.current) setScanning(false);
    }
  }, []);

  const count = statements.length;
  // On opening and whenever the number of statements changes; the timer lets a
  // mount that is undone at once (development's double mount) send nothing.
  useEffect(() => {
    if (count === 0) return;
    const timer = setTimeout(() => void scan(), 0);
    return () => clearTimeout(timer);
  }, [count, scan]);

  const decide = async (f: FamilyTransferEntry, validated: boolean) => {
    const held = useCaseStore.getState().missingResult;
    if (!held) return;
    let next: MissingStatementResult;
    try {
      next = await validateFamily(held, { iban: f.iban, counterparty_name: f.counterparty_name, validated });
    } catch {
      next = decideLocally(held, f.counterparty_name, validated);
    }
    useCaseStore.getState().setMissingResult(next);
    if (caseId) rememberDecisions(caseId, next.family_transfers);
  };

  if (!loaded) return <PageLoading />;

  const accounts = result?.missing_accounts ?? [];
  const family = result?.family_transfers ?? [];
  const pending = family.filter(isPending).length;
  const months = result?.missing_months ?? [];
  const groups = result ? monthGroups(result) : [];
  const counter = (n: number, warn = false) =>
    n > 0 ? <span className={warn ? "tab-count tab-count-warn" : "tab-count"}>{n}</span> : null;

  let body: React.ReactNode;
  if (scanning) {
    body = (
      <div className="page-center stack gap-sm">
        <Spinner size="lg" />
        <span className="muted">Scanning all transactions for surname matches…</span>
      </div>
    );
  } else if (count === 0 && !result && !error) {
    body = (
      <EmptyState
        title="No statements uploaded yet. Upload statements to run detection."
        actions={<Button onClick={() => navigate("/")}>Upload statements</Button>}
      />
    );
  } else if (tab === "accounts") {
    body = (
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
  } else if (tab === "family") {
    body = (
      <div className="stack gap-md">
        {pending > 0 && (
          <div className="missing-box missing-box-warning">
            <strong>{plural(pending, "family transfer")} awaiting your review</strong>
            <p className="small">
              These counterparties share the subject&apos;s surname. Confirm whether they represent family asset
              transfers for the forensic report.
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
              onDecide={(yes) => void decide(f, yes)}
            />
          ))}
        </ul>
      </div>
    );
  } else {
    body = (
      <div className="stack gap-md">
        {groups.length > 0 ? (
          <div className="missing-box missing-box-danger">
            <strong>Missing months detected</strong>
            <p className="small">
              The system identified gaps within the overall reporting period for specific accounts.
            </p>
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

  return (
    <div className="page" data-testid="missing-page">
      <PageHeader
        title="Missing Statement Detection"
        left={
          <Button variant="ghost" size="sm" icon={<ArrowLeft size={16} />} onClick={() => navigate(-1)}>
            Back
          </Button>
        }
        right={
          <>
            <Button
              size="sm"
              variant="secondary"
              icon={<RefreshCw size={16} />}
              disabled={scanning}
              onClick={() => void scan()}
            >
              {scanning ? "Scanning…" : "Re-scan"}
            </Button>
            <AnalysisNav />
            <SettingsButton />
          </>
        }
      />
      <main className="page-body stack gap-md">
        <p className="muted missing-subtitle">
          Detect transfers to undisclosed accounts, family transfers, and missing months in uploaded statements
        </p>
        <HolderNotice onRescan={() => void scan()} />
        <Tabs
          label="Findings"
          active={tab}
          onChange={(id) => setParams({ tab: id }, { replace: true })}
          items={[
            { id: "accounts", label: <>Undisclosed Accounts {counter(accounts.length)}</> },
            {
              id: "family",
              label: (
                <>
                  Family Transfers {pending > 0 && <span className="tab-count tab-count-warn">{pending} pending</span>}
                </>
              ),
            },
            { id: "months", label: <>Missing Months {counter(months.length)}</> },
          ]}
        />
        {error && (
          <div className="missing-box missing-box-danger" role="alert">
            {error}
          </div>
        )}
        {body}
      </main>
    </div>
  );
}
