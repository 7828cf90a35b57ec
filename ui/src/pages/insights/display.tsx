// Small display pieces of the report views: money as a magnitude, money with
// its sign, and a figure tile.
import { formatMoney, type CurrencyDisplay } from "../../lib/money";
import { toNumber } from "../../lib/money";

export function formatMagnitude(value: unknown, currency?: CurrencyDisplay | null): string {
  const n = toNumber(value);
  if (!Number.isFinite(n)) return "—";
  return formatMoney(Math.abs(n), currency);
}

export function formatSigned(value: unknown, currency?: CurrencyDisplay | null): string {
  const n = toNumber(value);
  if (!Number.isFinite(n)) return "—";
  const text = formatMoney(Math.abs(n), currency);
  return n > 0 ? `+${text}` : n < 0 ? `-${text}` : text;
}

export type TileTone = "green" | "red" | "blue" | "slate";

export function FigureTile({ label, value, tone = "slate" }: { label: string; value: string; tone?: TileTone }) {
  return (
    <div className={`fi-tile fi-tile-${tone}`}>
      <div className="fi-tile-label">{label}</div>
      <div className="fi-tile-value">{value}</div>
    </div>
  );
}
