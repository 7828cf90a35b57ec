import { renderHook, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { FamilyTransferEntry, MissingStatementResult } from "../api/types";
import { only } from "../test/records";

vi.mock("../api/missing", () => ({ detectMissing: vi.fn(), validateFamily: vi.fn() }));
const { detectMissing } = vi.mocked(await import("../api/missing"));
const { useCaseStore } = await import("./caseStore");
const { statement } = await import("../test/factory");
const { rememberDecisions } = await import("./familyDecisions");
const { heldOrDetectedMissing } = await import("../pages/missing/heldOrDetected");
const { useMissingScan } = await import("../pages/missing/useMissingScan");
const { useMissingCheck } = await import("../pages/analysis/useMissingCheck");
const { useMissingDetection } = await import("../pages/report/useMissingDetection");
const initial = useCaseStore.getState();

const transfer = (name: string, extra: Partial<FamilyTransferEntry> = {}) =>
  only<FamilyTransferEntry>({
    iban: null,
    counterparty_name: name,
    user_validated: false,
    user_dismissed: false,
    ...extra,
  });
const detected = (names: string[], months = 0) =>
  only<MissingStatementResult>({
    missing_accounts: [],
    missing_months: Array.from({ length: months }, (_, i) => ({
      bank_name: "ING",
      account_number: "1",
      year: 2024,
      month: i + 1,
    })),
    family_transfers: names.map((n) => transfer(n)),
  });
const answers = () =>
  useCaseStore
    .getState()
    .missingResult?.family_transfers.map((f) => [f.counterparty_name, f.user_validated, f.user_dismissed]);

// A promise the test answers when it chooses.
function deferred<T>() {
  let resolve!: (v: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

const statements = [statement([{ amount: "-10.00" }])];

beforeEach(() => {
  window.localStorage.clear();
  detectMissing.mockReset();
  useCaseStore.setState(initial, true);
  useCaseStore.setState({ activeEntityId: "case-1", allStatements: statements, missingResult: null });
});

describe("the stored missing-statement result keeps the user's family answers", () => {
  // Every page that may be the first to run the detection.
  const paths: Array<[string, () => unknown]> = [
    ["the Report page", () => renderHook(() => useMissingDetection(statements))],
    ["the Analysis page", () => renderHook(() => useMissingCheck(true, null, statements.length, false))],
    ["the Missing page", () => renderHook(() => useMissingScan(statements.length, "case-1"))],
    ["an export", () => heldOrDetectedMissing()],
  ];

  it.each(paths)("when %s runs the detection", async (_, run) => {
    rememberDecisions("case-1", [
      transfer("Mira Falk", { user_dismissed: true }),
      transfer("Otto Falk", { user_validated: true }),
    ]);
    detectMissing.mockResolvedValue(detected(["Mira Falk", "Otto Falk", "Ina Falk"]));
    run();
    await waitFor(() =>
      expect(answers()).toEqual([
        ["Mira Falk", false, true],
        ["Otto Falk", true, false],
        ["Ina Falk", false, false],
      ]),
    );
  });
});

describe("a detection that answers late", () => {
  it("never replaces the result of a run started after it", async () => {
    const first = deferred<MissingStatementResult>();
    detectMissing.mockReturnValueOnce(first.promise).mockResolvedValueOnce(detected([], 2));
    const older = useCaseStore.getState().runMissingDetection();
    await useCaseStore.getState().runMissingDetection();
    first.resolve(detected([], 5));
    await older;
    expect(useCaseStore.getState().missingResult?.missing_months).toHaveLength(2);
  });

  it("is not stored in a case opened since", async () => {
    const reply = deferred<MissingStatementResult>();
    detectMissing.mockReturnValueOnce(reply.promise);
    const run = useCaseStore.getState().runMissingDetection();
    useCaseStore.setState({ activeEntityId: "case-2", missingResult: null });
    reply.resolve(detected([], 3));
    await run;
    expect(useCaseStore.getState().missingResult).toBeNull();
  });
});
