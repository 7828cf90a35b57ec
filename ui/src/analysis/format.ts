// Number and text helpers of the analysis views.
import type { Statement } from "../api/types";
import { groupThousands, withCurrency, type CurrencyDisplay } from "../lib/money";

// A decimal text (or number) as a number; NaN when it does not read as one.
export function toNumber(value: unknown): number {
  if (typeof value === "number") return value;
  if (typeof value !== "string") return Number.NaN;
  const text = value.trim();
  if (text === "") return Number.NaN;
  return Number(text);
}

// Cut to n characters with "…" as the last one.
export function truncate(text: string, n: number): string {
  const chars = Array.from(text);
  if (chars.length <= n) return text;
  return chars.slice(0, Math.max(0, n - 1)).join("") + "…";
}

// The currency of a case: the first statement that names one.
export function caseCurrency(statements: Statement[]): CurrencyDisplay {
  for (const s of statements) {
    const symbol = typeof s.currency_symbol === "string" ? s.currency_symbol.trim() : "";
    if (symbol) return { symbol, position: s.currency_position ?? "prefix" };
  }
  return { symbol: "€", position: "prefix" };
}

// A case's currency as written; a case without one is in euros.
function shown(c: CurrencyDisplay): CurrencyDisplay {
  return (c.symbol ?? "").trim() === "" ? { symbol: "€", position: "prefix" } : c;
}

function grouped(abs: number, decimals: number): string {
  const [whole, frac] = abs.toFixed(decimals).split(".");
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
