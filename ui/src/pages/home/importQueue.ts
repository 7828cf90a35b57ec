// The import queue's pass: it parses the queue's pending files one at a time,
// asks for passwords, records refused documents, drops statements the case
// already holds, numbers rows across the case and marks each entry.
import { parseStatement } from "../../api/parse";
import type { ParseResponse, Statement } from "../../api/types";
import { periodLabel } from "../../lib/period";
import { useCaseStore, type ImportQueueItem, type QueueChange } from "../../store/caseStore";
import { accountIdentity } from "../../lib/accountNumber";
import { recognisedBank, shownBank } from "../../lib/bankName";
import { sameHolder } from "../../lib/holderName";
import { newAccountId } from "./accountForm";

export const ALREADY_IN_CASE = "already in this case: ";
export const DUPLICATE = "DUPLICATE";
export const CANCELLED_PASSWORD = "Import cancelled — this PDF is password-protected.";
export const WRONG_PASSWORD = "Incorrect password — please try again.";

// A statement dropped on a card whose number, bank or holder is another's.
export interface AccountQuestion {
  fileName: string;
  statementNumber: string;
  statementBank: string;
  cardBank: string;
  cardNumber: string;
  // Set when the statement prints a holder other than the card's.
  statementHolder?: string;
  cardHolder?: string;
}
export type AccountAnswer = "save" | "new" | "cancel";
export const CANCELLED_ACCOUNT = "Import cancelled — this statement belongs to another account.";

export interface PassDeps {
  getIdToken: () => Promise<string | null>;
  askPassword: (fileName: string, error?: string) => Promise<string | null>;
  askAccount: (question: AccountQuestion) => Promise<AccountAnswer>;
  // First parses sent before their entries reached the queue (see sendEarly), by path.
  sentEarly?: Map<string, Promise<ParseResponse>>;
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

const text = (v: unknown) => (typeof v === "string" ? v.trim() : "");

// Two account numbers name one account when the identity of one ends with
// the other's: a card often holds the bank's short number of the IBAN the
// statement prints.
function sameNumber(a: string, b: string): boolean {
  const x = accountIdentity(a);
  const y = accountIdentity(b);
  return x !== "" && y !== "" && (x.endsWith(y) || y.endsWith(x));
}

// "ING" and "ING Bank" are one bank.
function sameBank(a: string, b: string): boolean {
  const x = a.toLowerCase();
  const y = b.toLowerCase();
  return x.includes(y) || y.includes(x);
}

// The question to ask when the statement is another account's; null when it
// is the card's own. The account number decides first: the same number is the
// same account whatever the bank's name; another number asks. Without a
// number on both sides, two recognised banks that differ ask. Whatever the
// number, a printed holder who is not the card's asks.
export function accountMismatch(statement: Statement, accountId: string, fileName: string): AccountQuestion | null {
  const entity = useCaseStore.getState().activeEntity;
  const account = entity?.accounts.find((a) => a.id === accountId);
  if (!entity || !account) return null;
  const statementNumber = text(statement.account_number);
  const statementBank = recognisedBank(statement.bank_name);
  const cardNumber = text(account.accountNumber);
  const cardBank = text(account.bankName);
  const numbered = accountIdentity(statementNumber) !== "" && accountIdentity(cardNumber) !== "";
  const numberDiffers = numbered && !sameNumber(statementNumber, cardNumber);
  const bankDiffers = !numbered && statementBank !== "" && cardBank !== "" && !sameBank(statementBank, cardBank);
  const statementHolder = text(statement.account_holder);
  // An account without a holder of its own is the case holder's.
  const cardHolder = text(account.accountHolder) || text(entity.holderName);
  const holderDiffers = !sameHolder(statementHolder, cardHolder);
  if (!numberDiffers && !bankDiffers && !holderDiffers) return null;
  return {
    fileName,
    statementNumber,
    statementBank,
    cardBank,
    cardNumber,
    ...(holderDiffers && !numberDiffers && !bankDiffers ? { statementHolder, cardHolder } : {}),
  };
}

// The statement as the case's account describes it: the card's bank where
// the statement names none, only a placeholder, the same bank or the same
// account; the card's holder unless the page prints another (saved there on
// the user's word); the statement's own number is never replaced, only filled
// in when it printed none.
function withAccountData(statement: Statement, accountId: string): Statement {
  const entity = useCaseStore.getState().activeEntity;
  const account = entity?.accounts.find((a) => a.id === accountId);
  if (!entity || !account) return statement;
  const holder = text(account.accountHolder);
  const ownBank = recognisedBank(statement.bank_name);
  const ownNumber = text(statement.account_number);
  const takeBank =
    account.bankName &&
    (ownBank === "" || sameBank(ownBank, account.bankName) || sameNumber(ownNumber, account.accountNumber));
  const printedHolder = text(statement.account_holder);
  const takeHolder = holder && (printedHolder === "" || sameHolder(printedHolder, holder));
  return {
    ...statement,
    ...(takeBank ? { bank_name: account.bankName } : {}),
    ...(account.accountNumber && !ownNumber ? { account_number: account.accountNumber } : {}),
    ...(takeHolder ? { account_holder: holder } : {}),
  };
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

// A new account of the case for a statement that belongs to none of its cards.
function addAccountFor(statement: Statement): string {
  const id = newAccountId();
  useCaseStore.getState().addBankAccount({
    id,
    bankName: shownBank(statement.bank_name),
    accountNumber: text(statement.account_number),
    accountType: "personal",
    accountHolder: text(statement.account_holder),
  });
  return id;
}

// The first parse of an entry, sent with the signed-in user's token.
async function firstParse(path: string, deps: PassDeps): Promise<ParseResponse> {
  return parseStatement(path, await deps.getIdToken());
}

// A new file's first parse, sent before its entry is stored: storing it draws
// the new rows at once, and the request then leaves ahead of that drawing
// rather than behind it. The pass that reaches the entry takes this parse.
export function sendEarly(path: string, deps: PassDeps): void {
  if (!deps.sentEarly || deps.sentEarly.has(path)) return;
  const reply = firstParse(path, deps);
  reply.catch(() => {}); // a failure is reported on the entry's own turn
  deps.sentEarly.set(path, reply);
}

function takeEarly(path: string, deps: PassDeps): Promise<ParseResponse> | undefined {
  const reply = deps.sentEarly?.get(path);
  deps.sentEarly?.delete(path);
  return reply;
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

// Requests on their way beyond the answers already in: while the service parses
// one, the next ones wait there, so it never sits idle between two files. The
// next file goes out from the page's main thread as an answer reaches it, and a
// busy page sees answers in bursts: with only one waiting, the service ran dry
// behind each burst. Four leave two of the browser's six connections to the
// service for the page's other requests.
const PARSES_AHEAD = 4;

// The first parses of a pass, sent in the queue's order and driven by the
// answers, not by the page: each answer that completes the run of answers in
// order lets the next waiting file go out, however long the page then takes to
// take an answer in. One goes out per task, so that the service takes them in
// the queue's order too (two sent at once race there, and an answer out of
// order lets nothing go). A file removed before its turn is left out.
function parseSender(pending: ImportQueueItem[], deps: PassDeps) {
  const stillPending = (path: string) =>
    useCaseStore.getState().fileQueue.some((q) => q.path === path && q.status === "pending");
  const sent = new Map<string, Promise<ParseResponse>>();
  const settled = new Set<string>();
  let next = 0; // the first entry not yet sent or passed over
  let answered = 0; // the entries before it have their answers, or were passed over
  let later: ReturnType<typeof setTimeout> | null = null;

  const start = (path: string) => {
    const reply = takeEarly(path, deps) ?? firstParse(path, deps);
    sent.set(path, reply);
    const onAnswer = () => {
      settled.add(path);
      fill();
    };
    void reply.then(onAnswer, onAnswer); // a failure is reported on the entry's own turn
    return reply;
  };
  const room = () => {
    const done = (path = "") => settled.has(path) || !sent.has(path);
    while (answered < next && done(pending[answered]?.path)) answered++;
    return next < pending.length && next - answered < PARSES_AHEAD;
  };
  function fill() {
    while (room()) {
      const path = pending[next++]?.path;
      if (path === undefined || !stillPending(path) || sent.has(path)) continue;
      void start(path);
      if (room() && later === null) {
        later = setTimeout(() => {
          later = null;
          fill();
        }, 0);
      }
      return;
    }
  }
  fill();
  // The entry's first parse: the one already on its way, or sent now. The parse
  // an answer lets go leaves before the page takes that answer in: its handler
  // was attached first, and the request path does not wait a turn once the
  // launch secret is known.
  return (path: string) => sent.get(path) ?? start(path);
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
