import { niceTicks } from "../lib/chartAxes";
import {
  ChartLegend,
  ChartSurface,
  ChartTooltip,
  HorizontalGrid,
  XAxisMarks,
  YAxisMarks,
  chartFrame,
  monotonePath,
  useActivePoint,
  useChartWidth,
  yScale,
  type ChartFrame,
  type ChartLayout,
  type ChartSeries,
} from "./SvgChart";

// Bars side by side in each point's band (months, digits), with a line through the bands'
// middles if wanted, drawn as plain SVG with the look of the other charts (ui/SvgChart).

export interface BarSeries extends ChartSeries {
  values: number[];
}

export interface BarGeometry {
  band: number;
  barOffset: number;
  barWidth: number;
  barGap: number;
}

export interface BarChartProps {
  points: string[];
  bars: BarSeries[];
  // Drawn over the bars through the middle of each band, with a dot on each point.
  line?: BarSeries;
  // The names the axis labels.
  labelled: string[];
  height: number;
  label: string;
  axisText: (v: number) => string;
  tipText: (v: number) => string;
  layout?: ChartLayout;
  legend?: boolean;
}

// Of each band: a tenth either side is left free, the bars stand this far apart.
const CATEGORY_GAP = 0.1;
const BAR_GAP = 4;
const RADIUS = 3;
const CURSOR = "#ccc";

// How each point's bars stand in their band of a plot this wide.
export function barGeometry(plotWidth: number, points: number, bars: number): BarGeometry {
  const band = points > 0 ? plotWidth / points : 0;
  const barOffset = band * CATEGORY_GAP;
  const free = band - 2 * barOffset;
  const barGap = free - (bars - 1) * BAR_GAP > 0 ? BAR_GAP : 0;
  const size = bars > 0 ? (free - (bars - 1) * barGap) / bars : 0;
  return { band, barOffset, barWidth: size > 1 ? Math.round(size) : Math.max(0, size), barGap };
}

// A bar rounded at its top corners only.
function barPath(x: number, y: number, w: number, h: number): string {
  const r = Math.min(RADIUS, w / 2, h);
  if (h <= 0 || w <= 0) return "";
  return `M${x},${y + h}V${y + r}A${r},${r} 0 0 1 ${x + r},${y}H${x + w - r}A${r},${r} 0 0 1 ${x + w},${y + r}V${y + h}Z`;
}

function Bars({ f, g, bars, y }: { f: ChartFrame; g: BarGeometry; bars: BarSeries[]; y: (v: number) => number }) {
  return bars.map((s, k) => (
    <g key={s.key} className="recharts-layer recharts-bar">
      {s.values.map((v, i) => {
        const x = f.plotLeft + g.band * i + g.barOffset + k * (g.barWidth + g.barGap);
        const top = y(v);
        return (
          <path
            key={i}
            className="recharts-bar-rectangle"
            fill={s.colour}
            d={barPath(x, top, g.barWidth, f.plotBottom - top)}
          />
        );
      })}
    </g>
  ));
}

function OverLine({ line, x, y }: { line: BarSeries; x: (i: number) => number; y: (v: number) => number }) {
  return (
    <g className="recharts-layer recharts-line">
      <path
        className="recharts-curve recharts-line-curve"
        d={monotonePath(line.values.map((v, i) => [x(i), y(v)]))}
        fill="none"
        stroke={line.colour}
        strokeWidth={2}
      />
      {line.values.map((v, i) => (
        <circle key={i} cx={x(i)} cy={y(v)} r={2} fill="#fff" stroke={line.colour} strokeWidth={2} />
      ))}
    </g>
  );
}

export function SvgBarChart({
  points,
  bars,
  line,
  labelled,
  height,
  label,
  axisText,
  tipText,
  layout,
  legend,
}: BarChartProps) {
  const [setBox, width] = useChartWidth();
  const f = chartFrame(width, height, layout);
  const g = barGeometry(f.plotRight - f.plotLeft, points.length, bars.length);
  const { active, handlers } = useActivePoint(points.length, (x) => {
    const i = Math.floor((x - f.plotLeft) / (g.band || 1));
    return i >= 0 && i < points.length ? i : null;
  });
  const all = [...bars, ...(line ? [line] : [])];
  const axis = niceTicks(0, Math.max(0, ...all.flatMap((s) => s.values)));
  const y = yScale(f, axis);
  const centre = (i: number) => f.plotLeft + g.band * (i + 0.5);
  const wanted = new Set(labelled);
  const labels = points.flatMap((p, i) => (wanted.has(p) ? [{ x: centre(i), text: p }] : []));

  return (
    <>
      <ChartSurface
        box={setBox}
        width={width}
        height={height}
        label={label}
        handlers={handlers}
        tooltip={
          active !== null && (
            <ChartTooltip
              f={f}
              from={f.plotLeft + g.band * active}
              to={f.plotLeft + g.band * (active + 1)}
              label={points[active] ?? ""}
              items={all.map((s) => ({ ...s, text: tipText(s.values[active] ?? 0) }))}
            />
          )
        }
      >
        <HorizontalGrid f={f} ticks={axis} y={y} />
        {active !== null && (
          <rect
            className="recharts-tooltip-cursor"
            x={f.plotLeft + g.band * active}
            y={f.plotTop}
            width={g.band}
            height={f.plotBottom - f.plotTop}
            fill={CURSOR}
            pointerEvents="none"
          />
        )}
        <Bars f={f} g={g} bars={bars} y={y} />
        {line && <OverLine line={line} x={centre} y={y} />}
        <XAxisMarks f={f} labels={labels} />
        <YAxisMarks f={f} ticks={axis} y={y} text={axisText} />
      </ChartSurface>
      {legend && <ChartLegend series={bars} icon="square" />}
    </>
  );
}
