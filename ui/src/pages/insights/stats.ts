// Statistical evidence over the period's lines, computed in the interface the
// same way the printed forensic report computes it: the "same merchant" key,
// the first-digit test, recurring payments, top counterparties and the
// balance timeline.
import type { Statement, Transaction } from "../../api/types";
import { inWindow } from "../../lib/period";
import { toCents, toNumber } from "../../lib/money";
import { accountIdentity, replaceCompactIbans } from "../../lib/accountNumber";

const STOP_TOKENS = new Set(
  (
    "ALGEMEEN APPLE BEA BETAALPAS BETALING BIC BV CARD DATUM DOORLOPEND EUR FACTUUR GEA GOOGLE IBAN IDEAL " +
    "INCASSANT INCASSO KENMERK KLANTNUMMER MACHTIGING NAAM NL NR NV OMSCHRIJVING OVERBOEKING PAS PAY PAYMENT " +
    "PERIODE PIN POS SEPA TIKKIE TRANSFER ZZZ"
  ).split(" "),
);

const NAAM = /\bNAAM\s*:\s*(.*)/u;
const NAME = /\bNAME\s*:\s*(.*)/u;
const NEXT_LABEL = /\s+[A-ZÀ-Ž]{3,}\s*:/u;
const CARD = /\bBETAALPAS\b(?:\s*\([^)]*\))?\s+(.*)/u;
const CARD_TAIL = /,\s*PAS\d/u;
const PARENTHESISED = /\([^)]*\)/gu;
const BIC_LIKE = /\b[A-Z]{4}(?:NL|DE|BE|FR|GB|IT|ES|LU|US|AT|CH|IE|PT)[A-Z0-9]{2}(?:[A-Z0-9]{3})?\b/gu;
const LETTER_RUN = /\p{L}+/gu;
const KEY_WORDS = 3;

function firstTokens(fragment: string): string {
  const out: string[] = [];
  for (const m of fragment.matchAll(LETTER_RUN)) {
    const token = m[0];
    if (Array.from(token).length < 2 || STOP_TOKENS.has(token)) continue;
    out.push(token);
    if (out.length === KEY_WORDS) break;
  }
  return out.join(" ");
}

function labelKey(upper: string, label: RegExp): string | null {
  const m = label.exec(upper);
  if (!m) return null;
  let captured = m[1] ?? "";
  const next = NEXT_LABEL.exec(captured);
  if (next) captured = captured.slice(0, next.index);
  return firstTokens(captured) || null;
}

// Upper-case key of at most three words, possibly empty.
export function merchantKey(description: string | null | undefined): string {
  const upper = (description ?? "").toUpperCase();
  const labelled = labelKey(upper, NAAM) ?? labelKey(upper, NAME);
  if (labelled) return labelled;
  const card = CARD.exec(upper);
  if (card) {
    let captured = card[1] ?? "";
    const tail = CARD_TAIL.exec(captured);
    if (tail) captured = captured.slice(0, tail.index);
    const key = firstTokens(captured);
    if (key) return key;
  }
  const rest = replaceCompactIbans(upper.replace(PARENTHESISED, " "), " ").replace(BIC_LIKE, " ");
  return firstTokens(rest);
}

// "BAKERY CORNER" shown as "Bakery Corner". Word starts are found in any
// script, as the printed report finds them: an ASCII-only boundary would leave
// "ταβέρνα" in lower case and write "CAFÉS" as "caféS".
export function merchantName(key: string): string {
  return key.toLowerCase().replace(/(?<![\p{L}\p{N}])\p{L}/gu, (c) => c.toUpperCase());
}

function keyOf(t: Transaction): string {
  return merchantKey(t.description_clean || t.description);
}

export function periodTransactions(statements: Statement[], start: string | null, end: string | null): Transaction[] {
  return statements.flatMap((s) => (s.transactions ?? []).filter((t) => inWindow(t.date, start, end)));
}

// First-digit test.

export type BenfordVerdict = "insufficient" | "close" | "acceptable" | "marginal" | "nonconform";

export interface BenfordRow {
  digit: number;
  actual: number;
  expected: number;
  count: number;
}

export interface BenfordResult {
  n: number;
  rows: BenfordRow[];
  mad: number;
  verdict: BenfordVerdict;
  roundRate: number;
  roundBase: number;
}

const BENFORD_MINIMUM = 100;
// Nigrini's first-digit conformity bands.
const CLOSE = 0.006;
const ACCEPTABLE = 0.012;
const MARGINAL = 0.015;
const ROUND_FROM = 50;
const ROUND_EPSILON = 1e-9;

// The first significant digit read from the text itself, so that no binary
// scaling can misplace an amount near a power of ten.
export function firstDigit(amount: unknown): number | null {
  const text = typeof amount === "number" ? String(amount) : typeof amount === "string" ? amount.trim() : "";
  if (!Number.isFinite(toNumber(text)) || toNumber(text) === 0) return null;
  if (/e/i.test(text)) return Number(Math.abs(Number(text)).toExponential()[0]);
  const m = /[1-9]/.exec(text);
  return m ? Number(m[0]) : null;
}

const round1 = (v: number) => Math.round(v * 10) / 10;

export function benford(transactions: Transaction[]): BenfordResult {
  const counts = new Array<number>(10).fill(0);
  let n = 0;
  let roundBase = 0;
  let roundHits = 0;
  for (const t of transactions) {
    const value = Math.abs(toNumber(t.amount));
    if (!Number.isFinite(value) || value === 0) continue;
    const d = firstDigit(t.amount);
    if (d !== null) {
      counts[d] = (counts[d] ?? 0) + 1;
      n += 1;
    }
    if (value >= ROUND_FROM) {
      roundBase += 1;
      const q = value / ROUND_FROM;
      if (Math.abs(q - Math.round(q)) < ROUND_EPSILON) roundHits += 1;
    }
  }
  let deviation = 0;
  const rows: BenfordRow[] = [];
  for (let d = 1; d <= 9; d++) {
    const expected = Math.log10(1 + 1 / d);
    const count = counts[d] ?? 0;
    const actual = n > 0 ? count / n : 0;
    deviation += Math.abs(actual - expected);
    rows.push({ digit: d, actual: round1(actual * 100), expected: round1(expected * 100), count });
  }
  const mad = deviation / 9;
  const verdict: BenfordVerdict =
    n < BENFORD_MINIMUM
      ? "insufficient"
      : mad <= CLOSE
        ? "close"
        : mad <= ACCEPTABLE
          ? "acceptable"
          : mad <= MARGINAL
            ? "marginal"
            : "nonconform";
  return { n, rows, mad, verdict, roundRate: roundBase > 0 ? roundHits / roundBase : 0, roundBase };
}

// Recurring payments.

export interface RecurringItem {
  merchant: string;
  count: number;
  cadence: string;
  avgAmount: number;
  lastDate: string;
}

const CADENCES: [string, number, number][] = [
  ["Weekly", 5, 9],
  ["Fortnightly", 12, 17],
  ["Monthly", 26, 35],
  ["Bi-monthly", 55, 70],
  ["Quarterly", 80, 100],
  ["Yearly", 350, 380],
];
const MIN_STREAM = 3;
const SHORTEST_GAP = 5;
const GAP_TOLERANCE_DAYS = 5;
const GAP_TOLERANCE_SHARE = 0.25;
const AMOUNT_TOLERANCE_FLOOR = 2;
const AMOUNT_TOLERANCE_SHARE = 0.15;
const DAY_MS = 86_400_000;

function utcDay(iso: string): number {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(iso);
  return m ? Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3])) : Number.NaN;
}

// Whole days between two dates, counted in UTC so no clock change can skew them.
export function gapDays(a: string, b: string): number {
  return Math.round((utcDay(b) - utcDay(a)) / DAY_MS);
}

// The gaps in days between each line and the one before it.
function gapsBetween(lines: Transaction[]): number[] {
  const gaps: number[] = [];
  let previous: Transaction | undefined;
  for (const t of lines) {
    if (previous) gaps.push(gapDays(previous.date, t.date));
    previous = t;
  }
  return gaps;
}

const most = (hits: number, total: number) => 10 * hits >= 6 * total;

// The stream of a line and the name it is shown under, as the service's reports read it: the
// counterparty's account when the line names one, else the counterparty's name, else the
// description's merchant key; so one payee's payments stay one stream whatever the description.
function streamOf(t: Transaction): { stream: string; shown: string } | null {
  const description = keyOf(t);
  const name = (t.counterparty_name ?? "").trim();
  const shown = name || merchantName(description);
  const account = accountIdentity(t.counterparty_iban ?? "");
  if (account) return { stream: `iban:${account}`, shown };
  if (name) return { stream: `name:${name.toUpperCase()}`, shown };
  if (!description) return null;
  return { stream: `key:${description}`, shown };
}

export function recurring(transactions: Transaction[]): RecurringItem[] {
  const streams = new Map<string, { negative: boolean; shown: string; lines: Transaction[] }>();
  for (const t of transactions) {
    const amount = toNumber(t.amount);
    if (!Number.isFinite(amount) || amount === 0) continue;
    const stream = streamOf(t);
    if (!stream) continue;
    const name = (amount < 0 ? "-" : "+") + stream.stream;
    if (!streams.has(name)) streams.set(name, { negative: amount < 0, shown: stream.shown, lines: [] });
    streams.get(name)!.lines.push(t);
  }
  const found: RecurringItem[] = [];
  for (const s of streams.values()) {
    if (s.lines.length < MIN_STREAM) continue;
    const lines = [...s.lines].sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
    const last = lines[lines.length - 1];
    const gaps = gapsBetween(lines);
    const sorted = [...gaps].sort((a, b) => a - b);
    const median = sorted[Math.floor(sorted.length / 2)];
    if (!last || median === undefined || !(median >= SHORTEST_GAP)) continue;
    const cadence = CADENCES.find(([, lo, hi]) => median >= lo && median <= hi);
    if (!cadence) continue;
    const gapTolerance = Math.max(GAP_TOLERANCE_DAYS, GAP_TOLERANCE_SHARE * median);
    if (!most(gaps.filter((g) => Math.abs(g - median) <= gapTolerance).length, gaps.length)) continue;
    const magnitudes = lines.map((t) => Math.abs(toNumber(t.amount))).sort((a, b) => a - b);
    const reference = magnitudes[Math.floor(magnitudes.length / 2)] ?? 0;
    // Within a hair of the limit counts as within, as it does in exact decimals
    // (12.99 − 10.99 is 2.0000000000000018 in binary).
    const amountTolerance = Math.max(AMOUNT_TOLERANCE_FLOOR, AMOUNT_TOLERANCE_SHARE * reference) + 1e-9;
    if (!most(magnitudes.filter((m) => Math.abs(m - reference) <= amountTolerance).length, magnitudes.length)) {
      continue;
    }
    found.push({
      merchant: s.shown,
      count: lines.length,
      cadence: cadence[0],
      avgAmount: s.negative ? -reference : reference,
      lastDate: last.date,
    });
  }
  // Stable: equal amounts keep the order of their streams.
  return found.sort((a, b) => Math.abs(b.avgAmount) - Math.abs(a.avgAmount));
}

// Top counterparties.

export interface Counterparty {
  merchant: string;
  count: number;
  totalOut: number;
  totalIn: number;
  firstDate: string;
  lastDate: string;
}

const TOP = 10;

// Totals are summed in whole cents and written in currency units at the end.
export function topCounterparties(transactions: Transaction[]): Counterparty[] {
  const groups = new Map<string, Counterparty>();
  for (const t of transactions) {
    const amount = toCents(t.amount);
    if (amount === null || amount === 0) continue;
    const key = keyOf(t);
    if (!key) continue;
    let g = groups.get(key);
    if (!g) {
      g = { merchant: merchantName(key), count: 0, totalOut: 0, totalIn: 0, firstDate: t.date, lastDate: t.date };
      groups.set(key, g);
    }
    g.count += 1;
    if (amount < 0) g.totalOut -= amount;
    else g.totalIn += amount;
    if (t.date < g.firstDate) g.firstDate = t.date;
    if (t.date > g.lastDate) g.lastDate = t.date;
  }
  return [...groups.values()]
    .sort((a, b) => b.totalOut + b.totalIn - (a.totalOut + a.totalIn))
    .slice(0, TOP)
    .map((g) => ({ ...g, totalOut: g.totalOut / 100, totalIn: g.totalIn / 100 }));
}

// Balance timeline.

export interface BalanceTimeline {
  data: Record<string, string | number>[];
  accounts: string[];
  low: { account: string; date: string; value: number } | null;
  zeroDays: number;
}

const MAX_ACCOUNTS = 4;

export function balanceLabel(s: Statement): string {
  const source =
    (s.account_number_masked || null) ?? (s.account_number || null) ?? (s.account_holder || null) ?? String(s.id);
  return "····" + Array.from(source).slice(-4).join("");
}

export function balanceTimeline(statements: Statement[], start: string | null, end: string | null): BalanceTimeline {
  const series = new Map<string, { days: Map<string, number>; lines: { date: string; value: number }[] }>();
  for (const s of statements) {
    const label = balanceLabel(s);
    if (!series.has(label)) series.set(label, { days: new Map(), lines: [] });
    const entry = series.get(label)!;
    for (const t of s.transactions ?? []) {
      if (!inWindow(t.date, start, end)) continue;
      const value = toNumber(t.balance);
      if (!Number.isFinite(value)) continue;
      entry.days.set(t.date, value); // the day's last line wins
      entry.lines.push({ date: t.date, value });
    }
  }
  const accounts = [...series.entries()]
    .filter(([, e]) => e.days.size >= 2)
    .slice(0, MAX_ACCOUNTS)
    .map(([label]) => label);
  let low: BalanceTimeline["low"] = null;
  const zero = new Set<string>();
  const dates = new Set<string>();
  for (const label of accounts) {
    const e = series.get(label)!;
    for (const l of e.lines) if (low === null || l.value < low.value) low = { account: label, ...l };
    for (const [date, value] of e.days) {
      dates.add(date);
      if (value <= 0) zero.add(date);
    }
  }
  const data = [...dates].sort().map((date) => {
    const row: Record<string, string | number> = { date };
    for (const label of accounts) {
      const v = series.get(label)!.days.get(date);
      if (v !== undefined) row[label] = v;
    }
    return row;
  });
  return { data, accounts, low, zeroDays: zero.size };
}

// Everything the insights panel shows of a period, worked out in one pass of the page (or of
// a worker).
export interface Insights {
  count: number;
  digits: BenfordResult;
  streams: RecurringItem[];
  parties: Counterparty[];
  timeline: BalanceTimeline;
}

export function periodInsights(statements: Statement[], start: string | null, end: string | null): Insights {
  const lines = periodTransactions(statements, start, end);
  return {
    count: lines.length,
    digits: benford(lines),
    streams: recurring(lines),
    parties: topCounterparties(lines),
    timeline: balanceTimeline(statements, start, end),
  };
}

// The fields of the statements the insights read, and nothing else: what a worker is sent.
export function insightFields(statements: Statement[]): Statement[] {
  return statements.map(
    (s) =>
      ({
        id: s.id,
        account_number_masked: s.account_number_masked,
        account_number: s.account_number,
        account_holder: s.account_holder,
        transactions: (s.transactions ?? []).map((t) => ({
          date: t.date,
          amount: t.amount,
          balance: t.balance,
          description: t.description,
          description_clean: t.description_clean,
        })),
      }) as Statement,
  );
}
