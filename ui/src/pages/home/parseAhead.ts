// The first parses of the queue's files, sent ahead of the pass that takes
// their answers in, so the service never waits for the page.
import { parseStatement } from "../../api/parse";
import type { ParseResponse } from "../../api/types";
import { useCaseStore, type ImportQueueItem } from "../../store/caseStore";

export interface ParseDeps {
  getIdToken: () => Promise<string | null>;
  // First parses sent before their entries reached the queue (see sendEarly), by path.
  sentEarly?: Map<string, Promise<ParseResponse>>;
}

// The first parse of an entry, sent with the signed-in user's token.
async function firstParse(path: string, deps: ParseDeps): Promise<ParseResponse> {
  return parseStatement(path, await deps.getIdToken());
}

// A new file's first parse, sent before its entry is stored: storing it draws
// the new rows at once, and the request then leaves ahead of that drawing
// rather than behind it. The pass that reaches the entry takes this parse.
export function sendEarly(path: string, deps: ParseDeps): void {
  if (!deps.sentEarly || deps.sentEarly.has(path)) return;
  const reply = firstParse(path, deps);
  reply.catch(() => {}); // a failure is reported on the entry's own turn
  deps.sentEarly.set(path, reply);
}

function takeEarly(path: string, deps: ParseDeps): Promise<ParseResponse> | undefined {
  const reply = deps.sentEarly?.get(path);
  deps.sentEarly?.delete(path);
  return reply;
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
export function parseSender(pending: ImportQueueItem[], deps: ParseDeps) {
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
