import { act, renderHook, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { statement } from "../../test/factory";
import type { Statement } from "../../api/types";
import { buildShownGraph, graphAnswer } from "./graph";
import type { GraphAsked } from "./useMoneyFlowGraph";
import { blobText } from "../../test/blobText";

// A worker that answers as graph.worker does, when the test lets it; or one that fails.
class HeldWorker {
  static made: HeldWorker[] = [];
  static failing = false;
  onmessage: ((e: { data: unknown }) => void) | null = null;
  onerror: ((e: { message: string }) => void) | null = null;
  body: Blob | null = null;
  constructor() {
    HeldWorker.made.push(this);
  }
  postMessage(body: Blob) {
    this.body = body;
  }
  terminate() {}
  async answer() {
    if (HeldWorker.failing) return this.onerror?.({ message: "no worker here" });
    const asked = JSON.parse(await blobText(this.body!)) as GraphAsked;
    this.onmessage?.({ data: graphAnswer(asked.all, asked.shown ?? asked.all, asked.missing, asked.start, asked.end) });
  }
}

async function hook() {
  vi.stubGlobal("Worker", HeldWorker);
  return import("./useMoneyFlowGraph");
}

const twoMonths = () => [
  statement([
    { date: "2024-01-05", amount: "-0.15", category: "Fees", description: "BANK FEE" },
    { date: "2024-02-05", amount: "12.30", category: "Income", description: "SALARY" },
  ]),
];

async function answerLast() {
  await waitFor(() => expect(HeldWorker.made.at(-1)?.body).toBeTruthy());
  await act(() => HeldWorker.made.at(-1)!.answer());
}

afterEach(() => {
  HeldWorker.made = [];
  HeldWorker.failing = false;
  vi.unstubAllGlobals();
});

describe("the money-flow graph off the page", () => {
  it("is the graph of the statements the page holds, and is kept for them", async () => {
    const { useMoneyFlowGraph } = await hook();
    const all = twoMonths();
    const { result, rerender } = renderHook(() => useMoneyFlowGraph(all, all, null, null, null));
    expect(result.current).toEqual({ answer: null, pending: true });
    await answerLast();
    expect(result.current.pending).toBe(false);
    expect(result.current.answer?.graph).toEqual(buildShownGraph(all, all, null, null, null));
    rerender();
    expect(HeldWorker.made).toHaveLength(1);
  });

  it("keeps the last graph of the same statements on screen while another period is worked out, never another case's", async () => {
    const { useMoneyFlowGraph } = await hook();
    const first = twoMonths();
    const other = twoMonths();
    const { result, rerender } = renderHook(
      ({ all, start }: { all: Statement[]; start: string | null }) => useMoneyFlowGraph(all, all, null, start, null),
      { initialProps: { all: first, start: null as string | null } },
    );
    await answerLast();
    const whole = result.current.answer?.graph;
    rerender({ all: first, start: "2024-02-01" });
    expect(result.current).toEqual({ answer: { graph: whole, error: null }, pending: true });
    await answerLast();
    expect(result.current.answer?.graph?.transaction_count).toBe(1);
    rerender({ all: other, start: null });
    expect(result.current).toEqual({ answer: null, pending: true });
  });

  it("says the graph's own error, and works the graph out on the page when the worker fails", async () => {
    const { useMoneyFlowGraph } = await hook();
    const all = twoMonths();
    const empty = renderHook(() => useMoneyFlowGraph(all, all, null, "2030-01-01", "2030-12-31"));
    await answerLast();
    expect(empty.result.current.answer).toEqual({ graph: null, error: "No transactions found in the selected period" });
    HeldWorker.failing = true;
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const failed = renderHook(() => useMoneyFlowGraph(all, all, null, null, "2024-01-31"));
    await answerLast();
    await waitFor(() => expect(failed.result.current.pending).toBe(false));
    expect(failed.result.current.answer?.graph?.total_debit).toBe("0.15");
    expect(warn).toHaveBeenCalled();
  });
});
