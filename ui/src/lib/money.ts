// Exact money in the interface: decimal text is read into whole cents (an
// integer), computed on, and written back as text with two places. Binary
// floating point never touches an amount on its way.
import { asText } from "./words";

const DECIMAL = /^([+-])?(\d*)(?:\.(\d*))?$/;

// Whole cents of a decimal text or number; null when it is not a number.
// More than two places are rounded half to even, as the service rounds.
export function toCents(value: unknown): number | null {
  let text: string;
  if (typeof value === "number") {
    if (!Number.isFinite(value)) return null;
    text = String(value);
    if (/e/i.test(text)) text = value.toFixed(6);
  } else if (typeof value === "string") {
    text = value.trim().replace(/,/g, "");
  } else {
    return null;
  }
  const m = DECIMAL.exec(text);
  if (!m || (m[2] === "" && (m[3] ?? "") === "")) return null;
  const whole = m[2] === "" ? 0 : Number(m[2]);
  const frac = (m[3] ?? "").padEnd(3, "0");
  let cents = whole * 100 + Number(frac.slice(0, 2));
  const rest = frac.slice(2);
  const half = "5".padEnd(rest.length, "0");
  if (rest > half || (rest === half && cents % 2 === 1)) cents += 1;
  if (!Number.isSafeInteger(cents)) return null;
  return m[1] === "-" && cents !== 0 ? -cents : cents;
}

// "-12.50" from -1250.
export function centsToText(cents: number): string {
  const sign = cents < 0 ? "-" : "";
  const abs = Math.abs(cents);
  return `${sign}${Math.floor(abs / 100)}.${String(abs % 100).padStart(2, "0")}`;
}

export interface CurrencyDisplay {
  symbol?: string | null;
  position?: string | null;
}

// The one money format of every page: "€ 1,234.50", "$1,234.50", "1,234.50 EUR".
export function formatMoney(value: unknown, currency?: CurrencyDisplay | null): string {
  if (value === null || value === undefined || value === "") return "—";
  let number: string;
  const cents = toCents(value);
  if (cents !== null) {
    const text = centsToText(Math.abs(cents));
    const [whole = "", frac = ""] = text.split(".");
    number = `${cents < 0 ? "-" : ""}${groupThousands(whole)}.${frac}`;
  } else {
    const n = typeof value === "number" ? value : Number(value);
    if (Number.isNaN(n)) return asText(value);
    const fixed = Math.abs(n).toFixed(2);
    const [whole = "", frac = ""] = fixed.split(".");
    number = `${n < 0 ? "-" : ""}${groupThousands(whole)}.${frac}`;
  }
  return withCurrency(number, currency);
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

// A case's currency as written; a case without one is in euros.
function shown(c: CurrencyDisplay): CurrencyDisplay {
  return (c.symbol ?? "").trim() === "" ? { symbol: "€", position: "prefix" } : c;
}

function grouped(abs: number, decimals: number): string {
  const [whole = "", frac] = abs.toFixed(decimals).split(".");
  return frac === undefined ? groupThousands(whole) : `${groupThousands(whole)}.${frac}`;
}

// Money of the analysis views in the case's currency, in the number format of
// every page ("€ 1,234"). The magnitude unless signed is asked for; "—" for a
// value that is not a finite number.
export function formatCaseMoney(
  value: unknown,
  currency: CurrencyDisplay,
  { decimals = 0, signed = false }: { decimals?: number; signed?: boolean } = {},
): string {
  const n = toNumber(value);
  if (!Number.isFinite(n)) return "—";
  const text = withCurrency(grouped(Math.abs(n), decimals), shown(currency));
  return signed && n < 0 ? `−${text}` : text;
}

// The short form for values of 1,000 and more: "€ 1.2K", "€ 3.4M".
export function formatCompactMoney(value: unknown, currency: CurrencyDisplay): string {
  const n = toNumber(value);
  if (!Number.isFinite(n)) return "—";
  const abs = Math.abs(n);
  if (abs < 1000) return formatCaseMoney(abs, currency);
  const [scaled, unit] = abs >= 1e9 ? [abs / 1e9, "B"] : abs >= 1e6 ? [abs / 1e6, "M"] : [abs / 1e3, "K"];
  const digits = scaled >= 100 ? scaled.toFixed(0) : scaled.toFixed(1).replace(/\.0$/, "");
  return withCurrency(`${digits}${unit}`, shown(currency));
}
