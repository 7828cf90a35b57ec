import { Fragment } from "react";
import { monthName } from "../../lib/period";
import { FULL_PERIOD, monthPeriod, type Available, type Period } from "./reportModel";

const itemClass = (active: boolean, month = false) =>
  ["period-item", month && "period-month", active && "period-active"].filter(Boolean).join(" ");

// The periods a report can cover: the whole, each year and each month of it.
export function PeriodSidebar({
  available,
  period,
  onShow,
}: {
  available: Available | null;
  period: Period;
  onShow: (p: Period) => void;
}) {
  return (
    <nav className="report-sidebar" aria-label="Period">
      <div className="report-sidebar-list">
        <h2 className="report-sidebar-title">Period</h2>
        <button type="button" className={itemClass(period.mode === "full")} onClick={() => onShow(FULL_PERIOD)}>
          Full period
        </button>
        {available?.years.map((y) => (
          <Fragment key={y}>
            <button
              type="button"
              className={itemClass(period.mode === "year" && period.year === y)}
              onClick={() => onShow({ mode: "year", year: y, label: String(y) })}
            >
              {y}
            </button>
            {(available.months_by_year[String(y)] ?? []).map((m) => (
              <button
                key={m.month}
                type="button"
                className={itemClass(period.mode === "month" && period.year === y && period.month === m.month, true)}
                onClick={() => onShow(monthPeriod(y, m.month))}
              >
                {monthName(m.month)}
              </button>
            ))}
          </Fragment>
        ))}
      </div>
    </nav>
  );
}
