// What the Import Overview derives from the queue and a statement: the tabs in
// period order, the source-format label, the authenticity band and the figures
// of the continuity chart.
import type { AuthenticityReport, Statement, VerificationResult } from "../../api/types";
import { formatMoney, toCents } from "../../lib/money";
import { periodLabel } from "../../lib/period";
import { isVerified } from "../../lib/verification";
export { longDate } from "../../lib/period";
export { plural } from "../../lib/words";
import type { ImportQueueItem } from "../../store/caseStore";
import type { BadgeVariant } from "../../ui";

export interface OverviewEntry {
  item: ImportQueueItem;
  statement: Statement;
  verification: VerificationResult | null;
  // The tab's text: the period and the bank, or the file where two tabs of
  // the same bank share a period.
  label: string;
  // The statement's file, for the tab's tooltip.
  file: string;
}

const fileOf = (q: ImportQueueItem) => q.statement!.file_name || q.name;
const joined = (...parts: string[]) => parts.filter(Boolean).join(" · ");

// Done entries that hold a statement, by period start compared as text (a
// missing start is empty text and comes first); the sort is stable.
export function overviewEntries(queue: ImportQueueItem[]): OverviewEntry[] {
  const tabs = queue
    .filter((q) => q.status === "done" && q.statement)
    .map((q) => ({
      q,
      period: q.period || periodLabel(q.statement!.period_start, q.statement!.period_end),
      bank: (q.statement!.bank_name ?? "").trim(),
    }))
    .sort((a, b) => {
      const x = a.q.statement!.period_start ?? "";
      const y = b.q.statement!.period_start ?? "";
      return x < y ? -1 : x > y ? 1 : 0;
    });
  const count = new Map<string, number>();
  for (const t of tabs) count.set(joined(t.period, t.bank), (count.get(joined(t.period, t.bank)) ?? 0) + 1);
  return tabs.map(({ q, period, bank }) => {
    const file = fileOf(q);
    const shared = (count.get(joined(period, bank)) ?? 0) > 1;
    return {
      item: q,
      statement: q.statement!,
      verification: q.verification ?? null,
      label: (shared ? joined(period, file) : joined(period, bank)) || file,
      file,
    };
  });
}

export function sourceFormatLabel(format: string | null | undefined): string {
  const f = format ?? "";
  if (f.startsWith("pdf_scanned")) return "Scanned PDF (OCR)";
  if (f.startsWith("pdf")) return "Digital PDF";
  if (f === "csv") return "CSV";
  if (f === "xlsx" || f === "xls") return "Excel";
  if (f === "ofx" || f === "qfx") return "OFX/QFX";
  return f;
}

export type Band = "verified" | "clean" | "review" | "high_risk" | "not_applicable";

export const BANDS: Record<Band, { label: string; tone: BadgeVariant | "emerald" }> = {
  verified: { label: "Cryptographically verified", tone: "emerald" },
  clean: { label: "No tampering indicators", tone: "success" },
  review: { label: "Review recommended", tone: "warning" },
  high_risk: { label: "High tamper risk", tone: "danger" },
  not_applicable: { label: "Not analysed", tone: "default" },
};

export function bandOf(report: AuthenticityReport | null | undefined): Band {
  if (!report || !report.applicable) return "not_applicable";
  const b = report.risk_band;
  return b === "verified" || b === "clean" || b === "review" || b === "high_risk" ? b : "not_applicable";
}

export function isFlagged(statement: Statement): boolean {
  const r = statement.authenticity;
  return !!r && r.applicable && (r.risk_band === "high_risk" || r.risk_band === "review");
}

export type IntegrityChip = "Critical Discrepancies" | "Warnings Found" | "Verified 100%";

// "Verified 100%" only for a verified reconciliation (a variance of 0.00);
// anything else that is not critical is a warning.
export function integrityChip(v: VerificationResult): IntegrityChip {
  if (v.discrepancies.some((d) => d.severity === "critical")) return "Critical Discrepancies";
  if (!isVerified(v)) return "Warnings Found";
  return "Verified 100%";
}

// The chart's two series over row index 1 upwards; an unreadable figure is 0.
export function continuityPoints(statement: Statement): Array<{ row: number; printed: number; calculated: number }> {
  const num = (v: unknown) => (toCents(v) ?? 0) / 100;
  return statement.transactions.map((t, i) => ({
    row: i + 1,
    printed: num(t.balance),
    calculated: num(t.balance_calculated),
  }));
}

export function hasBalanceContext(statement: Statement): boolean {
  return (toCents(statement.opening_balance) ?? 0) !== 0 || (toCents(statement.closing_balance) ?? 0) !== 0;
}

// Axis ticks of the continuity chart at a round step (1, 2 or 5 times a power
// of ten) that cover lo..hi in about `count` steps; the axis runs from the
// first tick to the last.
export function roundTicks(lo: number, hi: number, count: number): number[] {
  if (!(hi > lo)) return [lo - 1, lo, lo + 1];
  const raw = (hi - lo) / count;
  const power = 10 ** Math.floor(Math.log10(raw));
  const step = [1, 2, 5, 10].map((m) => m * power).find((s) => s >= raw) ?? 10 * power;
  const first = Math.floor(lo / step) * step;
  const ticks: number[] = [];
  let last = first;
  for (let t = first; t < hi + step / 2; t += step) {
    last = Number(t.toFixed(10));
    ticks.push(last);
  }
  if (last < hi) ticks.push(Number((last + step).toFixed(10)));
  return ticks;
}

// A finding always says what it found: its own words, else its figures.
export function findingText(
  d: VerificationResult["discrepancies"][number],
  currency: { symbol?: string | null; position?: string | null },
): string {
  if (d.description?.trim()) return d.description;
  return `Balance differs by ${formatMoney(d.difference, currency)} (expected ${formatMoney(d.expected_balance, currency)}, printed ${formatMoney(d.printed_balance, currency)})`;
}

// Where a finding stands: its row, and its date when it has one.
export function findingPlace(d: VerificationResult["discrepancies"][number]): string {
  return [`Row ${d.position}`, d.date].filter(Boolean).join(" · ");
}
