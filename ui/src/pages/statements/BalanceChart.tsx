import { formatMoney, type CurrencyDisplay } from "../../lib/money";
import { roundTicks } from "./overview";

const W = 720;
const H = 220;
const PAD = { left: 84, right: 12, top: 10, bottom: 24 };
const TICKS = 4;

// Printed balance (solid) against the calculated one (dashed), per row.
export function BalanceChart({
  points,
  currency,
}: {
  points: Array<{ row: number; printed: number; calculated: number }>;
  currency: CurrencyDisplay;
}) {
  if (points.length === 0) return <p className="muted small">No transactions</p>;
  const values = points.flatMap((p) => [p.printed, p.calculated]);
  const ticks = roundTicks(Math.min(...values), Math.max(...values), TICKS);
  // roundTicks always gives at least one tick.
  const lo = ticks[0] ?? 0;
  const hi = ticks[ticks.length - 1] ?? 0;
  // Whole steps need no cents on the axis.
  const whole = ticks.every((t) => Number.isInteger(t));
  const n = points.length;
  const x = (row: number) => PAD.left + (n === 1 ? 0.5 : (row - 1) / (n - 1)) * (W - PAD.left - PAD.right);
  const y = (v: number) => PAD.top + (1 - (v - lo) / (hi - lo)) * (H - PAD.top - PAD.bottom);
  const line = (key: "printed" | "calculated") => points.map((p) => `${x(p.row)},${y(p[key])}`).join(" ");
  return (
    <figure className="balance-chart">
      <svg viewBox={`0 0 ${W} ${H}`} role="img" aria-label="Printed and calculated balance per row">
        {ticks.map((t) => (
          <g key={t}>
            <line x1={PAD.left} x2={W - PAD.right} y1={y(t)} y2={y(t)} className="chart-grid" />
            <text x={PAD.left - 6} y={y(t) + 4} textAnchor="end" className="chart-tick">
              {formatMoney(t.toFixed(2), currency, { places: whole ? 0 : 2 })}
            </text>
          </g>
        ))}
        <text x={PAD.left} y={H - 6} className="chart-tick">
          1
        </text>
        <text x={W - PAD.right} y={H - 6} textAnchor="end" className="chart-tick">
          {n}
        </text>
        <polyline points={line("printed")} className="chart-printed" />
        <polyline points={line("calculated")} className="chart-calculated" />
      </svg>
      <figcaption className="row gap-md small muted">
        <span className="rv-legend rv-legend-printed">Printed</span>
        <span className="rv-legend rv-legend-calculated">Calculated</span>
      </figcaption>
    </figure>
  );
}
