// What the money-flow view shows of a graph: which nodes are visible, how big
// they are, what they are called, and the drawing's bounds.
import type { Statement } from "../../api/types";
import { withoutWhiteSpace } from "../../lib/accountNumber";
import { centsToText, formatMoney, toCents, type CurrencyDisplay } from "../../lib/money";
import { accountKey, CHILD_SUSPICIOUS, SHADOW_ACCOUNT_MATCH, slug, type FlowNode, type MoneyFlowGraph } from "./graph";

export const CENTRE = 500;
export const CENTRAL_RADIUS = 38;
export const ZOOM = { step: 1.12, button: 1.25, min: 0.25, max: 5 };

export const TYPE_COLOURS: Record<string, string> = {
  central: "#6366f1",
  account: "#818cf8",
  income: "#22c55e",
  category: "#3b82f6",
  merchant: "#93c5fd",
  counterparty: "#d97706",
  missing: "#ef4444",
  investment: "#dc2626",
  savings: "#dc2626",
  crypto: "#7c3aed",
  cash: "#64748b",
  insurance: "#d97706",
};
export const OTHER_COLOUR = "#94a3b8";

export const TYPE_NAMES: Record<string, string> = {
  central: "Account holder",
  account: "Account",
  income: "Income",
  category: "Category",
  merchant: "Merchant",
  counterparty: "Counterparty",
  missing: "Statement missing",
  investment: "Investments / Savings",
  savings: "Savings",
  crypto: "Crypto",
  cash: "Cash / untraced",
  insurance: "Insurance",
};

export const LEGEND: { type: string; text: string; ring?: string }[] = [
  { type: "income", text: "Income" },
  { type: "category", text: "Spending category" },
  { type: "counterparty", text: "External transfer / counterparty", ring: "#d97706" },
  { type: "investment", text: "Investments / Savings — asset risk", ring: "#dc2626" },
  { type: "crypto", text: "Cryptocurrency", ring: "#dc2626" },
  { type: "cash", text: "Cash / untraced" },
  { type: "missing", text: "Missing statement", ring: "#ef4444" },
];

export function typeColour(type: string): string {
  return TYPE_COLOURS[type] ?? OTHER_COLOUR;
}

export function riskRing(n: FlowNode): string | null {
  if (["investment", "savings", "crypto", "missing"].includes(n.node_type)) return "#dc2626";
  if (["insurance", "counterparty"].includes(n.node_type)) return "#d97706";
  return n.forensic_flags.length > 0 ? "#f59e0b" : null;
}

export function isAlarm(n: FlowNode): boolean {
  if (n.id === "central") return false;
  return (
    n.node_type === "missing" ||
    n.forensic_flags.includes(SHADOW_ACCOUNT_MATCH) ||
    n.forensic_flags.includes(CHILD_SUSPICIOUS)
  );
}

// The central node and its children always; the children of an expanded
// visible node too.
export function visibleIds(graph: MoneyFlowGraph, expanded: ReadonlySet<string>): string[] {
  const byId = new Map(graph.nodes.map((n) => [n.id, n]));
  const central = byId.get("central");
  if (!central) return [];
  const out = ["central"];
  const seen = new Set(out);
  const queue = [...central.children];
  while (queue.length > 0) {
    const id = queue.shift()!;
    if (seen.has(id) || !byId.has(id)) continue;
    seen.add(id);
    out.push(id);
    if (expanded.has(id)) queue.push(...byId.get(id)!.children);
  }
  return out;
}

export function parentsOf(graph: MoneyFlowGraph): Map<string, string> {
  const parents = new Map<string, string>();
  for (const n of graph.nodes) for (const c of n.children) if (!parents.has(c)) parents.set(c, n.id);
  return parents;
}

function descendants(graph: MoneyFlowGraph, id: string): string[] {
  const byId = new Map(graph.nodes.map((n) => [n.id, n]));
  const out: string[] = [];
  const stack = [...(byId.get(id)?.children ?? [])];
  while (stack.length > 0) {
    const c = stack.pop()!;
    if (out.includes(c)) continue;
    out.push(c);
    stack.push(...(byId.get(c)?.children ?? []));
  }
  return out;
}

// A click on a node with children: expand it, or fold it with everything below.
export function toggleExpanded(graph: MoneyFlowGraph, expanded: ReadonlySet<string>, id: string): Set<string> {
  const next = new Set(expanded);
  if (next.has(id)) {
    next.delete(id);
    for (const d of descendants(graph, id)) next.delete(d);
  } else {
    next.add(id);
  }
  return next;
}

// The selected node with its ancestors and descendants.
export function highlighted(graph: MoneyFlowGraph, selected: string | null): Set<string> | null {
  if (!selected) return null;
  const parents = parentsOf(graph);
  const out = new Set([selected, ...descendants(graph, selected)]);
  for (let p = parents.get(selected); p; p = parents.get(p)) out.add(p);
  return out;
}

// A node's flow as its size ("€ 350.00" for -350.00); "—" for a sum the graph could not make
// (a line whose amount was not read).
export function flowSizeText(value: string, currency: CurrencyDisplay): string {
  const cents = toCents(value);
  return cents === null ? "—" : formatMoney(centsToText(Math.abs(cents)), currency);
}

function magnitude(n: FlowNode): number {
  return Math.abs(Number(n.total_flow));
}

export function radiusFn(graph: MoneyFlowGraph): (n: FlowNode) => number {
  let largest = 1;
  for (const n of graph.nodes) {
    const m = magnitude(n);
    if (Number.isFinite(m) && m > largest) largest = m;
  }
  return (n) => {
    if (n.id === "central") return CENTRAL_RADIUS;
    const [min, max] = n.children.length > 0 ? [15, 30] : [8, 15];
    const r = min + Math.sqrt(magnitude(n) / largest) * (max - min);
    return Number.isFinite(r) ? r : min;
  };
}

export function clampZoom(k: number): number {
  return Math.min(ZOOM.max, Math.max(ZOOM.min, k));
}

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

// The nodes' bounding box with a margin of 70, at least 800 × 600.
export function viewBoxOf(points: { x: number; y: number; r: number }[]): Box {
  const finite = points.filter((p) => Number.isFinite(p.x) && Number.isFinite(p.y));
  if (finite.length === 0) return { x: 100, y: 200, width: 800, height: 600 };
  let x0 = Infinity;
  let y0 = Infinity;
  let x1 = -Infinity;
  let y1 = -Infinity;
  for (const p of finite) {
    x0 = Math.min(x0, p.x - p.r);
    y0 = Math.min(y0, p.y - p.r);
    x1 = Math.max(x1, p.x + p.r);
    y1 = Math.max(y1, p.y + p.r);
  }
  x0 -= 70;
  y0 -= 70;
  x1 += 70;
  y1 += 70;
  const width = Math.max(800, x1 - x0);
  const height = Math.max(600, y1 - y0);
  return { x: (x0 + x1) / 2 - width / 2, y: (y0 + y1) / 2 - height / 2, width, height };
}

// Lines the centre's disc holds.
const CENTRAL_LINES = 3;

// The centre's label in lines of whole words, at most `limit` characters a
// line where the words allow (a longer word keeps its own line, whole, and the
// caller sets it smaller); past the last line an ellipsis says there is more.
export function wrapCentral(label: string, limit: number, maxLines = CENTRAL_LINES): string[] {
  const words = label.split(/\s+/).filter(Boolean);
  const lines: string[] = [];
  for (const w of words) {
    const last = lines.at(-1);
    if (last !== undefined && last.length + 1 + w.length <= limit) lines[lines.length - 1] = `${last} ${w}`;
    else lines.push(w);
  }
  if (lines.length <= maxLines) return lines;
  const kept = lines.slice(0, maxLines);
  kept[maxLines - 1] += "…";
  return kept;
}

export function cutLabel(label: string, max: number): string {
  return label.length > max ? label.slice(0, max) + "…" : label;
}

function bank(s: Statement): string {
  return s.bank_name ?? s.bank_id ?? "Bank";
}

// An account as the investigator reads it: the full number in groups of four.
export function accountLabel(s: Statement, masked: boolean): string {
  const number = typeof s.account_number === "string" ? withoutWhiteSpace(s.account_number) : "";
  const m = typeof s.account_number_masked === "string" ? s.account_number_masked : "";
  if (!masked && number) return `${bank(s)} ${number.replace(/(.{4})(?=.)/g, "$1 ")}`;
  if (m) return `${bank(s)} ${masked ? "····" : "…"}${m}`;
  return bank(s);
}

export function distinctAccounts(statements: Statement[]): Statement[] {
  const seen = new Map<string, Statement>();
  for (const s of statements) if (!seen.has(accountKey(s))) seen.set(accountKey(s), s);
  return [...seen.values()];
}

export function displayLabel(n: FlowNode, graph: MoneyFlowGraph, statements: Statement[], masked: boolean): string {
  if (n.id === "central") {
    if (graph.account_holder) return graph.account_holder;
    const accounts = distinctAccounts(statements);
    const [only, ...others] = accounts;
    if (!only) return n.label;
    if (others.length === 0) return accountLabel(only, masked);
    return `${accounts.length} accounts`;
  }
  if (n.node_type === "account") {
    // Ids hold slugs, so compare slugs.
    const match = statements.find((s) => {
      const m = typeof s.account_number_masked === "string" ? slug(s.account_number_masked) : "";
      return m !== "" && n.id.includes(m);
    });
    if (match) return accountLabel(match, masked);
    const meta = n.metadata as { label_masked?: string; label_full?: string };
    return (masked ? meta.label_masked : meta.label_full) ?? n.label;
  }
  return n.label;
}
