import { useEffect } from "react";
import type { Statement } from "../../api/types";
import { useCaseStore } from "../../store/caseStore";

// The case's missing-statement result, asked for once when the case holds none.
export function useMissingDetection(allStatements: Statement[]): void {
  useEffect(() => {
    if (allStatements.length === 0 || useCaseStore.getState().missingResult) return;
    useCaseStore
      .getState()
      .runMissingDetection()
      .catch((err: unknown) => console.error("Missing-statement detection failed:", err));
  }, [allStatements]);
}
