// The insights of the statements on screen: worked out once per statements and period (the
// last answer is kept, so a page opened again or drawn again does not work them out again),
// in a worker where the browser has one, on the page where it has none or the worker fails.
import { startTransition, useEffect, useState } from "react";
import type { Statement } from "../../api/types";
import { insightFields, periodInsights, type Insights } from "./stats";

interface Kept {
  statements: Statement[];
  start: string | null;
  end: string | null;
  insights: Insights;
}

let kept: Kept | null = null;

function keptFor(statements: Statement[], start: string | null, end: string | null): Insights | null {
  return kept && kept.statements === statements && kept.start === start && kept.end === end ? kept.insights : null;
}

function keep(statements: Statement[], start: string | null, end: string | null): (insights: Insights) => Insights {
  return (insights) => {
    kept = { statements, start, end, insights };
    return insights;
  };
}

function inWorker(statements: Statement[], start: string | null, end: string | null): Promise<Insights> {
  return new Promise((resolve, reject) => {
    const worker = new Worker(new URL("./insights.worker.ts", import.meta.url), { type: "module" });
    worker.onmessage = (e: MessageEvent<Insights>) => {
      worker.terminate();
      resolve(e.data);
    };
    worker.onerror = (e) => {
      worker.terminate();
      reject(new Error(e.message || "the insights worker failed"));
    };
    worker.postMessage({ statements: insightFields(statements), start, end });
  });
}

export function useInsights(statements: Statement[], start: string | null, end: string | null): Insights | null {
  const noWorker = typeof Worker === "undefined";
  const [answer, setAnswer] = useState<Kept | null>(null);
  const ready =
    keptFor(statements, start, end) ??
    (answer && answer.statements === statements && answer.start === start && answer.end === end
      ? answer.insights
      : null) ??
    (noWorker ? keep(statements, start, end)(periodInsights(statements, start, end)) : null);

  useEffect(() => {
    if (ready) return;
    let live = true;
    void inWorker(statements, start, end)
      .catch((err) => {
        console.warn("Insights worked out on the page:", err);
        return periodInsights(statements, start, end);
      })
      .then(keep(statements, start, end))
      .then((insights) => {
        if (live) startTransition(() => setAnswer({ statements, start, end, insights }));
      });
    return () => {
      live = false;
    };
  }, [ready, statements, start, end]);
  return ready;
}
