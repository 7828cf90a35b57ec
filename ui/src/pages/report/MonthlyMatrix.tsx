import { ChevronDown, ChevronRight } from "lucide-react";
import { keepLast } from "../../lib/keepLast";
import { Card } from "../../ui";
import { ExportButton } from "./ExportButton";
import { monthHeads, monthlyMatrix, type MatrixRow, type MonthSummary } from "./reportModel";
import { useExpanded } from "./useExpanded";

type Money = (cents: number) => string;

// The matrix of a report's months, worked out again only for another report.
const matrixOf = keepLast(monthlyMatrix);

function MonthCells({ values, money }: { values: number[]; money: Money }) {
  return (
    <>
      {values.map((v, i) => (
        <td key={i} className="report-num">
          {v === 0 ? "—" : money(v)}
        </td>
      ))}
    </>
  );
}

function MatrixRows({
  row,
  open,
  onToggle,
  money,
}: {
  row: MatrixRow;
  open: boolean;
  onToggle: () => void;
  money: Money;
}) {
  return (
    <>
      <tr>
        <td>
          <button type="button" className="link-btn" disabled={row.subcategories.length === 0} onClick={onToggle}>
            {row.subcategories.length > 0 && (open ? <ChevronDown size={14} /> : <ChevronRight size={14} />)}
            {row.category}
          </button>
        </td>
        <MonthCells values={row.months} money={money} />
        <td className="report-num">
          <strong>{money(row.total)}</strong>
        </td>
      </tr>
      {open &&
        row.subcategories.map((s) => (
          <tr key={s.name} className="matrix-sub">
            <td>{s.name}</td>
            <MonthCells values={s.months} money={money} />
            <td className="report-num">{money(s.total)}</td>
          </tr>
        ))}
    </>
  );
}

// Spending per category across each month of the period.
export function MonthlyMatrix({
  months,
  money,
  onExport,
}: {
  months: MonthSummary[];
  money: Money;
  onExport: () => void;
}) {
  const [isOpen, toggle] = useExpanded();
  const matrix = matrixOf(months);
  const heads = monthHeads(months);
  return (
    <Card title="Monthly spending by category" actions={<ExportButton onClick={onExport} />}>
      <p className="muted small">Breakdown per category across each month.</p>
      <div className="table-wrap">
        <table className="table matrix" data-testid="monthly-matrix">
          <thead>
            <tr>
              <th>Category</th>
              {heads.map((h, i) => (
                <th key={i} className="report-num">
                  {h}
                </th>
              ))}
              <th className="report-num">Total</th>
            </tr>
          </thead>
          <tbody>
            {matrix.rows.map((r) => (
              <MatrixRows
                key={r.category}
                row={r}
                open={isOpen(r.category)}
                onToggle={() => toggle(r.category)}
                money={money}
              />
            ))}
            <tr className="matrix-total">
              <td>Total</td>
              <MonthCells values={matrix.totals} money={money} />
              <td className="report-num">{money(matrix.grand)}</td>
            </tr>
          </tbody>
        </table>
      </div>
    </Card>
  );
}
