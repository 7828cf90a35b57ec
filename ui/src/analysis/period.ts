// Periods of the analysis views: the years and months a case holds, the
// window of a choice and its label. Dates are compared as ISO text, so
// no time zone can move a line into the neighbouring month.
import type { Statement } from "../api/types";
import { monthYear } from "../lib/period";

export type PeriodMode = "full" | "year" | "month";

export interface PeriodChoice {
  mode: PeriodMode;
  year: number | null;
  month: number | null;
}

export const FULL_PERIOD: PeriodChoice = { mode: "full", year: null, month: null };

export interface PeriodOptions {
  years: number[]; // newest first
  months: Map<number, number[]>; // per year, ascending
}

const ISO_MONTH = /^(\d{4})-(\d{2})/;

export function periodOptions(statements: Statement[]): PeriodOptions {
  const seen = new Map<number, Set<number>>();
  for (const s of statements) {
    for (const t of s.transactions ?? []) {
      const m = ISO_MONTH.exec(String(t.date ?? ""));
      if (!m) continue;
      const year = Number(m[1]);
      const month = Number(m[2]);
      if (month < 1 || month > 12) continue;
      if (!seen.has(year)) seen.set(year, new Set());
      seen.get(year)!.add(month);
    }
  }
  const years = [...seen.keys()].sort((a, b) => b - a);
  const months = new Map(years.map((y) => [y, [...seen.get(y)!].sort((a, b) => a - b)]));
  return { years, months };
}

function pad(n: number): string {
  return String(n).padStart(2, "0");
}

function lastDay(year: number, month: number): number {
  return new Date(Date.UTC(year, month, 0)).getUTCDate();
}

export interface DateWindow {
  start: string;
  end: string;
}

// The window of a choice; none for the whole data or while a year or month is
// still to be picked.
export function periodWindow(choice: PeriodChoice): DateWindow | null {
  if (choice.mode === "year" && choice.year !== null) {
    return { start: `${choice.year}-01-01`, end: `${choice.year}-12-31` };
  }
  if (choice.mode === "month" && choice.year !== null && choice.month !== null) {
    const { year, month } = choice;
    return { start: `${year}-${pad(month)}-01`, end: `${year}-${pad(month)}-${pad(lastDay(year, month))}` };
  }
  return null;
}

// True when the date text lies in the window, both ends included.
export function inWindow(date: unknown, start: string | null | undefined, end: string | null | undefined): boolean {
  const d = String(date ?? "");
  if (start && d < start) return false;
  if (end && d > end) return false;
  return true;
}

// The label of a period: one month of one year gives "March 2024" (only when
// both ends were chosen), one year "2024", else "2023–2024".
export function flowPeriodLabel(start: string, end: string, windowGiven: boolean): string {
  const a = ISO_MONTH.exec(start);
  const b = ISO_MONTH.exec(end);
  if (!a || !b) return "";
  if (windowGiven && a[1] === b[1] && a[2] === b[2]) return monthYear(Number(a[1]), Number(a[2]));
  if (a[1] === b[1]) return a[1];
  return `${a[1]}–${b[1]}`;
}
