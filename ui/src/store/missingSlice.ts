// The last missing-statement result of the open case; a change of the case or
// of an account's number drops it.
import type { StateCreator } from "zustand";
import type { MissingStatementResult } from "../api/types";
import type { CaseState } from "./caseStore";

export interface MissingSlice {
  missingResult: MissingStatementResult | null;
  setMissingResult: (result: MissingStatementResult | null) => void;
}

export const createMissingSlice: StateCreator<CaseState, [], [], MissingSlice> = (set) => ({
  missingResult: null,
  setMissingResult: (result) => set({ missingResult: result }),
});
