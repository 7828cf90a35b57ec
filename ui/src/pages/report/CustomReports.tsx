import { Plus, Trash2 } from "lucide-react";
import { Button, Card, IconButton } from "../../ui";
import type { SubcategoryLabels } from "./CustomReportDialog";
import { ExportButton } from "./ExportButton";
import { cents, customTotal, twoColumns, type CustomReport, type PeriodReport } from "./reportModel";

type Money = (cents: number) => string;

function CustomReportCard({
  custom,
  report,
  labels,
  money,
  onDelete,
}: {
  custom: CustomReport;
  report: PeriodReport;
  labels: SubcategoryLabels | null;
  money: Money;
  onDelete: (name: string) => void;
}) {
  const lines = custom.subcats
    .map((k) => [k, Math.abs(cents(report.subcategory_totals?.[k]))] as const)
    .filter(([, a]) => a !== 0);
  return (
    <Card className="custom-card" data-custom-report={custom.name}>
      <div className="row gap-sm custom-card-head">
        <strong className="grow">{custom.name}</strong>
        <IconButton label="Delete custom report" variant="danger" onClick={() => onDelete(custom.name)}>
          <Trash2 size={14} />
        </IconButton>
      </div>
      {lines.map(([k, a]) => (
        <div key={k} className="custom-line">
          <span>{labels?.labels[k] ?? k.split(" / ").slice(1).join(" / ")}</span>
          <span className="report-num">{money(a)}</span>
        </div>
      ))}
      <div className="custom-line custom-total">
        <span>Total</span>
        <span className="report-num">{money(customTotal(custom, report.subcategory_totals))}</span>
      </div>
    </Card>
  );
}

// The user's own category reports over this period, in two balanced columns.
export function CustomReports({
  custom,
  report,
  labels,
  money,
  onAdd,
  onDelete,
  onExport,
}: {
  custom: CustomReport[];
  report: PeriodReport;
  labels: SubcategoryLabels | null;
  money: Money;
  onAdd: () => void;
  onDelete: (name: string) => void;
  onExport: () => void;
}) {
  const [left, right] = twoColumns(custom);
  const card = (r: CustomReport, i: number) => (
    <CustomReportCard
      key={`${r.name}-${i}`}
      custom={r}
      report={report}
      labels={labels}
      money={money}
      onDelete={onDelete}
    />
  );
  return (
    <Card
      title="Custom reports"
      actions={
        <div className="row gap-sm">
          {custom.length > 0 && <ExportButton onClick={onExport} />}
          <Button size="sm" icon={<Plus size={14} />} onClick={onAdd}>
            Add your category report
          </Button>
        </div>
      }
    >
      {custom.length === 0 ? (
        <p className="muted">No custom reports created yet.</p>
      ) : (
        <div className="custom-columns">
          <div className="stack gap-md">{left.map(card)}</div>
          <div className="stack gap-md">{right.map(card)}</div>
        </div>
      )}
    </Card>
  );
}
