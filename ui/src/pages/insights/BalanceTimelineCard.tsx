import { useMemo } from "react";
import { CartesianGrid, Legend, Line, LineChart, ResponsiveContainer, Tooltip, XAxis, YAxis } from "recharts";
import { axisMoney, spacedLabels } from "../../lib/chartAxes";
import { formatMoney, type CurrencyDisplay } from "../../lib/money";
import { DrawnInTurn, LEGEND_HEIGHT, useLegendSlot } from "../../ui";
import type { BalanceTimeline } from "./stats";

const LINE_COLOURS = ["#1E3A5F", "#2C7A7B", "#C05621", "#6B46C1"];

// The balance timeline labels (and rules) every so many days: a label with its gap takes about
// 110 px and the chart is about 900 px wide in the smallest window. Given the dates, the chart
// does not measure the label of each of a case's thousand days to choose them itself.
const DATE_LABELS = 8;

export function labelledDates(data: Record<string, string | number>[]): string[] {
  return spacedLabels(data, DATE_LABELS).map((d) => String(d.date ?? ""));
}

// Each account's balance day by day, its lowest point and the days at or below zero.
export function BalanceTimelineCard({
  timeline,
  currencyConfig,
}: {
  timeline: BalanceTimeline;
  currencyConfig: CurrencyDisplay;
}) {
  const dateTicks = useMemo(() => labelledDates(timeline.data), [timeline]);
  const [legendSlot, setLegendSlot] = useLegendSlot();
  const legend = timeline.accounts.length > 1;
  const height = legend ? 190 - LEGEND_HEIGHT : 190;
  return (
    <div className="card card-padded fi-card">
      <div className="fi-card-head">
        <h3 className="fi-card-title">Balance timeline</h3>
        {timeline.low && (
          <span className="small">
            Lowest:{" "}
            <strong className={timeline.low.value < 0 ? "danger-text" : undefined}>
              {formatMoney(timeline.low.value, currencyConfig)}
            </strong>{" "}
            ({timeline.low.account}, {timeline.low.date})
          </span>
        )}
        <span className="small">
          Days at/below zero:{" "}
          <strong className={timeline.zeroDays > 0 ? "danger-text" : undefined}>{timeline.zeroDays}</strong>
        </span>
      </div>
      <DrawnInTurn height={height}>
        <ResponsiveContainer width="100%" height={height}>
          <LineChart
            data={timeline.data}
            margin={{ top: 8, right: 12, bottom: 0, left: 8 }}
            aria-label="Balance timeline chart"
          >
            <CartesianGrid strokeDasharray="3 3" stroke="#e2e8f0" verticalValues={dateTicks} />
            <XAxis dataKey="date" ticks={dateTicks} interval={0} tick={{ fontSize: 11 }} />
            <YAxis
              tick={{ fontSize: 11 }}
              width={84}
              interval={0}
              tickFormatter={(v: number) => axisMoney(v, currencyConfig)}
            />
            <Tooltip formatter={(v) => formatMoney(Number(v), currencyConfig)} />
            {legend && legendSlot && <Legend portal={legendSlot} />}
            {timeline.accounts.map((a, i) => (
              <Line
                key={a}
                type="monotone"
                dataKey={a}
                stroke={LINE_COLOURS[i % LINE_COLOURS.length]}
                dot={false}
                connectNulls
                isAnimationActive={false}
              />
            ))}
          </LineChart>
        </ResponsiveContainer>
      </DrawnInTurn>
      <div ref={setLegendSlot} className="chart-legend" />
    </div>
  );
}
