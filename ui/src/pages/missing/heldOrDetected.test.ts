import { beforeEach, describe, expect, it, vi } from "vitest";
import type { MissingMonthEntry, MissingStatementResult } from "../../api/types";
import { only } from "../../test/records";

vi.mock("../../api/missing", () => ({ detectMissing: vi.fn() }));
const { detectMissing } = vi.mocked(await import("../../api/missing"));
const { useCaseStore } = await import("../../store/caseStore");
const { heldOrDetectedMissing } = await import("./heldOrDetected");

const result = (months: number): MissingStatementResult =>
  only<MissingStatementResult>({
    missing_accounts: [],
    family_transfers: [],
    missing_months: Array.from({ length: months }, (_, i) => only<MissingMonthEntry>({ year: 2024, month: i + 1 })),
  });

describe("the missing-statement result an export carries", () => {
  beforeEach(() => {
    detectMissing.mockReset();
    useCaseStore.setState({ missingResult: null, allStatements: [], activeEntityId: null });
  });

  it("is the one the case holds, without asking again", async () => {
    const held = result(1);
    useCaseStore.setState({ missingResult: held });
    await expect(heldOrDetectedMissing()).resolves.toBe(held);
    expect(detectMissing).not.toHaveBeenCalled();
  });

  it("is asked for when the case holds none, and kept", async () => {
    detectMissing.mockResolvedValue(result(4));
    const got = await heldOrDetectedMissing();
    expect(got.missing_months).toHaveLength(4);
    expect(useCaseStore.getState().missingResult).toBe(got);
  });

  it("stops the export when detection fails", async () => {
    detectMissing.mockRejectedValue(new Error("Service unreachable"));
    await expect(heldOrDetectedMissing()).rejects.toThrow("Missing-statement detection failed: Service unreachable");
    expect(useCaseStore.getState().missingResult).toBeNull();
  });
});
