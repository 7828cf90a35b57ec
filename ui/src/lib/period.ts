// The short period label of a statement ("Mar 24"): the month of the middle of
// its period. Dates are calendar dates, so the arithmetic is done in whole days
// and no time zone can move a date into the neighbouring month.

const DAY_MS = 86_400_000;
const MONTH = new Intl.DateTimeFormat("en-GB", { month: "short", timeZone: "UTC" });

function dayNumber(iso: string): number | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(iso);
  if (!m) return null;
  const t = Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  return Number.isNaN(t) ? null : t / DAY_MS;
}

function monthLabel(day: number): string {
  const d = new Date(day * DAY_MS);
  return `${MONTH.format(d)} ${String(d.getUTCFullYear() % 100).padStart(2, "0")}`;
}

export function periodLabel(start: string | null | undefined, end: string | null | undefined): string {
  const a = start ? dayNumber(start) : null;
  if (a === null) return "";
  const b = end ? dayNumber(end) : null;
  if (b === null) return monthLabel(a);
  return monthLabel(Math.floor((a + b) / 2));
}
