// What the Analysis page's table shows and where the user is in it: the
// search, the order, the uncategorised filter, the selected line, the category
// editor and the step-by-step review. A review moves several of these at once,
// so they change together through one reducer.
import { useReducer } from "react";
import type { SortDir, SortKey } from "./rows";

export interface TableView {
  search: string;
  sortKey: SortKey;
  sortDir: SortDir;
  uncategorisedOnly: boolean;
  selectedId: string | null;
  editorOpen: boolean;
  reviewMode: boolean;
}

export type TableAction =
  | { type: "search"; text: string }
  | { type: "sort"; key: SortKey }
  | { type: "toggleFilter" }
  | { type: "select"; id: string | null }
  | { type: "openEditor" }
  // The editor closes for a save; the review, if any, goes on.
  | { type: "editorSaved" }
  // The editor closes without a save; a review ends with it.
  | { type: "closeEditor" }
  // The review starts at this line, or moves on to it.
  | { type: "reviewStart"; id: string }
  | { type: "reviewNext"; id: string }
  | { type: "reviewDone" };

export const START_VIEW: TableView = {
  search: "",
  sortKey: "date",
  sortDir: "asc",
  uncategorisedOnly: false,
  selectedId: null,
  editorOpen: false,
  reviewMode: false,
};

export function tableReducer(view: TableView, action: TableAction): TableView {
  switch (action.type) {
    case "search":
      return { ...view, search: action.text };
    case "sort":
      if (action.key === view.sortKey) return { ...view, sortDir: view.sortDir === "asc" ? "desc" : "asc" };
      return { ...view, sortKey: action.key, sortDir: "asc" };
    case "toggleFilter":
      return { ...view, uncategorisedOnly: !view.uncategorisedOnly };
    case "select":
      return { ...view, selectedId: action.id };
    case "openEditor":
      return { ...view, editorOpen: true };
    case "editorSaved":
      return { ...view, editorOpen: false };
    case "closeEditor":
      return view.reviewMode
        ? { ...view, editorOpen: false, reviewMode: false, selectedId: null }
        : { ...view, editorOpen: false };
    case "reviewStart":
      return { ...view, reviewMode: true, uncategorisedOnly: true, selectedId: action.id, editorOpen: true };
    case "reviewNext":
      return { ...view, selectedId: action.id, editorOpen: true };
    case "reviewDone":
      return { ...view, reviewMode: false, uncategorisedOnly: false, selectedId: null };
  }
}

export function useTableView() {
  return useReducer(tableReducer, START_VIEW);
}
