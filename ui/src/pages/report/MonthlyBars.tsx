import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { axisMoney, niceTicks } from "../../lib/chartAxes";
import { formatMoney, type CurrencyDisplay } from "../../lib/money";

// The monthly income and expense bars, drawn as plain SVG: over four years of months the chart
// library took a quarter of a second of one task to lay out its ninety-six bars. The drawing keeps
// the library's look (its margins, axes, grid, tooltip and legend) and the class names of its
// parts, which the browser tests find.

export interface BarSeries<K extends string> {
  key: K;
  name: string;
  colour: string;
}

export interface BarGeometry {
  plotLeft: number;
  plotRight: number;
  plotTop: number;
  plotBottom: number;
  band: number;
  barOffset: number;
  barWidth: number;
  barGap: number;
}

const MARGIN = { top: 8, right: 12, left: 8 };
const Y_AXIS_WIDTH = 84;
const X_AXIS_HEIGHT = 30;
const TICK_SIZE = 6;
const AXIS = "#666";
// Of each month's band: a tenth either side is left free, the bars stand this far apart.
const CATEGORY_GAP = 0.1;
const BAR_GAP = 4;
const RADIUS = 3;
// A tooltip of a month's two amounts is about this wide: nearer the right edge it opens leftwards.
const TOOLTIP_ROOM = 180;

// Where the plot lies in a chart of this size and how each month's bars stand in their band.
export function barGeometry(width: number, height: number, months: number, bars: number): BarGeometry {
  const plotLeft = MARGIN.left + Y_AXIS_WIDTH;
  const plotRight = Math.max(plotLeft, width - MARGIN.right);
  const band = months > 0 ? (plotRight - plotLeft) / months : 0;
  const barOffset = band * CATEGORY_GAP;
  const free = band - 2 * barOffset;
  const barGap = free - (bars - 1) * BAR_GAP > 0 ? BAR_GAP : 0;
  const size = bars > 0 ? (free - (bars - 1) * barGap) / bars : 0;
  return {
    plotLeft,
    plotRight,
    plotTop: MARGIN.top,
    plotBottom: height - X_AXIS_HEIGHT,
    band,
    barOffset,
    barWidth: size > 1 ? Math.round(size) : Math.max(0, size),
    barGap,
  };
}

// A bar rounded at its top corners only.
function barPath(x: number, y: number, w: number, h: number): string {
  const r = Math.min(RADIUS, w / 2, h);
  if (h <= 0 || w <= 0) return "";
  return `M${x},${y + h}V${y + r}A${r},${r} 0 0 1 ${x + r},${y}H${x + w - r}A${r},${r} 0 0 1 ${x + w},${y + r}V${y + h}Z`;
}

function useWidth(): [(el: HTMLDivElement | null) => void, number] {
  const [el, setEl] = useState<HTMLDivElement | null>(null);
  const [width, setWidth] = useState(0);
  useEffect(() => {
    if (!el) return;
    // The observer reports the first size too, once the box is laid out.
    if (typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(() => setWidth(el.clientWidth));
    ro.observe(el);
    return () => ro.disconnect();
  }, [el]);
  return [setEl, width];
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
  const [setBox, width] = useWidth();
  const [active, setActive] = useState<number | null>(null);
  const last = useRef(0);
  const g = barGeometry(width, height, data.length, series.length);
  const axis = niceTicks(Math.max(0, ...data.flatMap((p) => series.map((s) => p[s.key]))));
  const top = axis[axis.length - 1] || 1;
  const y = (v: number) => g.plotBottom - ((g.plotBottom - g.plotTop) * v) / top;
  const labelled = new Set(ticks);

  const show = (i: number | null) => {
    if (i !== null) last.current = i;
    setActive(i);
  };
  const onKey = (e: KeyboardEvent) => {
    const step = e.key === "ArrowRight" ? 1 : e.key === "ArrowLeft" ? -1 : 0;
    if (step === 0 || data.length === 0) return;
    e.preventDefault();
    show(Math.min(data.length - 1, Math.max(0, (active ?? last.current) + step)));
  };
  const onMove = (e: React.MouseEvent<SVGSVGElement>) => {
    const x = e.clientX - e.currentTarget.getBoundingClientRect().left;
    const i = Math.floor((x - g.plotLeft) / (g.band || 1));
    show(i >= 0 && i < data.length ? i : null);
  };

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
            onMouseMove={onMove}
            onMouseLeave={() => show(null)}
            onFocus={() => show(last.current < data.length ? last.current : 0)}
            onBlur={() => show(null)}
            onKeyDown={onKey}
            style={{ display: "block" }}
          >
            <g className="recharts-cartesian-grid-horizontal">
              {axis.map((v) => (
                <line
                  key={v}
                  x1={g.plotLeft}
                  x2={g.plotRight}
                  y1={y(v)}
                  y2={y(v)}
                  stroke="#e2e8f0"
                  strokeDasharray="3 3"
                />
              ))}
            </g>
            {active !== null && (
              <rect
                className="recharts-tooltip-cursor"
                x={g.plotLeft + g.band * active}
                y={g.plotTop}
                width={g.band}
                height={g.plotBottom - g.plotTop}
                fill="#ccc"
                pointerEvents="none"
              />
            )}
            {series.map((s, k) => (
              <g key={s.key} className="recharts-layer recharts-bar">
                {data.map((p, i) => {
                  const x = g.plotLeft + g.band * i + g.barOffset + k * (g.barWidth + g.barGap);
                  const top = y(p[s.key]);
                  return (
                    <path
                      key={p.name}
                      className="recharts-bar-rectangle"
                      fill={s.colour}
                      d={barPath(x, top, g.barWidth, g.plotBottom - top)}
                    />
                  );
                })}
              </g>
            ))}
            <XAxisMarks g={g} names={data.map((p) => p.name)} labelled={labelled} />
            <YAxisMarks g={g} axis={axis} y={y} currency={currency} />
          </svg>
        )}
        {active !== null && data[active] && (
          <BarTooltip
            point={data[active]}
            series={series}
            currency={currency}
            left={g.plotLeft + g.band * (active + 1) + 10}
            right={width - (g.plotLeft + g.band * active) + 10}
            flip={g.plotLeft + g.band * (active + 1) + 10 > width - TOOLTIP_ROOM}
            top={g.plotTop}
          />
        )}
      </div>
      <BarLegend series={series} />
    </>
  );
}

function XAxisMarks({ g, names, labelled }: { g: BarGeometry; names: string[]; labelled: Set<string> }) {
  const centre = (i: number) => g.plotLeft + g.band * (i + 0.5);
  return (
    <g className="recharts-xAxis">
      <line x1={g.plotLeft} x2={g.plotRight} y1={g.plotBottom} y2={g.plotBottom} stroke={AXIS} />
      {names.map((name, i) =>
        labelled.has(name) ? (
          <line
            key={name}
            x1={centre(i)}
            x2={centre(i)}
            y1={g.plotBottom}
            y2={g.plotBottom + TICK_SIZE}
            stroke={AXIS}
          />
        ) : null,
      )}
      <g className="recharts-xAxis-tick-labels">
        {names.map((name, i) =>
          labelled.has(name) ? (
            <text
              key={name}
              className="recharts-cartesian-axis-tick-value"
              x={centre(i)}
              y={g.plotBottom + TICK_SIZE + 2}
              dy="0.71em"
              textAnchor="middle"
              fontSize={11}
              fill={AXIS}
            >
              {name}
            </text>
          ) : null,
        )}
      </g>
    </g>
  );
}

function YAxisMarks({
  g,
  axis,
  y,
  currency,
}: {
  g: BarGeometry;
  axis: number[];
  y: (v: number) => number;
  currency: CurrencyDisplay;
}) {
  return (
    <g className="recharts-yAxis">
      <line x1={g.plotLeft} x2={g.plotLeft} y1={g.plotTop} y2={g.plotBottom} stroke={AXIS} />
      {axis.map((v) => (
        <g key={v}>
          <line x1={g.plotLeft - TICK_SIZE} x2={g.plotLeft} y1={y(v)} y2={y(v)} stroke={AXIS} />
          <text
            className="recharts-cartesian-axis-tick-value"
            x={g.plotLeft - TICK_SIZE - 2}
            y={y(v)}
            dy="0.355em"
            textAnchor="end"
            fontSize={11}
            fill={AXIS}
          >
            {axisMoney(v, currency)}
          </text>
        </g>
      ))}
    </g>
  );
}

function BarLegend<K extends string>({ series }: { series: BarSeries<K>[] }) {
  return (
    <div className="chart-legend">
      <ul className="recharts-default-legend" style={{ padding: 0, margin: 0, textAlign: "center" }}>
        {series.map((s) => (
          <li
            key={s.key}
            className="recharts-legend-item"
            style={{ display: "inline-block", marginRight: 10, whiteSpace: "nowrap" }}
          >
            <svg
              width={14}
              height={14}
              viewBox="0 0 32 32"
              aria-hidden="true"
              style={{ display: "inline-block", verticalAlign: "middle", marginRight: 4 }}
            >
              <path fill={s.colour} d="M0,4h32v24h-32z" />
            </svg>
            <span className="recharts-legend-item-text" style={{ color: s.colour }}>
              {s.name}
            </span>
          </li>
        ))}
      </ul>
    </div>
  );
}

// The month under the pointer or the keyboard's place, each series' amount in full; beside the
// month's band, on its left where the chart has no room on its right.
function BarTooltip<K extends string, P extends { name: string } & Record<K, number>>({
  point,
  series,
  currency,
  left,
  right,
  flip,
  top,
}: {
  point: P;
  series: BarSeries<K>[];
  currency: CurrencyDisplay;
  left: number;
  right: number;
  flip: boolean;
  top: number;
}) {
  const byName = [...series].sort((a, b) => a.name.localeCompare(b.name));
  return (
    <div
      className="recharts-default-tooltip"
      role="status"
      aria-live="assertive"
      style={{
        position: "absolute",
        top,
        ...(flip ? { right } : { left }),
        pointerEvents: "none",
        margin: 0,
        padding: 10,
        background: "#fff",
        border: "1px solid #ccc",
        whiteSpace: "nowrap",
      }}
    >
      <p className="recharts-tooltip-label" style={{ margin: 0 }}>
        {point.name}
      </p>
      <ul className="recharts-tooltip-item-list" style={{ padding: 0, margin: 0 }}>
        {byName.map((s) => (
          <li
            key={s.key}
            className="recharts-tooltip-item"
            style={{ display: "block", padding: "4px 0", color: s.colour }}
          >
            <span className="recharts-tooltip-item-name">{s.name}</span>
            <span className="recharts-tooltip-item-separator"> : </span>
            <span className="recharts-tooltip-item-value">{formatMoney(point[s.key], currency)}</span>
          </li>
        ))}
      </ul>
    </div>
  );
}
