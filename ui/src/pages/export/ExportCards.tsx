// The export page's cards: a professional report with its PDF and Excel
// buttons, a raw data export, and what the last save of each came to.
import type { ReactNode } from "react";
import { Button, Card } from "../../ui";
import type { ExportState } from "./useExports";

function Outcome({ label, state }: { label: string; state: ExportState }) {
  if (state.status === "done")
    return (
      <p className="export-ok">
        ✓ {label ? `${label} saved to ` : "Saved to "}
        <span className="mono">{state.path}</span>
      </p>
    );
  if (state.status === "error")
    return <p className="export-error">{label ? `${label}: ${state.message}` : state.message}</p>;
  return null;
}

// A card's icon, title and what it saves.
function CardTop({ icon, title, description }: { icon: ReactNode; title: string; description: ReactNode }) {
  return (
    <>
      <div className="export-card-head">
        <span className="export-icon" aria-hidden="true">
          {icon}
        </span>
        <h3 className="export-title">{title}</h3>
      </div>
      <p className="export-text">{description}</p>
    </>
  );
}

export function ReportCard({
  icon,
  title,
  description,
  formats,
  pdf,
  excel,
  onPdf,
  onExcel,
  pdfOnlyMessage,
}: {
  icon: ReactNode;
  title: string;
  description: ReactNode;
  formats?: ReactNode;
  pdf: ExportState;
  excel?: ExportState;
  onPdf: () => void;
  onExcel?: () => void;
  pdfOnlyMessage?: boolean;
}) {
  return (
    <Card className="export-card" data-export={title}>
      <CardTop icon={icon} title={title} description={description} />
      {formats && <p className="export-formats">{formats}</p>}
      {excel && <Outcome label="Excel" state={excel} />}
      <Outcome label={pdfOnlyMessage ? "" : "PDF"} state={pdf} />
      <div className="export-actions">
        <Button loading={pdf.status === "exporting"} onClick={onPdf}>
          {pdf.status === "exporting" ? "Generating…" : pdf.status === "done" ? "Save PDF again" : "Save as PDF"}
        </Button>
        {excel && onExcel && (
          <Button variant="secondary" loading={excel.status === "exporting"} onClick={onExcel}>
            {excel.status === "exporting"
              ? "Generating…"
              : excel.status === "done"
                ? "Save Excel again"
                : "Save as Excel"}
          </Button>
        )}
      </div>
    </Card>
  );
}

export function RawCard({
  icon,
  title,
  description,
  label,
  state,
  onSave,
}: {
  icon: ReactNode;
  title: string;
  description: string;
  label: string;
  state: ExportState;
  onSave: () => void;
}) {
  return (
    <Card className="export-card" data-export={title}>
      <CardTop icon={icon} title={title} description={description} />
      <Outcome label="" state={state} />
      <div className="export-actions">
        <Button variant="secondary" loading={state.status === "exporting"} onClick={onSave}>
          {state.status === "done" ? "Save again" : label}
        </Button>
      </div>
    </Card>
  );
}
