// One finding a card: its severity, who it concerns and its figures in the
// head, the detail when opened.
import { useState, type ReactNode } from "react";
import { ChevronDown, ChevronRight } from "lucide-react";
import type { FamilyTransferEntry, MissingAccountEntry } from "../../api/types";
import { plural } from "../../lib/words";
import { Button } from "../../ui";
import { isPending } from "./decisions";
import type { FindingsMoney } from "./findingsMoney";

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

function Expandable({ head, children }: { head: ReactNode; children: ReactNode }) {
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

export function AccountCard({ a, money }: { a: MissingAccountEntry; money: FindingsMoney }) {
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

export function FamilyCard({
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
