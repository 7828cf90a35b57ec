import type { MissingStatementResult } from "../../api/types";
import { useCaseStore } from "../../store/caseStore";

// The missing-statement result a report carries: the one the case holds, else
// asked for now (with the user's family decisions). A failed detection stops
// the export rather than letting the report say nothing is missing.
export async function heldOrDetectedMissing(): Promise<MissingStatementResult> {
  const store = useCaseStore.getState();
  if (store.missingResult) return store.missingResult;
  try {
    return await store.runMissingDetection();
  } catch (err) {
    throw new Error(`Missing-statement detection failed: ${err instanceof Error ? err.message : String(err)}`, {
      cause: err,
    });
  }
}
