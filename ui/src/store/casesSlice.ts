// The case list and the open case: made, renamed, removed and opened, each
// written through to the workspace.
import type { StateCreator } from "zustand";
import * as api from "../api";
import type { EntitySummary, WorkspaceEntity } from "../api/types";
import type { CaseState } from "./caseStore";
import { remember } from "./lastCase";
import { EMPTY_CASE } from "./snapshot";
import { later, writesSettled } from "./writeThrough";

export interface CasesSlice {
  activeEntity: WorkspaceEntity | null;
  entities: EntitySummary[];
  activeEntityId: string | null;

  setActiveEntity: (entity: WorkspaceEntity | null) => void;
  refreshEntitiesList: () => Promise<void>;
  createAndSwitchEntity: (holderName: string) => Promise<string>;
  renameEntityById: (entityId: string, holderName: string) => Promise<void>;
  removeEntity: (entityId: string) => Promise<void>;
}

export function newEntityId(): string {
  return `entity-${Date.now()}-${Math.random().toString(36).slice(2, 8).padEnd(6, "0")}`;
}

// A case from a record without an id is known by its holder name.
export const entityIdOf = (entity: WorkspaceEntity) => entity.id || entity.holderName;

export const createCasesSlice: StateCreator<CaseState, [], [], CasesSlice> = (set, get) => ({
  activeEntity: null,
  entities: [],
  activeEntityId: null,

  setActiveEntity: (entity) => {
    if (!entity) {
      set({ activeEntity: null, activeEntityId: null });
      return;
    }
    const id = entityIdOf(entity);
    later("Failed to save entity:", () => api.saveEntity(id, entity.holderName));
    remember(id);
    // Another case's refused documents and findings never carry over.
    const carry = get().activeEntityId === id ? {} : { rejectedDocuments: [], missingResult: null };
    set({ activeEntity: entity, activeEntityId: id, ...carry });
  },

  refreshEntitiesList: async () => {
    try {
      set({ entities: await api.listEntities() });
    } catch (err) {
      console.error("refreshEntitiesList:", err);
    }
  },

  createAndSwitchEntity: async (holderName) => {
    const name = holderName.trim();
    if (!name) throw new Error("Holder name is required");
    const id = newEntityId();
    await writesSettled();
    await api.createEntity(id, name);
    await get().refreshEntitiesList();
    set({ ...EMPTY_CASE, activeEntity: { id, holderName: name, accounts: [] }, activeEntityId: id });
    remember(id);
    return id;
  },

  renameEntityById: async (entityId, holderName) => {
    const name = holderName.trim();
    if (!name) throw new Error("Holder name cannot be empty");
    await writesSettled();
    await api.renameEntity(entityId, name);
    const s = get();
    const entities = s.entities.map((e) => (e.id === entityId ? { ...e, holderName: name } : e));
    if (s.activeEntityId !== entityId || !s.activeEntity) {
      set({ entities });
      return;
    }
    // The case's name is no account's holder: the statements keep theirs.
    set({ entities, activeEntity: { ...s.activeEntity, holderName: name } });
  },

  removeEntity: async (entityId) => {
    await writesSettled();
    await api.deleteEntity(entityId);
    const entities = get().entities.filter((e) => e.id !== entityId);
    set({ entities });
    if (get().activeEntityId !== entityId) return;
    const [next] = entities;
    if (next) {
      await get().switchToEntity(next.id);
      return;
    }
    remember(null);
    set({ ...EMPTY_CASE, activeEntity: null, activeEntityId: null });
  },
});
