// Dates and months as the interface writes them: in its own language
// (English), from ISO dates and month numbers, never from a label a service or
// statement wrote in another language. The names are the interface's own list,
// so no browser locale can swap a month's name or shorten "Sep" to "Sept".
// Dates are calendar dates, so the arithmetic is done in whole days and no time
// zone can move a date into the neighbouring month.
import type { Statement } from "../api/types";
import { asText } from "./words";

const DAY_MS = 86_400_000;

const MONTH_NAMES = [
  "January",
  "February",
  "March",
  "April",
  "May",
  "June",
  "July",
  "August",
  "September",
  "October",
  "November",
  "December",
];

// "March" for 3; the number itself when it is no month.
export function monthName(month: number): string {
  return MONTH_NAMES[month - 1] ?? String(month);
}

// "Mar" for 3: always three letters.
export function shortMonth(month: number): string {
  return monthName(month).slice(0, 3);
}

// "March 2024".
export function monthYear(year: number, month: number): string {
  return `${monthName(month)} ${year}`;
}

const twoDigitYear = (year: number) => String(year % 100).padStart(2, "0");

// "Mar '24", the month of a chart axis or a table column.
export function shortMonthYear(year: number, month: number): string {
  return `${shortMonth(month)} '${twoDigitYear(year)}`;
}

function dayNumber(iso: string): number | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(iso);
  if (!m) return null;
  const t = Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  return Number.isNaN(t) ? null : t / DAY_MS;
}

// "14 March 2024" for an ISO date; the text as it came when it is no date.
export function longDate(value: string): string {
  const day = dayNumber(value);
  if (day === null) return value;
  const d = new Date(day * DAY_MS);
  return `${d.getUTCDate()} ${monthName(d.getUTCMonth() + 1)} ${d.getUTCFullYear()}`;
}

function monthLabel(day: number): string {
  const d = new Date(day * DAY_MS);
  return `${shortMonth(d.getUTCMonth() + 1)} ${twoDigitYear(d.getUTCFullYear())}`;
}

// The short period label of a statement ("Mar 24"): the month of the middle of
// its period.
export function periodLabel(start: string | null | undefined, end: string | null | undefined): string {
  const a = start ? dayNumber(start) : null;
  if (a === null) return "";
  const b = end ? dayNumber(end) : null;
  if (b === null) return monthLabel(a);
  return monthLabel(Math.floor((a + b) / 2));
}

const pad2 = (n: number) => String(n).padStart(2, "0");

// "14:05:09", the local time of day as the interface writes it.
export function clockTime(d: Date): string {
  return `${pad2(d.getHours())}:${pad2(d.getMinutes())}:${pad2(d.getSeconds())}`;
}

// Periods of the analysis views: the years and months a case holds, the
// window of a choice and its label. Dates are compared as ISO text, like the
// rest of this module.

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

// The year and month digits at the start of an ISO date.
function isoMonth(text: string): { year: string; month: string } | null {
  const [, year, month] = ISO_MONTH.exec(text) ?? [];
  return year && month ? { year, month } : null;
}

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
    return { start: `${year}-${pad2(month)}-01`, end: `${year}-${pad2(month)}-${pad2(lastDay(year, month))}` };
  }
  return null;
}

// True when the date text lies in the window, both ends included.
export function inWindow(date: unknown, start: string | null | undefined, end: string | null | undefined): boolean {
  const d = asText(date);
  if (start && d < start) return false;
  if (end && d > end) return false;
  return true;
}

// The label of a period: one month of one year gives "March 2024" (only when
// both ends were chosen), one year "2024", else "2023–2024".
export function flowPeriodLabel(start: string, end: string, windowGiven: boolean): string {
  const a = isoMonth(start);
  const b = isoMonth(end);
  if (!a || !b) return "";
  if (windowGiven && a.year === b.year && a.month === b.month) return monthYear(Number(a.year), Number(a.month));
  if (a.year === b.year) return a.year;
  return `${a.year}–${b.year}`;
}
