// The missing-statement result, asked for when the case holds none and no run
// is busy; a failure is not retried until the number of statements changes.
import { useEffect, useRef } from "react";
import type { MissingStatementResult } from "../../api/types";
import { useCaseStore } from "../../store/caseStore";

export function useMissingCheck(
  loaded: boolean,
  missingResult: MissingStatementResult | null,
  statementCount: number,
  busy: boolean,
) {
  const missingAsked = useRef<number | null>(null);
  useEffect(() => {
    if (!loaded || missingResult || statementCount === 0 || busy) return;
    if (missingAsked.current === statementCount) return;
    missingAsked.current = statementCount;
    useCaseStore
      .getState()
      .runMissingDetection()
      .catch(() => {});
  }, [loaded, missingResult, statementCount, busy]);
  useEffect(() => {
    if (missingResult) missingAsked.current = null;
  }, [missingResult]);
}
