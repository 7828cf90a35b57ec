// The money-flow graph of the open case, built in the interface from the
// statements it holds: the holder in the middle, the accounts (when there are
// several), categories, subcategories, merchants and counterparties below, and
// the undisclosed accounts beside them. Money is summed in whole cents and
// written with two places.
import type { MissingStatementResult, Statement, Transaction } from "../../api/types";
import { accountIdentity, statementAccountKey } from "../../lib/accountNumber";
import { flowPeriodLabel, inWindow } from "../../lib/period";
import { centsToText, toCents } from "../../lib/money";
import { isFlagged } from "../../lib/flags";
import { missingForStatements } from "../missing/forStatements";

export interface FlowNode {
  id: string;
  label: string;
  node_type: string;
  total_flow: string;
  net_flow: string;
  transaction_count: number;
  forensic_flags: string[];
  is_uploaded: boolean;
  children: string[];
  metadata: Record<string, unknown>;
  transaction_row_numbers: number[];
  // The lines behind the node, beside their row numbers: row numbers repeat
  // across statements, ids do not.
  transaction_ids: string[];
}

export interface FlowEdge {
  id: string;
  source_id: string;
  target_id: string;
  edge_type: "debit" | "credit" | "unknown";
  total_amount: string;
  transaction_count: number;
  is_flagged: boolean;
  date_start: string | null;
  date_end: string | null;
  is_bidirectional: boolean;
}

export interface MoneyFlowGraph {
  period_label: string;
  period_start: string;
  period_end: string;
  account_holder: string;
  currency: string;
  currency_position: string;
  nodes: FlowNode[];
  edges: FlowEdge[];
  total_debit: string;
  total_credit: string;
  total_flagged: string;
  total_untraced: string;
  missing_total_flow: string;
  transaction_count: number;
}

export const NO_STATEMENTS = "No statements";
export const NO_TRANSACTIONS = "No transactions found in the selected period";

export const SHADOW_ACCOUNT_MATCH = "SHADOW_ACCOUNT_MATCH";
export const CHILD_SUSPICIOUS = "CHILD_SUSPICIOUS";
export const MISSING_STATEMENT = "MISSING_STATEMENT";

const TRANSFER_CATEGORIES = new Set([
  "transfer",
  "transfers",
  "overboeking",
  "sepa overboeking",
  "sepa transfer",
  "bank transfer",
  "overschrijving",
  "tikkie",
  "betaling",
]);

const DOTS = "····";

export function slug(text: string): string {
  return text.replace(/[\s/]/g, "_").replace(/[^A-Za-z0-9_-]/g, "");
}

// Exact sums that turn into "NaN" once a line does not read as a number.
class Sum {
  private cents = 0;
  private bad = false;
  add(c: number | null): void {
    if (c === null) this.bad = true;
    else this.cents += c;
  }
  get value(): number {
    return this.bad ? Number.NaN : this.cents;
  }
  text(): string {
    return this.bad ? "NaN" : centsToText(this.cents);
  }
}

interface Line {
  t: Transaction;
  cents: number | null;
}

interface Totals {
  debit: Sum;
  credit: Sum;
  count: number;
  flow: string;
  net: string;
  debitAtLeastCredit: boolean;
  bidirectional: boolean;
  flagged: boolean;
  rows: number[];
  ids: string[];
  flags: string[];
}

function totalsOf(lines: Line[]): Totals {
  const debit = new Sum();
  const credit = new Sum();
  let debits = 0;
  let credits = 0;
  let flagged = false;
  const flags: string[] = [];
  for (const { t, cents } of lines) {
    if (cents === null) {
      debit.add(null);
      credit.add(null);
    } else if (cents < 0) {
      debit.add(-cents);
      debits += 1;
    } else if (cents > 0) {
      credit.add(cents);
      credits += 1;
    }
    if (isFlagged(t)) flagged = true;
    for (const f of t.forensic_flags ?? []) if (!flags.includes(f)) flags.push(f);
  }
  const flow = new Sum();
  flow.add(Number.isNaN(debit.value) ? null : debit.value);
  flow.add(Number.isNaN(credit.value) ? null : credit.value);
  const net = new Sum();
  net.add(Number.isNaN(credit.value) ? null : credit.value);
  net.add(Number.isNaN(debit.value) ? null : -debit.value);
  return {
    debit,
    credit,
    count: lines.length,
    flow: flow.text(),
    net: net.text(),
    debitAtLeastCredit: !(debit.value < credit.value),
    bidirectional: debits > 0 && credits > 0,
    flagged,
    rows: lines.map((l) => l.t.row_number),
    ids: lines.map((l) => String(l.t.id)),
    flags,
  };
}

function lineFlags(t: Transaction): string[] {
  return [...(t.forensic_flags ?? []), ...(t.flags ?? []).map((f) => f.flag_type)];
}

// Names compared with a comma after them, by UTF-16 code units: "Food" after "Food & Drink".
function byName(a: string, b: string): number {
  const x = a + ",";
  const y = b + ",";
  return x < y ? -1 : x > y ? 1 : 0;
}

// A group holds at least the item that opened it.
type NonEmpty<T> = [T, ...T[]];

function groupBy<T>(items: T[], key: (item: T) => string): Map<string, NonEmpty<T>> {
  const groups = new Map<string, NonEmpty<T>>();
  for (const item of items) {
    const k = key(item);
    const group = groups.get(k);
    if (group) group.push(item);
    else groups.set(k, [item]);
  }
  return groups;
}

function sortedGroups(lines: Line[], key: (l: Line) => string): [string, Line[]][] {
  return [...groupBy(lines, key).entries()].sort(([a], [b]) => byName(a, b));
}

export function categoryNodeType(category: string): string {
  const c = category.trim().toLowerCase();
  if (["investments", "financial assets", "investment", "savings", "savings account"].includes(c)) return "investment";
  if (["crypto", "cryptocurrency"].includes(c)) return "crypto";
  if (["cash withdrawal", "cash", "atm"].includes(c)) return "cash";
  if (c === "income") return "income";
  if (["transfer", "overboeking", "sepa overboeking"].includes(c)) return "counterparty";
  return "category";
}

function nonEmpty(v: unknown): string | null {
  return typeof v === "string" && v !== "" ? v : null;
}

function merchantLabel(t: Transaction): string {
  return (
    nonEmpty(t.counterparty_name) ??
    nonEmpty(t.description_normalised)?.slice(0, 50) ??
    nonEmpty(t.description_clean)?.slice(0, 50) ??
    nonEmpty(t.description)?.slice(0, 50) ??
    "Unknown"
  );
}

function counterpartyKey(t: Transaction): string {
  return (
    nonEmpty(t.counterparty_iban) ??
    nonEmpty(t.counterparty_name) ??
    nonEmpty(t.description_normalised) ??
    nonEmpty(t.description_clean) ??
    "Unknown"
  );
}

function bankOf(s: Statement): string {
  return s.bank_name ?? s.bank_id ?? "Bank";
}

function maskedLabel(s: Statement): string {
  const masked = nonEmpty(s.account_number_masked);
  return `${bankOf(s)} ${DOTS}${masked ? masked.slice(-4) : "????"}`;
}

function fullLabel(s: Statement): string {
  const number = nonEmpty(s.account_number);
  if (number) return `${bankOf(s)} ${number}`;
  return `${bankOf(s)} …${s.account_number_masked ?? ""}`;
}

function listBank(s: Statement): string {
  return nonEmpty(s.bank_name) ?? nonEmpty(s.bank_id) ?? "Bank";
}

export const accountKey = (s: Statement): string => statementAccountKey(s);

// The text an account's node ids are made of: its first statement's masked number, as the
// service writes them (unique through Ids).
const idKey = (s: Statement): string => nonEmpty(s.account_number_masked) ?? String(s.id);

// Ids stay unique: a slug that collides with an earlier one (accents and
// other scripts drop out of slugs) gets "_2", "_3", …
class Ids {
  private used = new Set<string>();
  take(base: string): string {
    let id = base;
    for (let n = 2; this.used.has(id); n++) id = `${base}_${n}`;
    this.used.add(id);
    return id;
  }
}

interface Context {
  holder: string;
  surname: string;
  ownIbans: Set<string>;
  ids: Ids;
  nodes: FlowNode[];
  edges: FlowEdge[];
}

function node(id: string, label: string, type: string, totals: Totals, extra: Partial<FlowNode> = {}): FlowNode {
  return {
    id,
    label,
    node_type: type,
    total_flow: totals.flow,
    net_flow: totals.net,
    transaction_count: totals.count,
    forensic_flags: [...totals.flags],
    is_uploaded: true,
    children: [],
    metadata: {},
    transaction_row_numbers: totals.rows,
    transaction_ids: totals.ids,
    ...extra,
  };
}

function edge(
  source: string,
  target: string,
  totals: Totals,
  dates: [string | null, string | null] = [null, null],
): FlowEdge {
  return {
    id: `e_${source}_${target}`,
    source_id: source,
    target_id: target,
    edge_type: totals.debitAtLeastCredit ? "debit" : "credit",
    total_amount: totals.flow,
    transaction_count: totals.count,
    is_flagged: totals.flagged,
    date_start: dates[0],
    date_end: dates[1],
    is_bidirectional: totals.bidirectional,
  };
}

function isShadow(ctx: Context, first: Transaction): boolean {
  const name = nonEmpty(first.counterparty_name)?.toLowerCase();
  const iban = nonEmpty(first.counterparty_iban);
  if (!name || !iban || ctx.ownIbans.has(accountIdentity(iban))) return false;
  const holder = ctx.holder.toLowerCase();
  if (holder && name.includes(holder)) return true;
  const surname = ctx.surname.toLowerCase();
  return surname.length >= 3 && name.includes(surname);
}

// A category's children with the edges to them, made before the category has an id.
interface Children {
  children: string[];
  edges: FlowEdge[];
  suspicious: boolean;
}

// The counterparties of a transfer category, the largest first.
function counterpartyChildren(ctx: Context, category: string, lines: Line[], suffix: string): Children {
  const out: Children = { children: [], edges: [], suspicious: false };
  const groups = [...groupBy(lines, (l) => counterpartyKey(l.t)).entries()]
    .map(([key, group]) => {
      let magnitude = 0;
      for (const l of group) magnitude += Math.abs(l.cents ?? 0);
      return { key, group, magnitude };
    })
    .sort((a, b) => b.magnitude - a.magnitude);
  for (const { key, group } of groups) {
    const first = group[0].t;
    const name = nonEmpty(first.counterparty_name);
    const iban = nonEmpty(first.counterparty_iban);
    const label = name && iban ? `${name} ·· ${iban.slice(-4)}` : (name ?? iban ?? key.slice(0, 50));
    const shadow = isShadow(ctx, first);
    const totals = totalsOf(group);
    const id = ctx.ids.take(`cp_${slug(`${category}__${key}${suffix}`)}`);
    const flags = [...totals.flags];
    if (shadow) {
      if (!flags.includes(SHADOW_ACCOUNT_MATCH)) flags.push(SHADOW_ACCOUNT_MATCH);
      out.suspicious = true;
    }
    ctx.nodes.push(
      node(id, label, "counterparty", totals, {
        forensic_flags: flags,
        is_uploaded: false,
        metadata: { iban: iban ?? null, counterparty_name: name ?? null, category, is_shadow_account: shadow },
      }),
    );
    out.edges.push(edge("", id, totals));
    out.children.push(id);
  }
  return out;
}

// One subcategory with its merchants under it.
function subcategoryNode(ctx: Context, category: string, subcategory: string, subLines: Line[], suffix: string) {
  const merchants: string[] = [];
  let suspicious = false;
  const subEdges: FlowEdge[] = [];
  for (const [merchant, mLines] of sortedGroups(subLines, (l) => merchantLabel(l.t))) {
    const totals = totalsOf(mLines);
    const missing = mLines.some((l) => lineFlags(l.t).includes(MISSING_STATEMENT));
    const id = ctx.ids.take(`merch_${slug(`${category}__${subcategory}__${merchant}${suffix}`)}`);
    const n = node(id, merchant, missing ? "missing" : categoryNodeType(category), totals, {
      metadata: { category, subcategory },
    });
    if (n.forensic_flags.includes(SHADOW_ACCOUNT_MATCH) || n.forensic_flags.includes(MISSING_STATEMENT)) {
      suspicious = true;
    }
    ctx.nodes.push(n);
    merchants.push(id);
    subEdges.push({ ...edge("", id, totals), id: id });
  }
  const subTotals = totalsOf(subLines);
  const subId = ctx.ids.take(`sub_${slug(`${category}_${subcategory}${suffix}`)}`);
  const flags = [...subTotals.flags];
  if (suspicious && !flags.includes(CHILD_SUSPICIOUS)) flags.push(CHILD_SUSPICIOUS);
  ctx.nodes.push(node(subId, subcategory, "category", subTotals, { forensic_flags: flags, children: merchants }));
  for (const e of subEdges) ctx.edges.push({ ...e, id: `e_${subId}_${e.target_id}`, source_id: subId });
  return { id: subId, edge: edge("", subId, subTotals), suspicious };
}

// The subcategories of any other category, by name.
function subcategoryChildren(ctx: Context, category: string, lines: Line[], suffix: string): Children {
  const out: Children = { children: [], edges: [], suspicious: false };
  for (const [subcategory, subLines] of sortedGroups(lines, (l) => nonEmpty(l.t.subcategory) ?? "Other")) {
    const sub = subcategoryNode(ctx, category, subcategory, subLines, suffix);
    if (sub.suspicious) out.suspicious = true;
    out.edges.push(sub.edge);
    out.children.push(sub.id);
  }
  return out;
}

// One category under its parent; answers the category id and whether it is suspicious.
function categorySubtree(ctx: Context, parent: string, category: string, lines: Line[], suffix: string) {
  const transfer = TRANSFER_CATEGORIES.has(category.trim().toLowerCase());
  const { children, edges, suspicious } = (transfer ? counterpartyChildren : subcategoryChildren)(
    ctx,
    category,
    lines,
    suffix,
  );
  // Edges after the nodes they join, in the same order.
  const catId = ctx.ids.take(`cat_${slug(category + suffix)}`);
  for (const e of edges) ctx.edges.push({ ...e, id: `e_${catId}_${e.target_id}`, source_id: catId });
  return finishCategory(ctx, parent, catId, category, lines, children, suspicious);
}

function finishCategory(
  ctx: Context,
  parent: string,
  catId: string,
  category: string,
  lines: Line[],
  children: string[],
  suspicious: boolean,
) {
  const totals = totalsOf(lines);
  const flags = [...totals.flags];
  if (suspicious && !flags.includes(CHILD_SUSPICIOUS)) flags.push(CHILD_SUSPICIOUS);
  ctx.nodes.push(node(catId, category, categoryNodeType(category), totals, { forensic_flags: flags, children }));
  ctx.edges.push(edge(parent, catId, totals));
  return { id: catId, suspicious };
}

function categoryTree(ctx: Context, parent: string, lines: Line[], suffix: string) {
  return sortedGroups(lines, (l) => nonEmpty(l.t.category) ?? "Unknown").map(([category, catLines]) =>
    categorySubtree(ctx, parent, category, catLines, suffix),
  );
}

function round2(n: number): number {
  return Math.round(n * 100) / 100;
}

// The first and last period day the statements name; null where none names one.
export function statementsSpan(list: Statement[]): [string | null, string | null] {
  const starts = list
    .map((s) => s.period_start)
    .filter((d): d is string => !!d)
    .sort();
  const ends = list
    .map((s) => s.period_end)
    .filter((d): d is string => !!d)
    .sort();
  return [starts[0] ?? null, ends[ends.length - 1] ?? null];
}

// The first statement's holder that is not blank, and the last word of it.
function holderOf(statements: Statement[]): { holder: string; surname: string } {
  const holder = (statements.find((s) => nonEmpty(s.account_holder?.trim()))?.account_holder ?? "").trim();
  return { holder, surname: holder.split(/\s+/).filter(Boolean).pop() ?? "" };
}

// The case's own account numbers, as compared: a transfer to one is no shadow account.
function ownAccounts(statements: Statement[]): Set<string> {
  return new Set(
    statements
      .map((s) => nonEmpty(s.account_number))
      .filter((n): n is string => n !== null)
      .map(accountIdentity)
      .filter(Boolean),
  );
}

function linesIn(list: Statement[], start: string | null, end: string | null): Line[] {
  return list.flatMap((s) =>
    (s.transactions ?? [])
      .filter((t) => inWindow(t.date, start, end))
      .map((t): Line => ({ t, cents: toCents(t.amount) })),
  );
}

interface Period {
  start: string;
  end: string;
  label: string;
}

// The window asked for, or the first and last date of the lines.
function periodOf(all: Line[], start: string | null, end: string | null): Period {
  const dates = all.map((l) => String(l.t.date)).sort();
  // There is at least one line, so at least one date.
  const periodStart = start ?? dates[0] ?? "";
  const periodEnd = end ?? dates[dates.length - 1] ?? "";
  return {
    start: periodStart,
    end: periodEnd,
    label: flowPeriodLabel(periodStart, periodEnd, start !== null && end !== null),
  };
}

// One account of several under the centre, with its categories; answers its id.
function accountSubtree(ctx: Context, list: NonEmpty<Statement>, lines: Line[]): string {
  const first = list[0];
  const key = idKey(first);
  const cats = categoryTree(ctx, "", lines, `_${key}`);
  const period = statementsSpan(list);
  const totals = totalsOf(lines);
  const id = ctx.ids.take(`acct_${slug(key)}`);
  const masked = nonEmpty(first.account_number_masked);
  ctx.nodes.push(
    node(id, maskedLabel(first), "account", totals, {
      forensic_flags: cats.some((c) => c.suspicious) ? [CHILD_SUSPICIOUS] : [],
      children: cats.map((c) => c.id),
      metadata: {
        bank: first.bank_name ?? first.bank_id ?? "Unknown bank",
        label_masked: maskedLabel(first),
        label_full: fullLabel(first),
        account_number_masked: masked ? `${DOTS}${masked}` : "—",
        account_number_full: first.account_number ?? "",
        account_holder: nonEmpty(first.account_holder) ?? ctx.holder,
        period_start: period[0],
        period_end: period[1],
      },
    }),
  );
  // The category edges were made before their account had an id.
  for (const e of ctx.edges) {
    if (e.source_id === "" && cats.some((c) => c.id === e.target_id)) {
      e.source_id = id;
      e.id = `e_${id}_${e.target_id}`;
    }
  }
  ctx.edges.push({ ...edge("central", id, totals, period), is_flagged: false });
  return id;
}

// The undisclosed accounts of the findings worth showing, beside the centre;
// answers their ids and the sum of their flows.
function missingAccounts(ctx: Context, missing: MissingStatementResult | null): { ids: string[]; total: Sum } {
  const ids: string[] = [];
  const total = new Sum();
  for (const m of missing?.missing_accounts ?? []) {
    if (m.severity !== "HIGH" && m.severity !== "MEDIUM") continue;
    const id = ctx.ids.take(`missing_${slug(nonEmpty(m.iban) ?? nonEmpty(m.account_holder_name) ?? "unknown")}`);
    const flow = new Sum();
    flow.add(toCents(m.total_received));
    flow.add(toCents(m.total_sent));
    total.add(Number.isNaN(flow.value) ? null : flow.value);
    ctx.nodes.push({
      id,
      label: nonEmpty(m.account_holder_name) ?? nonEmpty(m.iban) ?? "Undisclosed account",
      node_type: "missing",
      total_flow: flow.text(),
      net_flow: String(m.net_flow),
      transaction_count: m.transaction_count,
      forensic_flags: [MISSING_STATEMENT],
      is_uploaded: false,
      children: [],
      metadata: {
        iban: m.iban ?? "",
        severity: m.severity,
        confidence: round2(m.detection_confidence),
        first_seen: m.first_seen,
        last_seen: m.last_seen,
      },
      transaction_row_numbers: [],
      transaction_ids: [],
    });
    ctx.edges.push({
      id: `e_central_${id}`,
      source_id: "central",
      target_id: id,
      edge_type: "unknown",
      total_amount: flow.text(),
      transaction_count: m.transaction_count,
      is_flagged: true,
      date_start: m.first_seen,
      date_end: m.last_seen,
      is_bidirectional: false,
    });
    ids.push(id);
  }
  return { ids, total };
}

// The holder's node: every line of the period, by row number.
interface Centre {
  statements: Statement[];
  firstStatement: Statement;
  holder: string;
  multi: boolean;
  all: Line[];
  totals: Totals;
}

function centralNode(
  { statements, firstStatement, holder, multi, all, totals }: Centre,
  children: string[],
  periodLabel: string,
): FlowNode {
  const ordered = all
    .map((l, i) => ({ row: l.t.row_number, id: String(l.t.id), i }))
    .sort((a, b) => a.row - b.row || a.i - b.i);
  const labelled = (account: string) => (multi ? holder || account : holder ? `${holder} — ${account}` : account);
  const labelMasked = labelled(maskedLabel(firstStatement));
  return {
    ...node("central", labelMasked, "central", totals, { forensic_flags: [], children }),
    transaction_row_numbers: ordered.map((o) => o.row),
    transaction_ids: ordered.map((o) => o.id),
    metadata: {
      account_holder: holder,
      label_masked: labelMasked,
      label_full: labelled(fullLabel(firstStatement)),
      accounts_masked: statements.map((s) => {
        const masked = nonEmpty(s.account_number_masked);
        return masked ? `${listBank(s)} ${DOTS}${masked}` : listBank(s);
      }),
      accounts_full: statements.map(
        (s) => `${listBank(s)} ${nonEmpty(s.account_number) ?? nonEmpty(s.account_number_masked) ?? "—"}`,
      ),
      period: periodLabel,
    },
  };
}

// The flagged lines' magnitude ("NaN" when one is no number) and the cash withdrawn.
function flaggedAndUntraced(all: Line[]): { flagged: string; untraced: string } {
  let flagged = 0;
  let untraced = 0;
  let flaggedBad = false;
  for (const { t, cents } of all) {
    if (isFlagged(t)) {
      if (cents === null) flaggedBad = true;
      else flagged += Math.abs(cents);
    }
    if (cents !== null && cents < 0 && t.category === "Cash Withdrawal") untraced -= cents;
  }
  return { flagged: flaggedBad ? "NaN" : centsToText(flagged), untraced: centsToText(untraced) };
}

// Under the centre: the categories of the one account, or each account of several.
function centralChildren(
  ctx: Context,
  accounts: Map<string, NonEmpty<Statement>>,
  all: Line[],
  start: string | null,
  end: string | null,
) {
  if (accounts.size <= 1) return categoryTree(ctx, "central", all, "").map((c) => c.id);
  const ids: string[] = [];
  for (const list of accounts.values()) {
    const lines = linesIn(list, start, end);
    if (lines.length > 0) ids.push(accountSubtree(ctx, list, lines));
  }
  return ids;
}

export function buildMoneyFlowGraph(
  statements: Statement[],
  missing: MissingStatementResult | null = null,
  start: string | null = null,
  end: string | null = null,
): MoneyFlowGraph {
  const [firstStatement] = statements;
  if (!firstStatement) throw new Error(NO_STATEMENTS);
  const { holder, surname } = holderOf(statements);
  const all = linesIn(statements, start, end);
  if (all.length === 0) throw new Error(NO_TRANSACTIONS);
  const period = periodOf(all, start, end);

  const ctx: Context = { holder, surname, ownIbans: ownAccounts(statements), ids: new Ids(), nodes: [], edges: [] };
  ctx.ids.take("central");
  const accounts = groupBy(statements, accountKey);
  const children = centralChildren(ctx, accounts, all, start, end);
  const undisclosed = missingAccounts(ctx, missing);
  const totals = totalsOf(all);
  const central = centralNode(
    { statements, firstStatement, holder, multi: accounts.size > 1, all, totals },
    [...children, ...undisclosed.ids],
    period.label,
  );
  const { flagged, untraced } = flaggedAndUntraced(all);
  return {
    period_label: period.label,
    period_start: period.start,
    period_end: period.end,
    account_holder: holder,
    currency: nonEmpty(firstStatement.currency_symbol) ?? "EUR",
    currency_position: nonEmpty(firstStatement.currency_position) ?? "prefix",
    nodes: [central, ...ctx.nodes],
    edges: ctx.edges,
    total_debit: totals.debit.text(),
    total_credit: totals.credit.text(),
    total_flagged: flagged,
    total_untraced: untraced,
    missing_total_flow: undisclosed.total.text(),
    transaction_count: totals.count,
  };
}

// The graph of the statements shown (one currency of the case): the case's
// missing-statement findings are cut down to those statements first, so that no
// figure adds amounts of another currency.
export function buildShownGraph(
  all: Statement[],
  shown: Statement[],
  missing: MissingStatementResult | null,
  start: string | null,
  end: string | null,
): MoneyFlowGraph {
  return buildMoneyFlowGraph(shown, missing && missingForStatements(missing, all, shown), start, end);
}

export type GraphAnswer = { graph: MoneyFlowGraph; error: null } | { graph: null; error: string };

// The shown graph, or the reason there is none, as the page says it.
export function graphAnswer(
  all: Statement[],
  shown: Statement[],
  missing: MissingStatementResult | null,
  start: string | null,
  end: string | null,
): GraphAnswer {
  try {
    return { graph: buildShownGraph(all, shown, missing, start, end), error: null };
  } catch (err) {
    return { graph: null, error: err instanceof Error ? err.message : String(err) };
  }
}
