import { useDeferredValue, type ReactNode } from "react";
import { Card } from "../../ui";
import type { SubcategoryLabels } from "./CustomReportDialog";
import { CustomReports } from "./CustomReports";
import { MissingMonthsAlert } from "./MissingMonthsAlert";
import { MonthlyMatrix } from "./MonthlyMatrix";
import { ReportFacts, ReportFigures } from "./ReportFigures";
import type { CustomReport, MissingMonth, PeriodReport } from "./reportModel";
import { SpendingByCategory } from "./SpendingByCategory";
import type { TableExports } from "./useTableExports";

function SourceFiles({ files }: { files: string[] }) {
  return (
    <Card title="Source files">
      <ul className="source-files">
        {files.map((f, i) => (
          <li key={`${f}-${i}`} className="mono small">
            {f}
          </li>
        ))}
      </ul>
    </Card>
  );
}

// One period's report: its gaps, figures and charts, then its tables.
export function ReportBody({
  report,
  money,
  missing,
  custom,
  labels,
  onAddCustom,
  onDeleteCustom,
  insights,
  charts,
  exports,
}: {
  report: PeriodReport;
  money: (cents: number) => string;
  missing: MissingMonth[];
  custom: CustomReport[];
  labels: SubcategoryLabels | null;
  onAddCustom: () => void;
  onDeleteCustom: (name: string) => void;
  insights: ReactNode;
  charts: ReactNode;
  exports: TableExports;
}) {
  // The sections under the figures and charts follow in a second drawing: over years of
  // months, one drawing of the whole page keeps the window busy for half a second.
  const rest = useDeferredValue(true, false);
  const months = report.monthly_breakdown ?? [];
  return (
    <div className="report-sections">
      <MissingMonthsAlert missing={missing} />
      <ReportFigures report={report} money={money} />
      <ReportFacts report={report} money={money} />
      {months.length > 1 && charts}
      {rest && (
        <>
          {insights}
          <SpendingByCategory report={report} money={money} onExport={exports.spending} />
          {months.length > 1 && <MonthlyMatrix months={months} money={money} onExport={exports.monthly} />}
          <CustomReports
            custom={custom}
            report={report}
            labels={labels}
            money={money}
            onAdd={onAddCustom}
            onDelete={onDeleteCustom}
            onExport={exports.custom}
          />
          <SourceFiles files={report.source_files} />
        </>
      )}
    </div>
  );
}
