// The insights of a period, worked out away from the page: over a case of years they take
// longer than a frame.
import { periodInsights } from "./stats";
import type { Statement } from "../../api/types";

interface Asked {
  statements: Statement[];
  start: string | null;
  end: string | null;
}

self.onmessage = (e: MessageEvent<Asked>) => {
  const { statements, start, end } = e.data;
  self.postMessage(periodInsights(statements, start, end));
};
