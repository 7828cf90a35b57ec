// The Report page's tables, worked from the service's period report. Every
// figure is the service's; the page only orders, sums for totals and shares,
// and formats. Sums are taken in whole cents.
import type { AvailableReports, MonthSummary, PeriodReport } from "../../api";
import { toCents } from "../../lib/money";
import { flowPeriodLabel, monthYear, shortMonth, shortMonthYear } from "../../lib/period";

export type { MonthSummary, PeriodReport };
export type Available = AvailableReports;

export type Period =
  | { mode: "full"; label: string }
  | { mode: "year"; year: number; label: string }
  | { mode: "month"; year: number; month: number; label: string };

export const FULL_PERIOD: Period = { mode: "full", label: "Full period" };

export const UNCATEGORISED = "Uncategorised";
const SEP = " / ";
// Category totals within this much of total expenses count as matching.
const MATCH_TOLERANCE_CENTS = 50;
const TOP_CATEGORIES = 50;

export const cents = (v: unknown): number => toCents(v) ?? 0;

export function monthPeriod(year: number, month: number): Period {
  return { mode: "month", year, month, label: monthYear(year, month) };
}

export function sumCents(values: Iterable<unknown>): number {
  let total = 0;
  for (const v of values) total += cents(v);
  return total;
}

export function categoryTotalsMatch(report: PeriodReport): boolean {
  const sum = sumCents(Object.values(report.category_totals ?? {}));
  return Math.abs(sum - Math.abs(cents(report.total_debit))) < MATCH_TOLERANCE_CENTS;
}

export function subcategoriesOf(subTotals: Record<string, string>, category: string): [string, number][] {
  const prefix = category + SEP;
  return Object.entries(subTotals ?? {})
    .filter(([k]) => k.startsWith(prefix))
    .map(([k, v]): [string, number] => [k.slice(prefix.length), Math.abs(cents(v))]);
}

export function afterSeparator(key: string): string {
  const i = key.indexOf(SEP);
  return i < 0 ? key : key.slice(i + SEP.length);
}

export interface CategoryRow {
  category: string;
  amount: number;
  share: number;
  subcategories: [string, number][];
}

// Spending by category: the first fifty named categories in the order the
// service sent them, then Uncategorised; shares are of the sum of all totals.
export function spendingRows(report: PeriodReport): {
  rows: CategoryRow[];
  uncategorised: CategoryRow | null;
  total: number;
} {
  const entries = Object.entries(report.category_totals ?? {});
  const total = sumCents(entries.map(([, v]) => v));
  const row = ([category, v]: [string, string]): CategoryRow => {
    const amount = Math.abs(cents(v));
    return {
      category,
      amount,
      share: total === 0 ? 0 : amount / Math.abs(total),
      subcategories: subcategoriesOf(report.subcategory_totals, category)
        .filter(([, a]) => a > 0)
        .sort((a, b) => b[1] - a[1]),
    };
  };
  const named = entries
    .filter(([c]) => c !== UNCATEGORISED)
    .slice(0, TOP_CATEGORIES)
    .map(row);
  const un = entries.find(([c]) => c === UNCATEGORISED);
  return { rows: named, uncategorised: un ? row(un) : null, total: Math.abs(total) };
}

export interface MatrixRow {
  category: string;
  months: number[];
  total: number;
  subcategories: { name: string; months: number[]; total: number }[];
}

// Monthly spending by category: every category seen in any month, largest
// total first and Uncategorised last; subcategories alphabetical.
export function monthlyMatrix(months: MonthSummary[]): { rows: MatrixRow[]; totals: number[]; grand: number } {
  const categories = new Set<string>();
  for (const m of months) for (const c of Object.keys(m.category_totals ?? {})) categories.add(c);
  const subs = months.map((m) => subcategoriesByCategory(m.subcategory_totals, categories));
  const rows = [...categories].map((category): MatrixRow => {
    const values = months.map((m) => Math.abs(cents(m.category_totals?.[category])));
    const subNames = new Set<string>();
    for (const month of subs) for (const name of month.get(category)?.keys() ?? []) subNames.add(name);
    return {
      category,
      months: values,
      total: values.reduce((a, b) => a + b, 0),
      subcategories: [...subNames]
        .sort((a, b) => a.localeCompare(b))
        .map((name) => {
          const vs = subs.map((month) => month.get(category)?.get(name) ?? 0);
          return { name, months: vs, total: vs.reduce((a, b) => a + b, 0) };
        }),
    };
  });
  rows.sort((a, b) => {
    if ((a.category === UNCATEGORISED) !== (b.category === UNCATEGORISED)) return a.category === UNCATEGORISED ? 1 : -1;
    return b.total - a.total;
  });
  const totals = months.map((_, i) => rows.reduce((a, r) => a + (r.months[i] ?? 0), 0));
  return { rows, totals, grand: totals.reduce((a, b) => a + b, 0) };
}

// One month's subcategory magnitudes under each category, in one pass over its keys: a key
// "A / B / x" is subcategory "B / x" of a category "A" and subcategory "x" of a category "A / B".
function subcategoriesByCategory(
  subTotals: Record<string, string> | undefined,
  categories: Set<string>,
): Map<string, Map<string, number>> {
  const out = new Map<string, Map<string, number>>();
  for (const [key, value] of Object.entries(subTotals ?? {})) {
    for (let at = key.indexOf(SEP); at >= 0; at = key.indexOf(SEP, at + 1)) {
      const category = key.slice(0, at);
      if (!categories.has(category)) continue;
      let names = out.get(category);
      if (!names) out.set(category, (names = new Map<string, number>()));
      names.set(key.slice(at + SEP.length), Math.abs(cents(value)));
    }
  }
  return out;
}

// Column heads: the month in three letters, with the year only when the
// matrix spans twelve months or fewer.
export function monthHeads(months: MonthSummary[]): string[] {
  const withYear = months.length <= 12;
  return months.map((m) => (withYear ? shortMonthYear(m.year, m.month) : shortMonth(m.month)));
}

// The period a report covers, in the interface's words: the chosen month or
// year, or the years of the whole data.
export function periodTitle(period: Period, report: Pick<PeriodReport, "period_start" | "period_end">): string {
  if (period.mode !== "full") return period.label;
  return flowPeriodLabel(report.period_start ?? "", report.period_end ?? "", false);
}

export interface CustomReport {
  name: string;
  subcats: string[];
}

export const CUSTOM_REPORTS_KEY = "kestrova_custom_reports";

export function loadCustomReports(): CustomReport[] {
  try {
    const parsed: unknown = JSON.parse(window.localStorage.getItem(CUSTOM_REPORTS_KEY) ?? "[]");
    if (!Array.isArray(parsed)) return [];
    return (parsed as unknown[]).filter(isCustomReport);
  } catch {
    return [];
  }
}

function isCustomReport(r: unknown): r is CustomReport {
  if (typeof r !== "object" || r === null) return false;
  const { name, subcats } = r as Record<string, unknown>;
  return typeof name === "string" && Array.isArray(subcats) && subcats.every((s) => typeof s === "string");
}

export function saveCustomReports(reports: CustomReport[]): void {
  try {
    window.localStorage.setItem(CUSTOM_REPORTS_KEY, JSON.stringify(reports));
  } catch {
    // storage refused: the reports last until the page closes
  }
}

// Two columns balanced by weight (subcategories + 5), ties to the left.
export function twoColumns(reports: CustomReport[]): [CustomReport[], CustomReport[]] {
  const left: CustomReport[] = [];
  const right: CustomReport[] = [];
  let leftWeight = 0;
  let rightWeight = 0;
  for (const r of reports) {
    const weight = r.subcats.length + 5;
    if (rightWeight < leftWeight) {
      right.push(r);
      rightWeight += weight;
    } else {
      left.push(r);
      leftWeight += weight;
    }
  }
  return [left, right];
}

export function customTotal(report: CustomReport, subTotals: Record<string, string>): number {
  return report.subcats.reduce((a, k) => a + Math.abs(cents(subTotals?.[k])), 0);
}

export interface MissingGroup {
  name: string;
  months: { year: number; month: number }[];
}

export interface MissingMonth {
  bank_name?: string | null;
  account_number?: string | null;
  year: number;
  month: number;
}

export function missingGroups(missing: MissingMonth[]): MissingGroup[] {
  const groups: MissingGroup[] = [];
  for (const m of missing) {
    const name = `${m.bank_name ?? ""} (${m.account_number ?? ""})`;
    let g = groups.find((x) => x.name === name);
    if (!g) groups.push((g = { name, months: [] }));
    g.months.push({ year: m.year, month: m.month });
  }
  return groups;
}

const fraction = (n: number) => Math.round(n * 1e6) / 1e6;
const money = (c: number) => c / 100;

// The rows of the three table exports: amounts as numbers of the sheet,
// shares as fractions.
export function spendingExport(report: PeriodReport): unknown[][] {
  const { rows, uncategorised, total } = spendingRows(report);
  const all = [...rows, ...(uncategorised ? [uncategorised] : [])].sort((a, b) => b.amount - a.amount);
  const out: unknown[][] = [];
  for (const r of all) {
    out.push([r.category, "", money(r.amount), fraction(total ? r.amount / total : 0)]);
    for (const [sub, amount] of r.subcategories)
      out.push([r.category, sub, money(amount), fraction(total ? amount / total : 0)]);
  }
  return out;
}

export function monthlyExport(months: MonthSummary[]): { headers: string[]; rows: unknown[][] } {
  const { rows } = monthlyMatrix(months);
  const out: unknown[][] = [];
  const byTotal = [...rows].sort((a, b) => b.total - a.total);
  for (const r of byTotal) {
    out.push([r.category, "", ...r.months.map(money), money(r.total)]);
    for (const s of [...r.subcategories].filter((x) => x.total > 0).sort((a, b) => b.total - a.total))
      out.push([r.category, s.name, ...s.months.map(money), money(s.total)]);
  }
  return { headers: ["Category", "Subcategory", ...months.map((m) => monthYear(m.year, m.month)), "Total"], rows: out };
}

export function customExport(reports: CustomReport[], subTotals: Record<string, string>): unknown[][] {
  return reports.map((r) => [r.name, r.subcats.join(", "), money(customTotal(r, subTotals))]);
}

export function fileLabel(label: string): string {
  return label.replace(/\s+/g, "_");
}
