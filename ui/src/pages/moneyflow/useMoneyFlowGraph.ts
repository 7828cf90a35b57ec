// The money-flow graph of the statements on screen: worked out once per statements, findings
// and period (the last answer is kept, so a page opened again or drawn again does not work it
// out again), in a worker where the browser has one, on the page where it has none or the
// worker fails. While a new graph is worked out, the last one stays on screen.
import { startTransition, useEffect, useState } from "react";
import type { MissingStatementResult, Statement } from "../../api/types";
import { jsonBody, writeAhead } from "../../api/http";
import { graphAnswer, type GraphAnswer } from "./graph";

// What the worker is sent; `shown` is null when it is the whole case.
export interface GraphAsked {
  all: Statement[];
  shown: Statement[] | null;
  missing: MissingStatementResult | null;
  start: string | null;
  end: string | null;
}

type Inputs = [Statement[], Statement[], MissingStatementResult | null, string | null, string | null];

interface Kept {
  inputs: Inputs;
  answer: GraphAnswer;
}

let kept: Kept | null = null;
let asks = 0;

const same = (a: Inputs, b: Inputs) => a.every((v, i) => Object.is(v, b[i]));

const onPage = (...inputs: Inputs): GraphAnswer => graphAnswer(...inputs);

// The kept answer for the inputs; without workers it is worked out here and now.
function keptFor(inputs: Inputs): GraphAnswer | null {
  if (kept && same(kept.inputs, inputs)) return kept.answer;
  if (typeof Worker !== "undefined") return null;
  return keep(inputs, onPage(...inputs)).answer;
}

function keep(inputs: Inputs, answer: GraphAnswer): Kept {
  kept = { inputs, answer };
  return kept;
}

async function inWorker(...[all, shown, missing, start, end]: Inputs): Promise<GraphAnswer> {
  // The statements' texts are the ones the page's requests send; most are written already.
  await writeAhead(all);
  await writeAhead(shown);
  const asked: GraphAsked = { all, shown: shown === all ? null : shown, missing, start, end };
  const body = jsonBody(asked);
  return new Promise((resolve, reject) => {
    const worker = new Worker(new URL("./graph.worker.ts", import.meta.url), { type: "module" });
    worker.onmessage = (e: MessageEvent<GraphAnswer>) => {
      worker.terminate();
      resolve(e.data);
    };
    worker.onerror = (e) => {
      worker.terminate();
      reject(new Error(e.message || "the money-flow worker failed"));
    };
    worker.postMessage(body);
  });
}

// The graph for the inputs and whether it is still being worked out: then the answer is the
// last one of the same statements, or null.
export function useMoneyFlowGraph(...inputs: Inputs): { answer: GraphAnswer | null; pending: boolean } {
  const [all, shown, missing, start, end] = inputs;
  const [last, setLast] = useState<Kept | null>(kept);
  const ready = keptFor(inputs);

  useEffect(() => {
    if (ready) return;
    let live = true;
    const asked: Inputs = [all, shown, missing, start, end];
    const turn = ++asks;
    void inWorker(...asked)
      .catch((err) => {
        console.warn("Money-flow graph worked out on the page:", err);
        return onPage(...asked);
      })
      .then((answer) => {
        // An answer that a later question overtook is not kept over that one's.
        if (turn !== asks) return;
        const now = keep(asked, answer);
        if (live) startTransition(() => setLast(now));
      });
    return () => {
      live = false;
    };
  }, [ready, all, shown, missing, start, end]);
  // Only a graph of the same statements stands in (another period or findings), never one of
  // another case or currency.
  const standIn = last && last.inputs[0] === all && last.inputs[1] === shown ? last.answer : null;
  return { answer: ready ?? standIn, pending: ready === null };
}
