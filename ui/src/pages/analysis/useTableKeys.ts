// Keys move through the shown rows while no dialog is open and no field has
// the focus: arrows select the next or previous line, Enter opens the editor,
// Escape clears the selection.
import { useEffect, type Dispatch } from "react";
import { moveSelection } from "./rows";
import type { TableAction } from "./useTableView";

export function useTableKeys(
  editorOpen: boolean,
  selectedId: string | null,
  shownIds: string[],
  dispatch: Dispatch<TableAction>,
) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (editorOpen) return;
      const el = document.activeElement;
      if (el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement || el instanceof HTMLSelectElement)
        return;
      if (e.key === "Escape") dispatch({ type: "select", id: null });
      else if (e.key === "Enter" && selectedId) {
        e.preventDefault();
        dispatch({ type: "openEditor" });
      } else if (e.key === "ArrowDown" || e.key === "ArrowUp") {
        e.preventDefault();
        dispatch({ type: "select", id: moveSelection(shownIds, selectedId, e.key) });
      }
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [editorOpen, selectedId, shownIds, dispatch]);
}
