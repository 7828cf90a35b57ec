import { useState } from "react";
import { ChevronDown, ChevronRight, ShieldCheck } from "lucide-react";
import type { AuthenticityFinding, AuthenticityReport } from "../../api/types";
import { Card } from "../../ui";
import { BANDS, bandOf, longDate, plural, type Band } from "./overview";

export function BandChip({ band }: { band: Band }) {
  const { label, tone } = BANDS[band];
  return <span className={`badge badge-${tone}`}>{label}</span>;
}

interface SuspectLine {
  figure?: string;
  page?: number;
  font?: string;
  line?: string;
}

function suspectLines(f: AuthenticityFinding): SuspectLine[] {
  const lines = f.evidence?.suspect_lines;
  return Array.isArray(lines) ? (lines as SuspectLine[]) : [];
}

function Finding({ finding }: { finding: AuthenticityFinding }) {
  const tone = finding.severity === "critical" ? "critical" : finding.severity === "warning" ? "warning" : "other";
  const lines = suspectLines(finding);
  return (
    <li className={`rv-finding rv-finding-${tone}`}>
      <strong>{finding.title}</strong>
      <p className="small">{finding.detail}</p>
      {lines.length > 0 && (
        <div className="rv-suspect-lines">
          <p className="small">{plural(lines.length, "figure")} drawn in a mismatched font:</p>
          <ul>
            {lines.map((l, i) => (
              <li key={i} className="mono small">
                {l.figure} · p.{l.page} · {l.font}
                {l.line && l.line !== l.figure && <span className="muted"> — {l.line}</span>}
              </li>
            ))}
          </ul>
        </div>
      )}
    </li>
  );
}

// The verdict on one statement's file: its band, the signature and the
// findings that led to it.
export function AuthenticityPanel({ report }: { report: AuthenticityReport | null | undefined }) {
  const [open, setOpen] = useState(true);
  if (!report) return null;
  const band = bandOf(report);
  const sig = report.signature;
  const findings = report.findings ?? [];
  return (
    <Card
      className="authenticity"
      data-testid="authenticity-panel"
      title={
        <span className="row gap-sm">
          <ShieldCheck size={18} aria-hidden="true" /> Document Authenticity
        </span>
      }
      actions={<BandChip band={band} />}
    >
      <div className="stack gap-sm">
        {band === "not_applicable" && <p className="muted">Authenticity checks run on PDF statements only.</p>}
        {band === "verified" && sig && (
          <div className="rv-signature rv-signature-verified">
            <strong>Genuine, unaltered statement — confirmed by the issuer&apos;s digital signature</strong>
            {sig.detail && <p className="small">{sig.detail}</p>}
            <dl className="rv-facts">
              {sig.signer_organization && (
                <>
                  <dt>Issued to</dt>
                  <dd>{sig.signer_organization}</dd>
                </>
              )}
              {sig.trust_anchor && (
                <>
                  <dt>Verified via</dt>
                  <dd>{sig.trust_anchor}</dd>
                </>
              )}
              {sig.signing_time && (
                <>
                  <dt>Signed on</dt>
                  <dd>{longDate(sig.signing_time)}</dd>
                </>
              )}
            </dl>
            {!sig.timestamped && sig.signing_time && (
              <p className="small muted">
                Signing date is declared by the issuer (the signature carries no independent trusted timestamp).
                Integrity and origin are unaffected.
              </p>
            )}
          </div>
        )}
        {band === "clean" && <p>No metadata or document-structure anomalies were detected in this PDF.</p>}
        {sig?.status === "unsigned" && (
          <div className="rv-signature">
            <strong>Not cryptographically certified — no digital signature</strong>
            {sig.detail && <p className="small muted">{sig.detail}</p>}
          </div>
        )}
        {findings.length > 0 && band !== "verified" && (
          <div>
            <button type="button" className="link-btn row gap-xs" aria-expanded={open} onClick={() => setOpen(!open)}>
              {open ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
              {plural(findings.length, "indicator")} found
            </button>
            {open && (
              <ul className="rv-findings">
                {findings.map((f, i) => (
                  <Finding key={`${f.code}-${i}`} finding={f} />
                ))}
              </ul>
            )}
          </div>
        )}
        <p className="small muted rv-closing-note">
          {band === "verified"
            ? "Definitive result: the cryptographic signature establishes that this file is an unaltered original issued by the named organisation."
            : "These are indicators that warrant review — not a conclusive determination that a document is fraudulent. Corroborate with the issuing institution."}
        </p>
      </div>
    </Card>
  );
}
