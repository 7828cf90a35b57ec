import { ChevronDown, ChevronRight } from "lucide-react";
import { Card } from "../../ui";
import { ExportButton } from "./ExportButton";
import { spendingRows, type CategoryRow, type PeriodReport } from "./reportModel";
import { useExpanded } from "./useExpanded";

type Money = (cents: number) => string;

const pct = (share: number) => `${Math.round(share * 100)}%`;

function SpendBar({ share }: { share: number }) {
  return (
    <span className="spend-bar" aria-hidden="true">
      <span style={{ width: `${Math.min(100, share * 100)}%` }} />
    </span>
  );
}

function CategoryRows({
  row,
  open,
  onToggle,
  money,
}: {
  row: CategoryRow;
  open: boolean;
  onToggle: () => void;
  money: Money;
}) {
  const subs = row.subcategories;
  return (
    <>
      <div className="spend-row" data-category={row.category}>
        <button
          type="button"
          className="link-btn spend-name"
          disabled={subs.length === 0}
          aria-expanded={subs.length ? open : undefined}
          onClick={onToggle}
        >
          {subs.length > 0 && (open ? <ChevronDown size={14} /> : <ChevronRight size={14} />)}
          {row.category}
        </button>
        <SpendBar share={row.share} />
        <span className="report-num spend-share">{pct(row.share)}</span>
        <span className="report-num spend-amount">{money(row.amount)}</span>
      </div>
      {open &&
        subs.map(([sub, a]) => (
          <div key={sub} className="spend-row spend-sub">
            <span className="spend-name">{sub}</span>
            <span />
            <span />
            <span className="report-num spend-amount">{money(a)}</span>
          </div>
        ))}
    </>
  );
}

// The period's expenses by category, largest named categories first, then Uncategorised.
export function SpendingByCategory({
  report,
  money,
  onExport,
}: {
  report: PeriodReport;
  money: Money;
  onExport: () => void;
}) {
  const [isOpen, toggle] = useExpanded();
  const spending = spendingRows(report);
  const un = spending.uncategorised;
  if (spending.rows.length + (un ? 1 : 0) === 0) return null;
  return (
    <Card title="Spending by category" actions={<ExportButton onClick={onExport} />}>
      <div className="spend-list">
        {spending.rows.map((r) => (
          <CategoryRows
            key={r.category}
            row={r}
            open={isOpen(r.category)}
            onToggle={() => toggle(r.category)}
            money={money}
          />
        ))}
        {un && (
          <div className="spend-row" data-category="Uncategorised">
            <span className="spend-name muted">Uncategorised</span>
            <SpendBar share={un.share} />
            <span className="report-num spend-share">{pct(un.share)}</span>
            <span className="report-num spend-amount">{money(un.amount)}</span>
          </div>
        )}
        <div className="spend-row spend-total">
          <span className="spend-name">Total expenses</span>
          <span />
          <span className="report-num spend-share">100%</span>
          <span className="report-num spend-amount">{money(spending.total)}</span>
        </div>
      </div>
    </Card>
  );
}
