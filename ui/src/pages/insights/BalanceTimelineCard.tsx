import { useMemo } from "react";
import { axisMoney, spacedLabels } from "../../lib/chartAxes";
import { formatMoney, type CurrencyDisplay } from "../../lib/money";
import { LEGEND_HEIGHT } from "../../ui";
import { SvgLineChart } from "../../ui/SvgLineChart";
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
  const points = useMemo(() => timeline.data.map((d) => String(d.date ?? "")), [timeline]);
  const series = useMemo(
    () =>
      timeline.accounts.map((a, i) => ({
        key: a,
        name: a,
        colour: LINE_COLOURS[i % LINE_COLOURS.length] ?? "#1E3A5F",
        values: timeline.data.map((d) => (typeof d[a] === "number" ? d[a] : null)),
      })),
    [timeline],
  );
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
      <SvgLineChart
        points={points}
        series={series}
        labelled={dateTicks}
        height={height}
        label="Balance timeline chart"
        axisText={(v) => axisMoney(v, currencyConfig)}
        tipText={(v) => formatMoney(v, currencyConfig)}
        verticalGrid
        legend={legend}
      />
    </div>
  );
}
