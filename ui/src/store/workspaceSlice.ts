// The store's sync with the service's workspace: a scope's cases loaded at
// the start, and a case's statements, queue and refused documents loaded when
// it is opened.
import type { StateCreator } from "zustand";
import * as api from "../api";
import type { EntitySummary } from "../api/types";
import type { CaseState } from "./caseStore";
import { remember, remembered } from "./lastCase";
import { EMPTY_CASE, hydrate } from "./snapshot";
import { writesSettled } from "./writeThrough";

export interface WorkspaceSlice {
  entitySwitching: boolean;
  // False while a scope's workspace is being loaded, so a page that needs
  // statements can tell "not loaded yet" from "none".
  workspaceReady: boolean;

  initializeWorkspace: (scope: string) => Promise<void>;
  switchToEntity: (entityId: string) => Promise<void>;
}

type SetState = Parameters<StateCreator<CaseState>>[0];
type GetState = Parameters<StateCreator<CaseState>>[1];

async function listedEntities(): Promise<EntitySummary[]> {
  try {
    return await api.listEntities();
  } catch (err) {
    console.error("Failed to list entities — falling back to legacy single-entity load", err);
    return [];
  }
}

// A workspace without a case list: its one case, as the service keeps it.
async function openLegacyWorkspace(set: SetState): Promise<void> {
  try {
    const reply = await api.loadWorkspace();
    if (!reply.workspace) return;
    const snapshot = reply.workspace;
    const id = snapshot.activeEntity?.id ?? null;
    set({ ...hydrate(snapshot), activeEntityId: id });
    if (id) remember(id);
    try {
      set({ entities: await api.listEntities() });
    } catch {
      // the list comes again with the next refresh
    }
  } catch (err) {
    console.error("Legacy workspace fallback failed", err);
  }
}

// The scope's case to open: the one the window had open last, else the newest.
async function openFirstCase(set: SetState, get: GetState): Promise<void> {
  const list = await listedEntities();
  set({ entities: list });
  const wanted = remembered();
  const target = list.find((e) => e.id === wanted) ?? list[0];
  if (!target) {
    await openLegacyWorkspace(set);
    return;
  }
  try {
    await get().switchToEntity(target.id);
  } catch (err) {
    console.error("Failed to initialize workspace", err);
  }
}

export const createWorkspaceSlice: StateCreator<CaseState, [], [], WorkspaceSlice> = (set, get) => ({
  entitySwitching: false,
  workspaceReady: false,

  initializeWorkspace: async (scope) => {
    // A new scope starts from nothing: nothing of the previous user's cases
    // stays in memory, refused documents and findings included.
    set({ entities: [], activeEntity: null, activeEntityId: null, workspaceReady: false, ...EMPTY_CASE });
    try {
      await api.setWorkspaceScope(scope);
    } catch (err) {
      console.error("Failed to set workspace scope on sidecar", err);
    }
    await openFirstCase(set, get);
    set({ workspaceReady: true });
  },

  switchToEntity: async (entityId) => {
    set({ entitySwitching: true });
    try {
      await writesSettled();
      const reply = await api.getEntity(entityId);
      if (!reply.workspace) throw new Error(`Entity '${entityId}' returned an empty workspace`);
      const hydrated = hydrate(reply.workspace);
      set({ ...hydrated, activeEntityId: entityId });
      remember(entityId);
      void api.writeAhead(hydrated.allStatements ?? []);
    } catch (err) {
      console.error("switchToEntity failed:", err);
      throw err;
    } finally {
      set({ entitySwitching: false });
    }
  },
});
