import { memo, useMemo } from "react";
import { axisMoney, spacedLabels } from "../../lib/chartAxes";
import { formatMoney, type CurrencyDisplay } from "../../lib/money";
import { shortMonthYear } from "../../lib/period";
import { Card, LEGEND_HEIGHT } from "../../ui";
import { SvgLineChart } from "../../ui/SvgLineChart";
import { SvgBarChart } from "../../ui/SvgBarChart";
import { cents, type MonthSummary } from "./reportModel";

const INCOME = "#2F855A";
const EXPENSES = "#C53030";
const NET = "#1E3A5F";
// Month labels per chart: a label with its gap takes about 50 px, and each chart is about 400 px
// wide in the smallest window, where the two stand side by side.
const MONTH_LABELS = 8;

interface MonthPoint {
  name: string;
  income: number;
  expenses: number;
  net: number;
}

// Plotted in whole currency units; the amounts are read from the service's
// decimal text through cents, so a tooltip shows exactly the report's figure.
function monthPoints(months: MonthSummary[]): MonthPoint[] {
  return months.map((m) => ({
    name: shortMonthYear(m.year, m.month),
    income: Math.abs(cents(m.total_credit)) / 100,
    expenses: Math.abs(cents(m.total_debit)) / 100,
    net: cents(m.net_flow) / 100,
  }));
}

function signed(value: number, currency: CurrencyDisplay): string {
  return `${value >= 0 ? "+" : "-"}${formatMoney(Math.abs(value), currency)}`;
}

// The monthly income/expense bars and the net-flow line; drawn again only for other months or
// another currency, not for each change elsewhere on the page (a chart measures its labels).
export const MonthlyCharts = memo(function MonthlyCharts({
  months,
  currency,
}: {
  months: MonthSummary[];
  currency: CurrencyDisplay;
}) {
  const data = useMemo(() => monthPoints(months), [months]);
  const ticks = useMemo(() => spacedLabels(data, MONTH_LABELS).map((p) => p.name), [data]);
  const points = useMemo(() => data.map((p) => p.name), [data]);
  const bars = useMemo(
    () => [
      { key: "income", name: "Income", colour: INCOME, values: data.map((p) => p.income) },
      { key: "expenses", name: "Expenses", colour: EXPENSES, values: data.map((p) => p.expenses) },
    ],
    [data],
  );
  const netSeries = useMemo(
    () => [{ key: "net", name: "Net flow", colour: NET, values: data.map((p) => p.net) }],
    [data],
  );
  return (
    <div className="monthly-charts">
      <Card title="Monthly overview" aria-label="Monthly overview">
        <SvgBarChart
          points={points}
          bars={bars}
          labelled={ticks}
          height={240 - LEGEND_HEIGHT}
          label="Monthly income and expenses chart"
          axisText={(v) => axisMoney(v, currency)}
          tipText={(v) => formatMoney(v, currency)}
          legend
        />
      </Card>
      <Card title="Net flow by month" aria-label="Net flow by month">
        <SvgLineChart
          points={points}
          series={netSeries}
          labelled={ticks}
          height={240}
          label="Net flow by month chart"
          axisText={(v) => axisMoney(v, currency)}
          tipText={(v) => signed(v, currency)}
          padding={24}
          strokeWidth={2}
          dots
          zeroLine
        />
      </Card>
    </div>
  );
});
