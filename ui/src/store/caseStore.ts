// The open case, shared by every page: its statements, the import queue, the
// active case with its accounts, the case list, refused documents and the last
// missing-statement result. It is a cache of the workspace in the service:
// every change is written through the workspace routes. Each concern is a
// slice of its own, composed here.
import { create } from "zustand";
import { createAccountsSlice, type AccountsSlice } from "./accountsSlice";
import { createCasesSlice, type CasesSlice } from "./casesSlice";
import { createMissingSlice, type MissingSlice } from "./missingSlice";
import { createQueueSlice, type QueueSlice } from "./queueSlice";
import { createRejectedSlice, type RejectedSlice } from "./rejectedSlice";
import { createStatementsSlice, type StatementsSlice } from "./statementsSlice";
import { createWorkspaceSlice, type WorkspaceSlice } from "./workspaceSlice";

export type { ImportQueueItem, QueueChange, QueueStatus } from "./queueSlice";
export { LAST_ENTITY_KEY } from "./lastCase";
export { newEntityId } from "./casesSlice";
export { writesSettled } from "./writeThrough";

// What the window holds beside the case: the service's port and the currency
// the analysis views and exports work on.
interface SessionSlice {
  sidecarPort: number | null;
  // A currency code; the first currency of the case when none is chosen or
  // the case lacks it.
  chosenCurrency: string | null;
  setSidecarPort: (port: number | null) => void;
  setChosenCurrency: (code: string | null) => void;
}

export type CaseState = SessionSlice &
  QueueSlice &
  StatementsSlice &
  RejectedSlice &
  MissingSlice &
  CasesSlice &
  AccountsSlice &
  WorkspaceSlice;

export const useCaseStore = create<CaseState>()((set, get, store) => ({
  sidecarPort: null,
  chosenCurrency: null,
  setSidecarPort: (port) => set({ sidecarPort: port }),
  setChosenCurrency: (code) => set({ chosenCurrency: code }),

  ...createQueueSlice(set, get, store),
  ...createStatementsSlice(set, get, store),
  ...createRejectedSlice(set, get, store),
  ...createMissingSlice(set, get, store),
  ...createCasesSlice(set, get, store),
  ...createAccountsSlice(set, get, store),
  ...createWorkspaceSlice(set, get, store),
}));
