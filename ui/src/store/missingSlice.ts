// The last missing-statement result of the open case; a change of the case or
// of an account's number drops it. Every page runs the detection through
// runMissingDetection, so the stored result always carries the user's saved
// family decisions.
import type { StateCreator } from "zustand";
import { detectMissing } from "../api/missing";
import type { MissingStatementResult } from "../api/types";
import { withRememberedDecisions } from "./familyDecisions";
import type { CaseState } from "./caseStore";

export interface MissingSlice {
  missingResult: MissingStatementResult | null;
  setMissingResult: (result: MissingStatementResult | null) => void;
  // Detects over the case's statements, lays the saved decisions over the
  // answer and stores it; rejects when the detection fails.
  runMissingDetection: () => Promise<MissingStatementResult>;
}

export const createMissingSlice: StateCreator<CaseState, [], [], MissingSlice> = (set, get) => {
  // Runs are numbered so an answer that comes back late never replaces a
  // newer run's result, nor lands in a case opened since.
  let lastRun = 0;
  let lastStored = 0;
  return {
    missingResult: null,
    setMissingResult: (result) => set({ missingResult: result }),
    runMissingDetection: async () => {
      const run = ++lastRun;
      const caseId = get().activeEntityId;
      const reply = await detectMissing(get().allStatements);
      const result = withRememberedDecisions(caseId, reply);
      if (run > lastStored && get().activeEntityId === caseId) {
        lastStored = run;
        set({ missingResult: result });
      }
      return result;
    },
  };
};
