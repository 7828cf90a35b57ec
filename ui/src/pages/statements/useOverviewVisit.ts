// Once per visit of the Import Overview: the shown statements become the
// case's, and those without any category are categorised one after the other.
// The run goes on in the background when the page is left.
import { useEffect, useRef } from "react";
import { useCaseStore } from "../../store/caseStore";
import { categoriseUncategorised } from "./categoriseRun";
import { overviewEntries } from "./overview";

export function useOverviewVisit(loaded: boolean) {
  const visited = useRef(false);
  useEffect(() => {
    if (visited.current || !loaded) return;
    visited.current = true;
    const shown = overviewEntries(useCaseStore.getState().fileQueue);
    console.log("[StatementOverviewView] Mounted. doneItems:", shown.length);
    if (shown.length === 0) return;
    // A statement that already names its account stays the same object, and the same list
    // stays the store's own: what the pages worked out from them still holds.
    const store = useCaseStore.getState();
    const next = shown.map((e) =>
      (e.statement.accountId ?? null) !== null ? e.statement : { ...e.statement, accountId: e.item.accountId },
    );
    const same = next.length === store.allStatements.length && next.every((s, i) => s === store.allStatements[i]);
    if (!same) store.setAllStatements(next);
    void categoriseUncategorised(shown.map((e) => e.statement.id));
  }, [loaded]);
}
