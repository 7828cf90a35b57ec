// The import queue's pass: it parses the queue's pending files one at a time,
// asks for passwords, records refused documents, drops statements the case
// already holds, numbers rows across the case and marks each entry.
import { parseStatement } from "../../api/parse";
import type { ParseResponse, Statement } from "../../api/types";
import { periodLabel } from "../../lib/period";
import { useCaseStore, type ImportQueueItem, type QueueChange } from "../../store/caseStore";
import {
  accountMismatch,
  addAccountFor,
  withAccountData,
  type AccountAnswer,
  type AccountQuestion,
} from "./accountMatch";
import { parseSender, type ParseDeps } from "./parseAhead";

export const ALREADY_IN_CASE = "already in this case: ";
export const DUPLICATE = "DUPLICATE";
export const CANCELLED_PASSWORD = "Import cancelled — this PDF is password-protected.";
export const WRONG_PASSWORD = "Incorrect password — please try again.";

export const CANCELLED_ACCOUNT = "Import cancelled — this statement belongs to another account.";

export interface PassDeps extends ParseDeps {
  askPassword: (fileName: string, error?: string) => Promise<string | null>;
  askAccount: (question: AccountQuestion) => Promise<AccountAnswer>;
}

export function isPdfName(name: string): boolean {
  return /\.pdf$/i.test(name);
}

export function baseName(path: string): string {
  return path.split("/").pop() ?? path;
}

function highestRowNumber(statements: Statement[]): number {
  let max = 0;
  for (const s of statements) for (const t of s.transactions) if (t.row_number > max) max = t.row_number;
  return max;
}

// A parsed statement as the case holds it: its rows numbered on from the
// case's last row, in import order, and the account's data filled in.
export function intoCase(parsed: Statement, accountId: string, path: string): Statement {
  const { allStatements, fileQueue } = useCaseStore.getState();
  const doneElsewhere = fileQueue
    .filter((q) => q.path !== path && q.status === "done" && q.statement)
    .map((q) => q.statement!)
    .filter((s) => s.id !== parsed.id);
  const start = highestRowNumber([...allStatements.filter((s) => s.id !== parsed.id), ...doneElsewhere]);
  const numbered: Statement = {
    ...parsed,
    transactions: parsed.transactions.map((t, i) => ({ ...t, row_number: start + i + 1 })),
  };
  return withAccountData(numbered, accountId);
}

// The id of the refused-document record of a file dropped on an account.
export function refusedId(accountId: string, name: string): string {
  return `rej:${accountId}:${name}`;
}

// Every file the service refused stays in the case, with the code of its
// reason, until the user removes it; the reports list it.
function keepRefused(entry: ImportQueueItem, reply: ParseResponse, code: string): void {
  if (!entry.accountId) return;
  useCaseStore.getState().addRejectedDocument(entry.accountId, {
    id: refusedId(entry.accountId, entry.name),
    account_id: entry.accountId,
    file_name: entry.name,
    error_code: code,
    authenticity: reply.authenticity ?? null,
    created_at: new Date().toISOString(),
  });
}

// A file read after all (mapped, or dropped again) is no longer refused.
export function clearRefused(accountId: string, name: string): void {
  const id = refusedId(accountId, name);
  const store = useCaseStore.getState();
  if (store.rejectedDocuments.some((d) => d.id === id)) store.removeRejectedDocument(id);
}

// `send` gives the entry's first parse, which may already be on its way. The
// answer is the entry's last change, which the pass stores together with the
// next entry's start; null when the entry has left the queue.
async function importOne(
  entry: ImportQueueItem,
  deps: PassDeps,
  send: () => Promise<ParseResponse>,
): Promise<Partial<ImportQueueItem> | null> {
  const store = useCaseStore.getState;
  const update = (changes: Partial<ImportQueueItem>) => store().updateQueueItem(entry.path, changes);
  let reply: ParseResponse = await send();

  while (reply.error_code === "PASSWORD_REQUIRED" || reply.error_code === "PASSWORD_INCORRECT") {
    const password = await deps.askPassword(
      entry.name,
      reply.error_code === "PASSWORD_INCORRECT" ? WRONG_PASSWORD : undefined,
    );
    if (password === null) return { status: "error", error: CANCELLED_PASSWORD, errorCode: reply.error_code };
    update({ status: "parsing" });
    reply = await parseStatement(entry.path, await deps.getIdToken(), password);
  }

  if (reply.manual_mapping_required) {
    keepRefused(entry, reply, reply.error_code || "RECOGNITION_FAILED");
    return {
      status: "error",
      manualMappingRequired: true,
      error: reply.error || "Manual mapping required.",
      errorCode: reply.error_code ?? undefined,
    };
  }
  if (reply.error || !reply.statement || !reply.verification) {
    // The code the case keeps for it, so the row reads the same after a restart.
    const code = reply.error_code || "PARSE_ERROR";
    keepRefused(entry, reply, code);
    return { status: "error", error: reply.error || "Parse failed", errorCode: code };
  }

  const parsed = reply.statement;
  const { allStatements, fileQueue } = store();
  const others = fileQueue.filter((q) => q.path !== entry.path);
  const held =
    allStatements.find((s) => s.id === parsed.id) ?? others.find((q) => q.statement?.id === parsed.id)?.statement;
  if (held) {
    // The user is told, on the row, which file of the case it repeats.
    console.log(`[processQueue] Statement ${parsed.id} already in workspace — not imported again`);
    return { status: "error", error: `${ALREADY_IN_CASE}${held.file_name || entry.name}`, errorCode: DUPLICATE };
  }

  let accountId = entry.accountId;
  const question = accountMismatch(parsed, accountId, entry.name);
  if (question) {
    const answer = await deps.askAccount(question);
    if (answer === "cancel") return { status: "error", error: CANCELLED_ACCOUNT };
    if (answer === "new") accountId = addAccountFor(parsed);
  }

  const statement = intoCase(parsed, accountId, entry.path);
  clearRefused(entry.accountId, entry.name);
  return {
    accountId,
    status: "done",
    reviewed: true,
    txnCount: statement.transactions.length,
    period: periodLabel(statement.period_start, statement.period_end),
    statement,
    verification: reply.verification,
    error: undefined,
    errorCode: undefined,
  };
}

// One pass over the entries that were pending when it started; each entry's
// failure stays on its own row and the pass goes on. The entries are taken in
// order while their parses run ahead (see parseSender). Each entry's last
// change reaches the store with the next entry's start, so the page draws once
// per statement.
export async function runPass(queue: ImportQueueItem[], deps: PassDeps): Promise<void> {
  const pending = queue.filter((q) => q.status === "pending");
  const send = parseSender(pending, deps);
  const store = useCaseStore.getState;
  let finished: QueueChange[] = [];
  for (const { path } of pending) {
    const current = store().fileQueue.find((q) => q.path === path);
    if (!current || current.status !== "pending") continue; // removed or taken meanwhile
    store().updateQueueItems([...finished, { path, changes: { status: "parsing" } }]);
    finished = [];
    let last: Partial<ImportQueueItem> | null;
    try {
      last = await importOne(current, deps, () => send(path));
    } catch (err) {
      last = { status: "error", error: err instanceof Error && err.message ? err.message : "Unexpected error" };
    }
    if (last) finished = [{ path, changes: last }];
  }
  store().updateQueueItems(finished);
}

// New pending entries for the account, without paths the queue already has.
export function appendToQueue(accountId: string, files: Array<{ path: string; name: string }>): boolean {
  const { fileQueue, setFileQueue } = useCaseStore.getState();
  const known = new Set(fileQueue.map((q) => q.path));
  const added: ImportQueueItem[] = [];
  for (const f of files) {
    if (known.has(f.path)) continue;
    known.add(f.path);
    added.push({ path: f.path, name: f.name, status: "pending", accountId });
  }
  if (added.length === 0) return false;
  setFileQueue([...fileQueue, ...added]);
  return true;
}
