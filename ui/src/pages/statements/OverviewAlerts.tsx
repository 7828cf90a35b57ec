import { FileWarning, X } from "lucide-react";
import { refusalReason } from "../../lib/refusal";
import { useCaseStore } from "../../store/caseStore";
import { Alert, IconButton } from "../../ui";
import { plural, type OverviewEntry } from "./overview";

// The statements whose authenticity is flagged, each a way to its tab.
export function FlaggedAlert({
  flagged,
  total,
  onSelect,
}: {
  flagged: OverviewEntry[];
  total: number;
  onSelect: (id: string) => void;
}) {
  if (flagged.length === 0) return null;
  return (
    <Alert
      variant="warning"
      title={`Document authenticity: ${flagged.length} of ${plural(total, "statement")} flagged for review`}
    >
      <p>
        One or more imported files show tamper-risk indicators. Click a file to open its Document Authenticity panel
        below.
      </p>
      <div className="row gap-sm rv-wrap">
        {flagged.map((e) => (
          <button
            key={e.statement.id}
            type="button"
            className="chip flag-chip"
            onClick={() => onSelect(e.statement.id)}
          >
            {e.statement.file_name || e.label} ·{" "}
            {e.statement.authenticity?.risk_band === "high_risk" ? "High risk" : "Review"}
          </button>
        ))}
      </div>
    </Alert>
  );
}

// The files refused at import, each with its reason, until the user removes it from the list.
export function RejectedAlert() {
  const rejected = useCaseStore((s) => s.rejectedDocuments);
  if (rejected.length === 0) return null;
  return (
    <Alert
      variant="error"
      title={`Rejected / unverifiable ${rejected.length === 1 ? "document" : "documents"}: ${rejected.length}`}
    >
      {rejected.every((d) => d.error_code === "NO_TEXT_LAYER") ? (
        <p>
          Blocked at import and excluded from the analysis — these files have no digital text layer (scans, photos, or
          image-only PDFs), a hallmark of altered or fabricated statements. They are documented in the forensic report.
          Verify each directly with the issuing bank.
        </p>
      ) : (
        <p>
          Refused at import and excluded from the analysis, each for the reason beside it. They are documented in the
          forensic report. Verify each directly with the issuing bank.
        </p>
      )}
      <ul className="rejected-list">
        {rejected.map((d) => (
          <li key={d.id} className="row gap-sm">
            <FileWarning size={14} aria-hidden="true" />
            <span className="truncate">{d.file_name}</span>
            <span className="badge badge-danger">{refusalReason(d.error_code)}</span>
            <IconButton label="Remove from list" onClick={() => useCaseStore.getState().removeRejectedDocument(d.id)}>
              <X size={14} />
            </IconButton>
          </li>
        ))}
      </ul>
    </Alert>
  );
}
