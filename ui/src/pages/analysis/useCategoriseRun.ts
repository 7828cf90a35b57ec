// The Analysis page's categorisation runs: the automatic one over the
// statements that have no categories yet (once per change of their number)
// and the full re-run the user asks for. One run at a time; its progress,
// counts and error move together.
import { useCallback, useEffect, useReducer, useRef } from "react";
import { useCaseStore } from "../../store/caseStore";
import { errorText } from "../cases/texts";
import { categoriseOne, needsCategories, type CategoriseCounts } from "../statements/categoriseRun";

export interface RunState {
  busy: boolean;
  progress: { current: number; total: number } | null;
  counts: CategoriseCounts | null;
  error: string | null;
}

type RunAction =
  | { type: "start" }
  | { type: "progress"; current: number; total: number }
  | { type: "end" }
  | { type: "counts"; counts: CategoriseCounts }
  | { type: "error"; message: string | null };

const IDLE: RunState = { busy: false, progress: null, counts: null, error: null };

function runReducer(state: RunState, action: RunAction): RunState {
  switch (action.type) {
    case "start":
      return { ...state, busy: true };
    case "progress":
      return { ...state, progress: { current: action.current, total: action.total } };
    case "end":
      return { ...state, busy: false, progress: null };
    case "counts":
      return { ...state, counts: action.counts };
    case "error":
      return { ...state, error: action.message };
  }
}

const statementsNow = () => useCaseStore.getState().allStatements;
const addCounts = (a: CategoriseCounts, b: Partial<CategoriseCounts>): CategoriseCounts => ({
  rule_count: a.rule_count + (b.rule_count ?? 0),
  cached_count: a.cached_count + (b.cached_count ?? 0),
  uncategorised_count: a.uncategorised_count + (b.uncategorised_count ?? 0),
});
const NO_COUNTS: CategoriseCounts = { rule_count: 0, cached_count: 0, uncategorised_count: 0 };

export function useCategoriseRun(loaded: boolean, statementCount: number) {
  const [state, dispatch] = useReducer(runReducer, IDLE);
  // Read by the runs themselves, which must not wait for a render to see it.
  const busyRef = useRef(false);

  const startBusy = useCallback(() => {
    busyRef.current = true;
    dispatch({ type: "start" });
  }, []);
  const endBusy = useCallback(() => {
    busyRef.current = false;
    dispatch({ type: "end" });
  }, []);
  const setError = useCallback((message: string | null) => dispatch({ type: "error", message }), []);
  const setCounts = useCallback((counts: CategoriseCounts) => dispatch({ type: "counts", counts }), []);

  // Categorises the statements without any category, once per change of the
  // number of statements.
  useEffect(() => {
    if (!loaded || busyRef.current) return;
    const todo = statementsNow().filter(needsCategories);
    if (todo.length === 0) return;
    let live = true;
    void (async () => {
      startBusy();
      let sum = NO_COUNTS;
      try {
        for (const [i, s] of todo.entries()) {
          if (live) dispatch({ type: "progress", current: i + 1, total: todo.length });
          try {
            const reply = await categoriseOne(s.id, true);
            if (!reply) continue;
            sum = addCounts(sum, reply);
            if (reply.error && live) setError(reply.error);
          } catch (err) {
            if (live) setError(errorText(err, "Categorisation failed"));
          }
        }
        if (live) setCounts(sum);
      } finally {
        if (live) endBusy();
        else busyRef.current = false;
      }
    })();
    return () => {
      live = false;
    };
  }, [statementCount, loaded, startBusy, endBusy, setError, setCounts]);

  // Every statement again, in order; the first failure stops the run.
  const recategoriseAll = useCallback(async (): Promise<CategoriseCounts> => {
    const all = statementsNow();
    let sum = NO_COUNTS;
    for (const [i, s] of all.entries()) {
      dispatch({ type: "progress", current: i + 1, total: all.length });
      const reply = await categoriseOne(s.id, false);
      if (reply) sum = addCounts(sum, reply);
    }
    return sum;
  }, []);

  // The full re-run the user asks for, unless a run is busy: its counts, or its failure as the error.
  const runAllNow = useCallback(async () => {
    if (busyRef.current) return;
    startBusy();
    setError(null);
    try {
      setCounts(await recategoriseAll());
    } catch (err) {
      setError(errorText(err, "Batch categorisation failed"));
    } finally {
      endBusy();
    }
  }, [startBusy, endBusy, setError, setCounts, recategoriseAll]);

  return { ...state, busyRef, startBusy, endBusy, setError, setCounts, recategoriseAll, runAllNow };
}
