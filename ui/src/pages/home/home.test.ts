import { describe, expect, it } from "vitest";
import type { ModelStatus } from "../../api/types";
import { modelStatus } from "../../test/records";
import { caseSummaryLine } from "../cases/texts";
import { movedMessage } from "./saveAndOpen";
import { observeStall, STALL_AFTER_MS, type StallMemory } from "./useModelStatus";

const downloading = (bytes: number): ModelStatus =>
  modelStatus({
    state: "downloading",
    progress_pct: 10,
    downloaded_bytes: bytes,
    total_bytes: 1000,
  });

describe("stalled model download", () => {
  it("is stalled only once the count has not grown for the whole wait, and recovers when it grows", () => {
    const memory: StallMemory = { maxBytes: 0, grewAt: null };
    expect(observeStall(memory, downloading(100), 0)).toBe(false);
    expect(observeStall(memory, downloading(100), STALL_AFTER_MS - 1)).toBe(false);
    expect(observeStall(memory, downloading(100), STALL_AFTER_MS)).toBe(true);
    expect(observeStall(memory, downloading(150), STALL_AFTER_MS + 10)).toBe(false);
    // Leaving the download forgets what was seen.
    expect(observeStall(memory, { ...downloading(150), state: "error" }, STALL_AFTER_MS * 3)).toBe(false);
    expect(observeStall(memory, downloading(10), STALL_AFTER_MS * 3)).toBe(false);
  });
});

describe("texts", () => {
  it.each([
    [[], null],
    [["Falk"], 'This statement was previously attached to "Falk".'],
    [["Falk", "Holt", "Falk"], '3 statements were previously attached to "Falk", "Holt".'],
  ])("moved statements %o", (names, lead) => {
    const text = movedMessage(names);
    if (lead === null) expect(text).toBeNull();
    else
      expect(text).toBe(
        `${lead} They have been moved to this case. (Each PDF can only live in one case at a time. Re-importing the same file moves it.)`,
      );
  });

  it("summarises a case with plurals and thousands separators", () => {
    expect(caseSummaryLine({ accountCount: 1, statementCount: 2, transactionCount: 12345 })).toBe(
      "1 account · 2 statements · 12,345 txn",
    );
  });
});
