// The step-by-step review: the editor opens on each uncategorised line the
// table would show, in its order, until none is left.
import type { Dispatch } from "react";
import { useCaseStore } from "../../store/caseStore";
import { buildRows, filterRows, sortRows } from "./rows";
import type { TableAction, TableView } from "./useTableView";
import type { ToastState } from "./useUndoToast";

export function useReview(
  view: Pick<TableView, "search" | "sortKey" | "sortDir">,
  dispatch: Dispatch<TableAction>,
  setToast: (toast: ToastState) => void,
) {
  const { search, sortKey, sortDir } = view;
  const nextUncategorised = (after?: string): string | null => {
    const rows = buildRows(useCaseStore.getState().allStatements);
    const candidates = sortRows(filterRows(rows, search, true), sortKey, sortDir);
    return candidates.find((r) => r.t.id !== after)?.t.id ?? null;
  };

  const continueReview = (justSaved: string) => {
    const next = nextUncategorised(justSaved);
    if (next) {
      dispatch({ type: "reviewNext", id: next });
      return;
    }
    dispatch({ type: "reviewDone" });
    setToast({ message: "All transactions categorised. 🎉" });
  };

  const startReview = () => {
    const first = nextUncategorised();
    if (!first) return;
    dispatch({ type: "reviewStart", id: first });
  };

  return { startReview, continueReview };
}
