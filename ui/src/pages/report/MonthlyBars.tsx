import { niceTicks, axisMoney } from "../../lib/chartAxes";
import { formatMoney, type CurrencyDisplay } from "../../lib/money";
import {
  ChartLegend,
  ChartTooltip,
  HorizontalGrid,
  XAxisMarks,
  YAxisMarks,
  chartFrame,
  useActivePoint,
  useChartWidth,
  yScale,
  type ChartSeries,
} from "../../ui/SvgChart";

// The monthly income and expense bars, drawn as plain SVG (ui/SvgChart).

export interface BarSeries<K extends string> extends ChartSeries {
  key: K;
}

export interface BarGeometry {
  band: number;
  barOffset: number;
  barWidth: number;
  barGap: number;
}

// Of each month's band: a tenth either side is left free, the bars stand this far apart.
const CATEGORY_GAP = 0.1;
const BAR_GAP = 4;
const RADIUS = 3;

// How each month's bars stand in their band of a plot this wide.
export function barGeometry(plotWidth: number, months: number, bars: number): BarGeometry {
  const band = months > 0 ? plotWidth / months : 0;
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

export function MonthlyBars<K extends string, P extends { name: string } & Record<K, number>>({
  data,
  series,
  ticks,
  height,
  label,
  currency,
}: {
  data: P[];
  series: BarSeries<K>[];
  ticks: string[];
  height: number;
  label: string;
  currency: CurrencyDisplay;
}) {
  const [setBox, width] = useChartWidth();
  const f = chartFrame(width, height);
  const g = barGeometry(f.plotRight - f.plotLeft, data.length, series.length);
  const { active, handlers } = useActivePoint(data.length, (x) => {
    const i = Math.floor((x - f.plotLeft) / (g.band || 1));
    return i >= 0 && i < data.length ? i : null;
  });
  const axis = niceTicks(0, Math.max(0, ...data.flatMap((p) => series.map((s) => p[s.key]))));
  const y = yScale(f, axis);
  const labelled = new Set(ticks);
  const labels = data.flatMap((p, i) =>
    labelled.has(p.name) ? [{ x: f.plotLeft + g.band * (i + 0.5), text: p.name }] : [],
  );
  const point = active !== null ? data[active] : undefined;

  return (
    <>
      <div ref={setBox} className="recharts-wrapper" style={{ position: "relative", width: "100%", height }}>
        {width > 0 && (
          <svg
            className="recharts-surface"
            width={width}
            height={height}
            role="application"
            tabIndex={0}
            aria-label={label}
            style={{ display: "block" }}
            {...handlers}
          >
            <HorizontalGrid f={f} ticks={axis} y={y} />
            {active !== null && (
              <rect
                className="recharts-tooltip-cursor"
                x={f.plotLeft + g.band * active}
                y={f.plotTop}
                width={g.band}
                height={f.plotBottom - f.plotTop}
                fill="#ccc"
                pointerEvents="none"
              />
            )}
            {series.map((s, k) => (
              <g key={s.key} className="recharts-layer recharts-bar">
                {data.map((p, i) => {
                  const x = f.plotLeft + g.band * i + g.barOffset + k * (g.barWidth + g.barGap);
                  const top = y(p[s.key]);
                  return (
                    <path
                      key={p.name}
                      className="recharts-bar-rectangle"
                      fill={s.colour}
                      d={barPath(x, top, g.barWidth, f.plotBottom - top)}
                    />
                  );
                })}
              </g>
            ))}
            <XAxisMarks f={f} labels={labels} />
            <YAxisMarks f={f} ticks={axis} y={y} text={(v) => axisMoney(v, currency)} />
          </svg>
        )}
        {active !== null && point && (
          <ChartTooltip
            f={f}
            from={f.plotLeft + g.band * active}
            to={f.plotLeft + g.band * (active + 1)}
            label={point.name}
            items={series.map((s) => ({ ...s, text: formatMoney(point[s.key], currency) }))}
          />
        )}
      </div>
      <ChartLegend series={series} icon="square" />
    </>
  );
}
