// The missing-statement result of a case, cut down to the statements one
// export covers. The service finds its entries over every statement of the
// case and adds amounts whatever their currency, so a report of one currency
// keeps only what its own statements show, summed again in whole cents.
import type {
  FamilyTransferEntry,
  MissingAccountEntry,
  MissingMonthEntry,
  MissingStatementResult,
  Statement,
  Transaction,
} from "../../api/types";
import { centsToText, toCents } from "../../lib/money";
import { asText } from "../../lib/words";

interface Flow {
  received: number;
  sent: number;
  first: string;
  last: string;
  ids: string[];
}

// Sums as the detection sums a group: debits count as money received by the
// counterparty, everything else as money it sent.
function flowOf(lines: Transaction[]): Flow {
  const flow: Flow = { received: 0, sent: 0, first: "", last: "", ids: [] };
  for (const t of lines) {
    const cents = centsOf(t.amount);
    if (cents < 0) flow.received -= cents;
    else flow.sent += cents;
    if (!flow.first || t.date < flow.first) flow.first = t.date;
    if (!flow.last || t.date > flow.last) flow.last = t.date;
    flow.ids.push(t.id);
  }
  return flow;
}

function centsOf(value: unknown): number {
  const cents = toCents(value);
  if (cents === null)
    throw new Error(`The missing-statement result holds an amount that is not a number: ${asText(value)}`);
  return cents;
}

// The entry's own lines among the exported ones: all of them (kept as it is),
// some (the entry narrowed to those), or none (left out).
type Share = { kind: "all" } | { kind: "some"; lines: Transaction[] } | { kind: "none" };

function shareOf(ids: string[], exported: Map<string, Transaction>): Share {
  const lines = ids.flatMap((id) => exported.get(id) ?? []);
  if (lines.length === 0) return { kind: "none" };
  return lines.length === ids.length ? { kind: "all" } : { kind: "some", lines };
}

function narrowAccount(e: MissingAccountEntry, exported: Map<string, Transaction>): MissingAccountEntry | null {
  const share = shareOf(e.transaction_ids ?? [], exported);
  if (share.kind === "none") return null;
  if (share.kind === "all") return e;
  const f = flowOf(share.lines);
  return {
    ...e,
    first_seen: f.first,
    last_seen: f.last,
    total_received: centsToText(f.received),
    total_sent: centsToText(f.sent),
    net_flow: centsToText(f.sent - f.received),
    transaction_ids: f.ids,
    transaction_count: f.ids.length,
  };
}

function narrowFamily(e: FamilyTransferEntry, exported: Map<string, Transaction>): FamilyTransferEntry | null {
  const share = shareOf(e.transaction_ids ?? [], exported);
  if (share.kind === "none") return null;
  if (share.kind === "all") return e;
  const f = flowOf(share.lines);
  return {
    ...e,
    first_seen: f.first,
    last_seen: f.last,
    total_transferred: centsToText(f.received + f.sent),
    transaction_ids: f.ids,
    transaction_count: f.ids.length,
  };
}

const accountFlow = (e: MissingAccountEntry) => centsOf(e.total_received) + centsOf(e.total_sent);

// The detection's own order: severity HIGH first, then the largest flow; a
// narrowed entry may have moved down.
function byFlow(a: MissingAccountEntry, b: MissingAccountEntry): number {
  const high = Number(b.severity === "HIGH") - Number(a.severity === "HIGH");
  return high || accountFlow(b) - accountFlow(a);
}

// The account a statement's missing months are filed under by the detection.
function accountKey(bank: string | null | undefined, number: string): string {
  return JSON.stringify([bank || "Unknown Bank", number]);
}

function statementAccount(s: Statement): string {
  return accountKey(s.bank_name, s.account_number_masked || s.account_number || "Unknown Account");
}

const monthAccount = (m: MissingMonthEntry) => accountKey(m.bank_name, m.account_number);

// `exported` are the statements of one export, `all` the case's. A case whose
// export covers every statement gets the result exactly as it is.
export function missingForStatements(
  result: MissingStatementResult,
  all: Statement[],
  exported: Statement[],
): MissingStatementResult {
  const covered = new Set(exported);
  if (all.every((s) => covered.has(s))) return result;
  const lines = new Map(exported.flatMap((s) => s.transactions.map((t) => [t.id, t] as const)));
  const accounts = result.missing_accounts.flatMap((e) => narrowAccount(e, lines) ?? []);
  accounts.sort(byFlow);
  const family = result.family_transfers.flatMap((e) => narrowFamily(e, lines) ?? []);
  family.sort((a, b) => centsOf(b.total_transferred) - centsOf(a.total_transferred));
  const ownAccounts = new Set(exported.map(statementAccount));
  return {
    missing_accounts: accounts,
    family_transfers: family,
    missing_months: result.missing_months.filter((m) => ownAccounts.has(monthAccount(m))),
    total_missing_flow: centsToText(accounts.reduce((sum, e) => sum + accountFlow(e), 0)),
    total_family_flow: centsToText(family.reduce((sum, e) => sum + centsOf(e.total_transferred), 0)),
  };
}
