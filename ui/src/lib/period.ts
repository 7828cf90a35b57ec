// Dates and months as the interface writes them: in its own language
// (English), from ISO dates and month numbers, never from a label a service or
// statement wrote in another language. The names are the interface's own list,
// so no browser locale can swap a month's name or shorten "Sep" to "Sept".
// Dates are calendar dates, so the arithmetic is done in whole days and no time
// zone can move a date into the neighbouring month.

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
