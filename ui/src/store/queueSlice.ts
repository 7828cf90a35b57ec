// The import queue: one entry per file dropped on an account, from pending to
// read or refused.
import type { StateCreator } from "zustand";
import type { Statement, VerificationResult } from "../api/types";
import type { CaseState } from "./caseStore";

export type QueueStatus = "pending" | "parsing" | "done" | "error";

export interface ImportQueueItem {
  path: string;
  name: string;
  status: QueueStatus;
  accountId: string;
  reviewed?: boolean;
  txnCount?: number;
  period?: string;
  statement?: Statement;
  verification?: VerificationResult;
  error?: string;
  errorCode?: string;
  manualMappingRequired?: boolean;
  // The case's record of a refused file, for a row rebuilt from it.
  refusedId?: string;
}

export interface QueueChange {
  path: string;
  changes: Partial<ImportQueueItem>;
}

export interface QueueSlice {
  selectedFilePath: string | null;
  fileQueue: ImportQueueItem[];

  setSelectedFilePath: (path: string | null) => void;
  setFileQueue: (queue: ImportQueueItem[]) => void;
  updateQueueItem: (path: string, changes: Partial<ImportQueueItem>) => void;
  // Several entries' changes as one update of the queue, so the page draws once.
  updateQueueItems: (changes: QueueChange[]) => void;
  removeQueueItem: (path: string) => void;
}

export const createQueueSlice: StateCreator<CaseState, [], [], QueueSlice> = (set, get) => ({
  selectedFilePath: null,
  fileQueue: [],

  setSelectedFilePath: (path) => set({ selectedFilePath: path }),
  setFileQueue: (queue) => set({ fileQueue: queue }),
  updateQueueItem: (path, changes) => get().updateQueueItems([{ path, changes }]),
  updateQueueItems: (changes) => {
    if (changes.length === 0) return;
    const byPath = new Map<string, Partial<ImportQueueItem>>();
    for (const c of changes) byPath.set(c.path, { ...byPath.get(c.path), ...c.changes });
    set((s) => ({ fileQueue: s.fileQueue.map((q) => (byPath.has(q.path) ? { ...q, ...byPath.get(q.path) } : q)) }));
  },
  removeQueueItem: (path) => set((s) => ({ fileQueue: s.fileQueue.filter((q) => q.path !== path) })),
});
