// The parts of the interface's charts drawn as plain SVG: over years of a case the chart library
// took a sixth to a quarter of a second of one task for each chart (its store, its selectors,
// about ten components for each bar or line). The drawing keeps the library's look: its margins,
// axes, dashed grid, tooltip and legend, and the class names of its parts, which the browser
// tests find.
import { useEffect, useRef, useState, type KeyboardEvent, type MouseEvent, type ReactNode } from "react";

export interface ChartSeries {
  key: string;
  name: string;
  colour: string;
}

export interface ChartFrame {
  width: number;
  plotLeft: number;
  plotRight: number;
  plotTop: number;
  plotBottom: number;
}

// The room at the plot's left (beside the amount axis), right and top.
export interface ChartLayout {
  left: number;
  right: number;
  yAxisWidth: number;
}
const LAYOUT: ChartLayout = { left: 8, right: 12, yAxisWidth: 84 };
const TOP = 8;
const X_AXIS_HEIGHT = 30;
const TICK_SIZE = 6;
const AXIS = "#666";
export const GRID = "#e2e8f0";
// A tooltip of a few amounts is about this wide: nearer the right edge it opens leftwards.
const TOOLTIP_ROOM = 180;

export function chartFrame(width: number, height: number, layout: ChartLayout = LAYOUT): ChartFrame {
  const plotLeft = layout.left + layout.yAxisWidth;
  return {
    width,
    plotLeft,
    plotRight: Math.max(plotLeft, width - layout.right),
    plotTop: TOP,
    plotBottom: height - X_AXIS_HEIGHT,
  };
}

// The height of the plot's amount `v` on an axis from the first tick to the last.
export function yScale(f: ChartFrame, ticks: number[]): (v: number) => number {
  const lo = ticks[0] ?? 0;
  const span = (ticks[ticks.length - 1] ?? 1) - lo || 1;
  return (v) => f.plotBottom - ((f.plotBottom - f.plotTop) * (v - lo)) / span;
}

// The width of the chart's box, once it is laid out and whenever it changes.
export function useChartWidth(): [(el: HTMLDivElement | null) => void, number] {
  const [el, setEl] = useState<HTMLDivElement | null>(null);
  const [width, setWidth] = useState(0);
  useEffect(() => {
    // The observer reports the first size too.
    if (!el || typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(() => setWidth(el.clientWidth));
    ro.observe(el);
    return () => ro.disconnect();
  }, [el]);
  return [setEl, width];
}

// The point the tooltip shows: the one under the pointer, or, with the chart focused, the one
// the arrow keys moved to (the last one shown when the chart takes the focus again).
export function useActivePoint(count: number, indexAt: (x: number) => number | null) {
  const [active, setActive] = useState<number | null>(null);
  const last = useRef(0);
  const show = (i: number | null) => {
    if (i !== null) last.current = i;
    setActive(i);
  };
  const handlers = {
    onMouseMove: (e: MouseEvent<SVGSVGElement>) =>
      show(indexAt(e.clientX - e.currentTarget.getBoundingClientRect().left)),
    onMouseLeave: () => show(null),
    onFocus: () => show(count > 0 ? Math.min(last.current, count - 1) : null),
    onBlur: () => show(null),
    onKeyDown: (e: KeyboardEvent) => {
      const step = e.key === "ArrowRight" ? 1 : e.key === "ArrowLeft" ? -1 : 0;
      if (step === 0 || count === 0) return;
      e.preventDefault();
      show(Math.min(count - 1, Math.max(0, (active ?? last.current) + step)));
    },
  };
  return { active: active !== null && active < count ? active : null, handlers };
}

// A chart's box and its drawing surface, drawn once the box's width is known: focusable and named,
// with the pointer and the arrow keys of its points; the tooltip stands over it in the box.
export function ChartSurface({
  box,
  width,
  height,
  label,
  handlers,
  tooltip,
  children,
}: {
  box: (el: HTMLDivElement | null) => void;
  width: number;
  height: number;
  label: string;
  handlers: ReturnType<typeof useActivePoint>["handlers"];
  tooltip: ReactNode;
  children: ReactNode;
}) {
  return (
    <div ref={box} className="recharts-wrapper" style={{ position: "relative", width: "100%", height }}>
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
          {children}
        </svg>
      )}
      {tooltip}
    </div>
  );
}

export function HorizontalGrid({ f, ticks, y }: { f: ChartFrame; ticks: number[]; y: (v: number) => number }) {
  return (
    <g className="recharts-cartesian-grid-horizontal">
      {ticks.map((v) => (
        <line key={v} x1={f.plotLeft} x2={f.plotRight} y1={y(v)} y2={y(v)} stroke={GRID} strokeDasharray="3 3" />
      ))}
    </g>
  );
}

export function VerticalGrid({ f, xs }: { f: ChartFrame; xs: number[] }) {
  return (
    <g className="recharts-cartesian-grid-vertical">
      {xs.map((x) => (
        <line key={x} x1={x} x2={x} y1={f.plotTop} y2={f.plotBottom} stroke={GRID} strokeDasharray="3 3" />
      ))}
    </g>
  );
}

export function XAxisMarks({ f, labels }: { f: ChartFrame; labels: { x: number; text: string }[] }) {
  return (
    <g className="recharts-xAxis">
      <line x1={f.plotLeft} x2={f.plotRight} y1={f.plotBottom} y2={f.plotBottom} stroke={AXIS} />
      {labels.map((l) => (
        <line key={l.x} x1={l.x} x2={l.x} y1={f.plotBottom} y2={f.plotBottom + TICK_SIZE} stroke={AXIS} />
      ))}
      <g className="recharts-xAxis-tick-labels">
        {labels.map((l) => (
          <text
            key={l.x}
            className="recharts-cartesian-axis-tick-value"
            x={l.x}
            y={f.plotBottom + TICK_SIZE + 2}
            dy="0.71em"
            textAnchor="middle"
            fontSize={11}
            fill={AXIS}
          >
            {l.text}
          </text>
        ))}
      </g>
    </g>
  );
}

export function YAxisMarks({
  f,
  ticks,
  y,
  text,
}: {
  f: ChartFrame;
  ticks: number[];
  y: (v: number) => number;
  text: (v: number) => string;
}) {
  return (
    <g className="recharts-yAxis">
      <line x1={f.plotLeft} x2={f.plotLeft} y1={f.plotTop} y2={f.plotBottom} stroke={AXIS} />
      {ticks.map((v) => (
        <g key={v}>
          <line x1={f.plotLeft - TICK_SIZE} x2={f.plotLeft} y1={y(v)} y2={y(v)} stroke={AXIS} />
          <text
            className="recharts-cartesian-axis-tick-value"
            x={f.plotLeft - TICK_SIZE - 2}
            y={y(v)}
            dy="0.355em"
            textAnchor="end"
            fontSize={11}
            fill={AXIS}
          >
            {text(v)}
          </text>
        </g>
      ))}
    </g>
  );
}

// The legend's one line below a chart: a chart with its legend is this much shorter, so that the
// two together take the chart's height without it.
export const LEGEND_HEIGHT = 26;

const LINE_ICON =
  "M0,16h10.666666666666666A5.333333333333333,5.333333333333333,0,1,1,21.333333333333332,16H32M21.333333333333332,16A5.333333333333333,5.333333333333333,0,1,1,10.666666666666666,16";

export function ChartLegend({ series, icon }: { series: ChartSeries[]; icon: "square" | "line" }) {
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
              {icon === "square" ? (
                <path fill={s.colour} d="M0,4h32v24h-32z" />
              ) : (
                <path fill="none" stroke={s.colour} strokeWidth={4} d={LINE_ICON} />
              )}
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

// A point's label and each series' amount in full, in the order of the series' names; beside the
// point (`from` to `to` across), on its left where the chart has no room on its right.
export function ChartTooltip({
  f,
  from,
  to,
  label,
  items,
}: {
  f: ChartFrame;
  from: number;
  to: number;
  label: string;
  items: { key: string; name: string; colour: string; text: string }[];
}) {
  const flip = to + 10 > f.width - TOOLTIP_ROOM;
  const byName = [...items].sort((a, b) => a.name.localeCompare(b.name));
  return (
    <div
      className="recharts-default-tooltip"
      role="status"
      aria-live="assertive"
      style={{
        position: "absolute",
        top: f.plotTop,
        ...(flip ? { right: f.width - from + 10 } : { left: to + 10 }),
        pointerEvents: "none",
        margin: 0,
        padding: 10,
        background: "#fff",
        border: "1px solid #ccc",
        whiteSpace: "nowrap",
      }}
    >
      <p className="recharts-tooltip-label" style={{ margin: 0 }}>
        {label}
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
            <span className="recharts-tooltip-item-value">{s.text}</span>
          </li>
        ))}
      </ul>
    </div>
  );
}

// A smooth line through the points that never overshoots between two of them (monotone in x,
// the Fritsch–Carlson tangents): the curve the charts have drawn.
export function monotonePath(points: [number, number][]): string {
  const n = points.length;
  const x = (i: number) => points[i]?.[0] ?? 0;
  const y = (i: number) => points[i]?.[1] ?? 0;
  if (n === 0) return "";
  if (n === 1) return `M${x(0)},${y(0)}`;
  if (n === 2) return `M${x(0)},${y(0)}L${x(1)},${y(1)}`;
  const slope = (i: number) => (y(i + 1) - y(i)) / (x(i + 1) - x(i) || 1);
  const t = new Array<number>(n).fill(0);
  for (let i = 1; i < n - 1; i++) {
    const h0 = x(i) - x(i - 1);
    const h1 = x(i + 1) - x(i);
    const s0 = slope(i - 1);
    const s1 = slope(i);
    const p = (s0 * h1 + s1 * h0) / (h0 + h1 || 1);
    t[i] = (Math.sign(s0 || 1) + Math.sign(s1 || 1)) * Math.min(Math.abs(s0), Math.abs(s1), 0.5 * Math.abs(p)) || 0;
  }
  t[0] = (3 * slope(0) - (t[1] ?? 0)) / 2;
  t[n - 1] = (3 * slope(n - 2) - (t[n - 2] ?? 0)) / 2;
  const parts = [`M${x(0)},${y(0)}`];
  for (let i = 0; i < n - 1; i++) {
    const d = (x(i + 1) - x(i)) / 3;
    parts.push(
      `C${x(i) + d},${y(i) + d * (t[i] ?? 0)},${x(i + 1) - d},${y(i + 1) - d * (t[i + 1] ?? 0)},${x(i + 1)},${y(i + 1)}`,
    );
  }
  return parts.join("");
}
