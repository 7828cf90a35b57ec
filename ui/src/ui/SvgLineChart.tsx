import { niceTicks } from "../lib/chartAxes";
import {
  ChartLegend,
  ChartSurface,
  ChartTooltip,
  HorizontalGrid,
  VerticalGrid,
  XAxisMarks,
  YAxisMarks,
  chartFrame,
  monotonePath,
  useActivePoint,
  useChartWidth,
  yScale,
  type ChartFrame,
  type ChartSeries,
} from "./SvgChart";

export interface LineSeries extends ChartSeries {
  // One value for each point of the chart; a gap where there is none (the line goes on across it).
  values: (number | null | undefined)[];
}

export interface LineChartProps {
  // Each point's name along the axis (and at the head of its tooltip).
  points: string[];
  series: LineSeries[];
  // The names the axis labels (with a tick, and a grid line when `verticalGrid`).
  labelled: string[];
  height: number;
  label: string;
  axisText: (v: number) => string;
  tipText: (v: number) => string;
  // Room left free at either end of the axis, in pixels.
  padding?: number;
  strokeWidth?: number;
  dots?: boolean;
  zeroLine?: boolean;
  verticalGrid?: boolean;
  legend?: boolean;
}

const CURSOR = "#ccc";
const ZERO_LINE = "#94a3b8";

// Where point `i` of `n` lies across the plot.
export function pointX(f: ChartFrame, n: number, padding: number): (i: number) => number {
  const span = f.plotRight - f.plotLeft - 2 * padding;
  if (n <= 1) return () => f.plotLeft + (f.plotRight - f.plotLeft) / 2;
  return (i) => f.plotLeft + padding + (span * i) / (n - 1);
}

function seriesPath(s: LineSeries, x: (i: number) => number, y: (v: number) => number): string {
  const pts: [number, number][] = [];
  s.values.forEach((v, i) => {
    if (typeof v === "number" && Number.isFinite(v)) pts.push([x(i), y(v)]);
  });
  return monotonePath(pts);
}

const shown = (v: number | null | undefined): v is number => typeof v === "number" && Number.isFinite(v);

// Lines over a row of points (months, days), drawn as plain SVG with the look of the other charts.
export function SvgLineChart(props: LineChartProps) {
  const { points, series, height, padding = 0, strokeWidth = 1 } = props;
  const [setBox, width] = useChartWidth();
  const f = chartFrame(width, height);
  const x = pointX(f, points.length, padding);
  const step = points.length > 1 ? x(1) - x(0) : 1;
  const { active, handlers } = useActivePoint(points.length, (px) => {
    if (px < f.plotLeft || px > f.plotRight) return null;
    const i = points.length > 1 ? Math.round((px - x(0)) / step) : 0;
    return Math.min(points.length - 1, Math.max(0, i));
  });
  const values = series.flatMap((s) => s.values.filter(shown));
  const axis = niceTicks(Math.min(...values), Math.max(...values));
  const zeroShown = props.zeroLine && (axis[0] ?? 0) <= 0 && (axis[axis.length - 1] ?? 0) >= 0;
  const y = yScale(f, axis);
  const wanted = new Set(props.labelled);
  const labels = points.flatMap((p, i) => (wanted.has(p) ? [{ x: x(i), text: p }] : []));
  return (
    <>
      <ChartSurface
        box={setBox}
        width={width}
        height={height}
        label={props.label}
        handlers={handlers}
        tooltip={
          active !== null && (
            <ChartTooltip
              f={f}
              from={x(active)}
              to={x(active)}
              label={points[active] ?? ""}
              items={series.flatMap((s) => {
                const v = s.values[active];
                return shown(v) ? [{ ...s, text: props.tipText(v) }] : [];
              })}
            />
          )
        }
      >
        <HorizontalGrid f={f} ticks={axis} y={y} />
        {props.verticalGrid && <VerticalGrid f={f} xs={labels.map((l) => l.x)} />}
        {zeroShown && <line x1={f.plotLeft} x2={f.plotRight} y1={y(0)} y2={y(0)} stroke={ZERO_LINE} />}
        {active !== null && <line x1={x(active)} x2={x(active)} y1={f.plotTop} y2={f.plotBottom} stroke={CURSOR} />}
        {series.map((s) => (
          <g key={s.key} className="recharts-layer recharts-line">
            <path
              className="recharts-curve recharts-line-curve"
              d={seriesPath(s, x, y)}
              fill="none"
              stroke={s.colour}
              strokeWidth={strokeWidth}
            />
            {props.dots &&
              s.values.map((v, i) =>
                shown(v) ? (
                  <circle key={i} cx={x(i)} cy={y(v)} r={3} fill="#fff" stroke={s.colour} strokeWidth={strokeWidth} />
                ) : null,
              )}
          </g>
        ))}
        {active !== null &&
          series.map((s) => {
            const v = s.values[active];
            return shown(v) ? (
              <circle key={s.key} cx={x(active)} cy={y(v)} r={4} fill={s.colour} stroke="#fff" strokeWidth={2} />
            ) : null;
          })}
        <XAxisMarks f={f} labels={labels} />
        <YAxisMarks f={f} ticks={axis} y={y} text={props.axisText} />
      </ChartSurface>
      {props.legend && <ChartLegend series={[...series].sort((a, b) => a.name.localeCompare(b.name))} icon="line" />}
    </>
  );
}
