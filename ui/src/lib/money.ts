// Exact money in the interface: decimal text is read into whole cents (an
// integer), computed on, and written back as text with two places. Binary
// floating point never touches an amount on its way.
import { asText } from "./words";

const DECIMAL = /^([+-])?(\d*)(?:\.(\d*))?$/;

// The decimal text of a number or a text, or null when it is neither.
function decimalText(value: unknown): string | null {
  if (typeof value === "number") {
    if (!Number.isFinite(value)) return null;
    const text = String(value);
    return /e/i.test(text) ? value.toFixed(6) : text;
  }
  return typeof value === "string" ? value.trim().replace(/,/g, "") : null;
}

type Rounding = "half-even" | "half-up";

// The value in whole units of 10^-places (cents for 2, whole euros for 0),
// rounded from its decimal text; null when it is not a number.
function toUnits(value: unknown, places: number, rounding: Rounding): number | null {
  const text = decimalText(value);
  const m = text === null ? null : DECIMAL.exec(text);
  if (!m || (m[2] === "" && (m[3] ?? "") === "")) return null;
  const whole = m[2] === "" ? 0 : Number(m[2]);
  const frac = (m[3] ?? "").padEnd(places + 1, "0");
  let units = whole * 10 ** places + Number(frac.slice(0, places) || "0");
  const rest = frac.slice(places);
  const half = "5".padEnd(rest.length, "0");
  if (rest > half || (rest === half && (rounding === "half-up" || units % 2 === 1))) units += 1;
  if (!Number.isSafeInteger(units)) return null;
  return m[1] === "-" && units !== 0 ? -units : units;
}

// Whole cents of a decimal text or number; null when it is not a number.
// More than two places are rounded half to even, as the service rounds.
export function toCents(value: unknown): number | null {
  return toUnits(value, 2, "half-even");
}

// "-12.50" from -1250.
export function centsToText(cents: number): string {
  const sign = cents < 0 ? "-" : "";
  const abs = Math.abs(cents);
  return `${sign}${Math.floor(abs / 100)}.${String(abs % 100).padStart(2, "0")}`;
}

// The value in units of its places: cents as the service rounds them, other
// places (whole amounts) half away from zero, as the pages have written them.
function rounded(value: unknown, places: number): number | null {
  return places === 2 ? toCents(value) : toUnits(value, places, "half-up");
}

// "1,234.50" (or "1,235" without places) for a magnitude in units of its places.
function writtenMagnitude(units: number, places: number): string {
  if (places === 0) return groupThousands(String(units));
  const scale = 10 ** places;
  return `${groupThousands(String(Math.floor(units / scale)))}.${String(units % scale).padStart(places, "0")}`;
}

export interface CurrencyDisplay {
  symbol?: string | null;
  position?: string | null;
}

// A value as its sign and its magnitude written with `places` places; null
// when it is no number.
function written(value: unknown, places: number): { negative: boolean; magnitude: string } | null {
  const units = rounded(value, places);
  if (units !== null) return { negative: units < 0, magnitude: writtenMagnitude(Math.abs(units), places) };
  // Numbers the decimal reader leaves out: exponent forms ("1e5") and amounts
  // beyond whole cents in an integer.
  const n = toNumber(value);
  if (!Number.isFinite(n)) return null;
  const [whole = "", frac] = Math.abs(n).toFixed(places).split(".");
  return {
    negative: n < 0,
    magnitude: frac === undefined ? groupThousands(whole) : `${groupThousands(whole)}.${frac}`,
  };
}

// The one money format of every page: "€ 1,234.50", "$1,234.50", "1,234.50 EUR";
// with no places, "€ 1,235". A text that is no number is shown as it is. The
// minus stands before the currency ("-$1,450.00", "-€ 1,450.00"), as the
// service's reports write it.
export function formatMoney(
  value: unknown,
  currency?: CurrencyDisplay | null,
  { places = 2 }: { places?: number } = {},
): string {
  if (value === null || value === undefined || value === "") return "—";
  const w = written(value, places);
  if (!w) return asText(value);
  return `${w.negative ? "-" : ""}${withCurrency(w.magnitude, currency)}`;
}

// A written number with its currency where every page puts it.
export function withCurrency(number: string, currency?: CurrencyDisplay | null): string {
  const symbol = currency?.symbol;
  if (!symbol) return number;
  if (currency?.position === "suffix") return `${number} ${symbol}`;
  return symbol === "$" ? `${symbol}${number}` : `${symbol} ${number}`;
}

// Thousands grouped as every page groups them: "1,234".
export function groupThousands(digits: string): string {
  return digits.replace(/\B(?=(\d{3})+(?!\d))/g, ",");
}

// Thousands separators for counts.
export function formatCount(n: number): string {
  return groupThousands(String(Math.trunc(n)));
}

// A decimal text (or number) as a number; NaN when it does not read as one.
export function toNumber(value: unknown): number {
  if (typeof value === "number") return value;
  if (typeof value !== "string") return Number.NaN;
  const text = value.trim();
  if (text === "") return Number.NaN;
  return Number(text);
}

// Money of the analysis views in the case's currency, in the number format of
// every page ("€ 1,234"). The magnitude unless signed is asked for; "—" for a
// value that is not a number.
export function formatCaseMoney(
  value: unknown,
  currency: CurrencyDisplay,
  { decimals = 0, signed = false }: { decimals?: number; signed?: boolean } = {},
): string {
  const w = written(value, decimals);
  if (!w) return "—";
  const text = withCurrency(w.magnitude, currency);
  return signed && w.negative ? `-${text}` : text;
}

// The short form for values of 1,000 and more: "€ 1.2K", "€ 3.4M".
export function formatCompactMoney(value: unknown, currency: CurrencyDisplay): string {
  const n = toNumber(value);
  if (!Number.isFinite(n)) return "—";
  const abs = Math.abs(n);
  if (abs < 1000) return formatCaseMoney(abs, currency);
  const [scaled, unit] = abs >= 1e9 ? [abs / 1e9, "B"] : abs >= 1e6 ? [abs / 1e6, "M"] : [abs / 1e3, "K"];
  const digits = scaled >= 100 ? scaled.toFixed(0) : scaled.toFixed(1).replace(/\.0$/, "");
  return withCurrency(`${digits}${unit}`, currency);
}
