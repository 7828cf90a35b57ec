// The money-flow graph worked out away from the page: over a case of years it takes longer
// than a frame. The statements come as the JSON text the page keeps of them for its requests.
import { graphAnswer } from "./graph";
import type { GraphAsked } from "./useMoneyFlowGraph";

self.onmessage = async (e: MessageEvent<Blob>) => {
  const asked = JSON.parse(await e.data.text()) as GraphAsked;
  self.postMessage(graphAnswer(asked.all, asked.shown ?? asked.all, asked.missing, asked.start, asked.end));
};
