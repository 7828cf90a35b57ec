// The case's refused documents: every file the service refused stays, with its
// reason, until the user removes it.
import type { StateCreator } from "zustand";
import * as api from "../api";
import type { HeldRejectedDocument, RejectedDocument } from "../api/types";
import type { CaseState } from "./caseStore";
import { later } from "./writeThrough";

export interface RejectedSlice {
  rejectedDocuments: HeldRejectedDocument[];
  addRejectedDocument: (accountId: string, document: RejectedDocument) => void;
  removeRejectedDocument: (id: string) => void;
}

// The record as the service stores it: the fields it knows, none it lacks.
function sentRecord(document: RejectedDocument): RejectedDocument {
  const sent: RejectedDocument = {
    id: document.id,
    file_name: document.file_name,
    error_code: document.error_code,
  };
  if (document.authenticity != null) sent.authenticity = document.authenticity;
  if (document.created_at != null) sent.created_at = document.created_at;
  return sent;
}

export const createRejectedSlice: StateCreator<CaseState, [], [], RejectedSlice> = (set) => ({
  rejectedDocuments: [],

  addRejectedDocument: (accountId, document) => {
    set((s) => {
      const exists = s.rejectedDocuments.some((d) => d.id === document.id);
      return {
        rejectedDocuments: exists
          ? s.rejectedDocuments.map((d) => (d.id === document.id ? document : d))
          : [...s.rejectedDocuments, document],
      };
    });
    const sent = sentRecord(document);
    later("Failed to persist rejected document:", () => api.saveRejectedDocument(accountId, sent));
  },

  removeRejectedDocument: (id) => {
    set((s) => ({ rejectedDocuments: s.rejectedDocuments.filter((d) => d.id !== id) }));
    later("Failed to delete rejected document:", () => api.deleteRejectedDocument(id));
  },
});
