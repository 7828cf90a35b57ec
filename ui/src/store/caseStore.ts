// The open case, shared by every page: its statements, the import queue, the
// active case with its accounts, the case list, refused documents and the last
// missing-statement result. It is a cache of the workspace in the service:
// every change is written through the workspace routes.
import { create } from "zustand";
import * as api from "../api";
import type {
  EntitySummary,
  HeldRejectedDocument,
  MissingStatementResult,
  RejectedDocument,
  Statement,
  Transaction,
  VerificationResult,
  WorkspaceAccount,
  WorkspaceEntity,
  WorkspaceSnapshot,
} from "../api/types";
import { periodLabel } from "../lib/period";
import { recomputeVerification, statementWithout } from "./recompute";
import { refusalReason } from "../lib/refusal";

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

export const LAST_ENTITY_KEY = "kestrova.last_active_entity_id";

// Every access checks that browser storage is there and usable.
function storage(): Storage | null {
  try {
    return typeof window !== "undefined" && window.localStorage ? window.localStorage : null;
  } catch {
    return null;
  }
}
function remember(id: string | null): void {
  try {
    const s = storage();
    if (!s) return;
    if (id === null) s.removeItem(LAST_ENTITY_KEY);
    else s.setItem(LAST_ENTITY_KEY, id);
  } catch {
    // storage refused: the next start opens the newest case instead
  }
}
function remembered(): string | null {
  try {
    return storage()?.getItem(LAST_ENTITY_KEY) ?? null;
  } catch {
    return null;
  }
}

// Write-throughs that the caller does not wait for go out one after another,
// in the order of the changes: sent side by side, an account could reach the
// service before its case and be refused. A failure is logged.
let writes: Promise<void> = Promise.resolve();

function later(what: string, write: () => Promise<unknown>): void {
  writes = writes.then(async () => {
    try {
      await write();
    } catch (err) {
      console.error(what, err);
    }
  });
}

// Resolves once every write-through queued so far has been answered; the
// writes that callers wait for go after them.
export function writesSettled(): Promise<void> {
  return writes;
}

export function newEntityId(): string {
  return `entity-${Date.now()}-${Math.random().toString(36).slice(2, 8).padEnd(6, "0")}`;
}

export interface CaseState {
  sidecarPort: number | null;
  currentStatement: Statement | null;
  allStatements: Statement[];
  verificationResult: VerificationResult | null;
  selectedFilePath: string | null;
  fileQueue: ImportQueueItem[];
  missingResult: MissingStatementResult | null;
  activeEntity: WorkspaceEntity | null;
  entities: EntitySummary[];
  activeEntityId: string | null;
  entitySwitching: boolean;
  rejectedDocuments: HeldRejectedDocument[];
  // False while a scope's workspace is being loaded, so a page that needs
  // statements can tell "not loaded yet" from "none".
  workspaceReady: boolean;
  // The currency the analysis views and exports work on (a code); the first
  // currency of the case when none is chosen or the case lacks it.
  chosenCurrency: string | null;

  setSidecarPort: (port: number | null) => void;
  setAllStatements: (statements: Statement[]) => void;
  setSelectedFilePath: (path: string | null) => void;
  setFileQueue: (queue: ImportQueueItem[]) => void;
  setMissingResult: (result: MissingStatementResult | null) => void;
  updateQueueItem: (path: string, changes: Partial<ImportQueueItem>) => void;
  // Several entries' changes as one update of the queue, so the page draws once.
  updateQueueItems: (changes: QueueChange[]) => void;
  removeQueueItem: (path: string) => void;
  setStatement: (statement: Statement | null, verification: VerificationResult | null) => void;

  updateTransactions: (changed: Array<Partial<Transaction> & { id: string }>) => void;
  setStatementTransactions: (statementId: string, transactions: Transaction[]) => void;
  removeTransaction: (transactionId: string) => void;

  addRejectedDocument: (accountId: string, document: RejectedDocument) => void;
  removeRejectedDocument: (id: string) => void;
  removeStatement: (statementId: string) => Promise<void>;

  setActiveEntity: (entity: WorkspaceEntity | null) => void;
  addBankAccount: (account: WorkspaceAccount) => void;
  removeBankAccount: (accountId: string) => void;
  updateBankAccount: (accountId: string, changes: Partial<WorkspaceAccount>) => void;

  initializeWorkspace: (scope: string) => Promise<void>;
  refreshEntitiesList: () => Promise<void>;
  switchToEntity: (entityId: string) => Promise<void>;
  createAndSwitchEntity: (holderName: string) => Promise<string>;
  renameEntityById: (entityId: string, holderName: string) => Promise<void>;
  removeEntity: (entityId: string) => Promise<void>;
  setChosenCurrency: (code: string | null) => void;
}

const EMPTY_CASE = {
  allStatements: [] as Statement[],
  fileQueue: [] as ImportQueueItem[],
  rejectedDocuments: [] as HeldRejectedDocument[],
  currentStatement: null,
  verificationResult: null,
  missingResult: null,
};

function hydrate(snapshot: WorkspaceSnapshot): Partial<CaseState> {
  const entries = snapshot.statements ?? [];
  const allStatements = entries.map((e) => ({ ...e.statement, accountId: e.accountId }));
  const fileQueue: ImportQueueItem[] = entries.map((e, i) => ({
    path: e.statement.id,
    name: e.statement.file_name || "Imported Statement",
    status: "done",
    reviewed: true,
    txnCount: e.statement.transactions?.length ?? 0,
    period: periodLabel(e.statement.period_start, e.statement.period_end),
    statement: allStatements[i],
    verification: e.verification ?? undefined,
    accountId: e.accountId,
  }));
  // Refused files stay on their cards, with their reason, until removed.
  for (const d of snapshot.rejectedDocuments ?? []) {
    fileQueue.push({
      path: d.id,
      name: d.file_name || "Refused document",
      status: "error",
      error: refusalReason(d.error_code),
      errorCode: d.error_code ?? undefined,
      accountId: d.account_id,
      refusedId: d.id,
    });
  }
  return {
    allStatements,
    fileQueue,
    currentStatement: allStatements[0] ?? null,
    verificationResult: entries[0]?.verification ?? null,
    activeEntity: snapshot.activeEntity,
    missingResult: null,
    rejectedDocuments: snapshot.rejectedDocuments ?? [],
  };
}

// Whether a statement's holder came from its card rather than its page: it has
// none, the card's own, or the case's name that earlier versions stamped on
// statements of cards without a holder. A holder the page printed is evidence
// and stays when the card's holder changes.
function tookCardHolder(st: Statement, account: WorkspaceAccount, entity: WorkspaceEntity): boolean {
  const holder = (st.account_holder ?? "").trim();
  return holder === "" || holder === account.accountHolder.trim() || holder === entity.holderName.trim();
}

function verificationOf(queue: ImportQueueItem[], statementId: string): VerificationResult | null {
  return queue.find((q) => q.statement?.id === statementId)?.verification ?? null;
}

export const useCaseStore = create<CaseState>()((set, get) => {
  // Saves a statement again when it belongs to an account and its queue entry
  // has a verification to go with it.
  const resave = (statement: Statement) => {
    const verification = verificationOf(get().fileQueue, statement.id);
    if (!statement.accountId || !verification) return;
    const accountId = statement.accountId;
    later("Failed to save statement:", () => api.saveStatement(accountId, statement, verification));
  };

  const entityIdOf = (entity: WorkspaceEntity) => entity.id || entity.holderName;

  const afterStatementsDropped = (remaining: Statement[], queue: ImportQueueItem[]) => {
    const current = get().currentStatement;
    if (current && remaining.some((s) => s.id === current.id)) return {};
    const first = remaining[0] ?? null;
    return { currentStatement: first, verificationResult: first ? verificationOf(queue, first.id) : null };
  };

  return {
    sidecarPort: null,
    currentStatement: null,
    allStatements: [],
    verificationResult: null,
    selectedFilePath: null,
    fileQueue: [],
    missingResult: null,
    activeEntity: null,
    entities: [],
    activeEntityId: null,
    entitySwitching: false,
    rejectedDocuments: [],
    workspaceReady: false,
    chosenCurrency: null,

    setSidecarPort: (port) => set({ sidecarPort: port }),
    setChosenCurrency: (code) => set({ chosenCurrency: code }),
    setAllStatements: (statements) => set({ allStatements: statements }),
    setSelectedFilePath: (path) => set({ selectedFilePath: path }),
    setFileQueue: (queue) => set({ fileQueue: queue }),
    setMissingResult: (result) => set({ missingResult: result }),
    updateQueueItem: (path, changes) => get().updateQueueItems([{ path, changes }]),
    updateQueueItems: (changes) => {
      if (changes.length === 0) return;
      const byPath = new Map<string, Partial<ImportQueueItem>>();
      for (const c of changes) byPath.set(c.path, { ...byPath.get(c.path), ...c.changes });
      set((s) => ({ fileQueue: s.fileQueue.map((q) => (byPath.has(q.path) ? { ...q, ...byPath.get(q.path) } : q)) }));
    },
    removeQueueItem: (path) => set((s) => ({ fileQueue: s.fileQueue.filter((q) => q.path !== path) })),
    setStatement: (statement, verification) =>
      set((s) => ({
        currentStatement: statement,
        verificationResult: verification,
        allStatements:
          statement && !s.allStatements.some((x) => x.id === statement.id)
            ? [...s.allStatements, statement]
            : s.allStatements,
      })),

    updateTransactions: (changed) => {
      const byId = new Map(changed.map((t) => [t.id, t]));
      const merge = (st: Statement): Statement =>
        st.transactions.some((t) => byId.has(t.id))
          ? { ...st, transactions: st.transactions.map((t) => (byId.has(t.id) ? { ...t, ...byId.get(t.id) } : t)) }
          : st;
      set((s) => {
        const allStatements = s.allStatements.map(merge);
        return {
          allStatements,
          currentStatement: s.currentStatement ? merge(s.currentStatement) : null,
          fileQueue: s.fileQueue.map((q) => {
            if (!q.statement) return q;
            const updated = allStatements.find((x) => x.id === q.statement!.id) ?? q.statement;
            return { ...q, statement: { ...updated, deleted_transactions: q.statement.deleted_transactions ?? [] } };
          }),
        };
      });
    },

    setStatementTransactions: (statementId, transactions) => {
      const target = get().allStatements.find((s) => s.id === statementId);
      const replace = (st: Statement): Statement => (st.id === statementId ? { ...st, transactions } : st);
      set((s) => ({
        allStatements: s.allStatements.map(replace),
        currentStatement: s.currentStatement ? replace(s.currentStatement) : null,
        fileQueue: s.fileQueue.map((q) =>
          q.statement?.id === statementId ? { ...q, statement: replace(q.statement) } : q,
        ),
      }));
      if (target) resave({ ...target, transactions });
    },

    removeTransaction: (transactionId) => {
      const s = get();
      const changed = new Map<string, Statement>();
      for (const st of s.allStatements) {
        if (st.transactions.some((t) => t.id === transactionId))
          changed.set(st.id, statementWithout(st, transactionId));
      }
      const current = s.currentStatement;
      if (current && !changed.has(current.id) && current.transactions.some((t) => t.id === transactionId)) {
        changed.set(current.id, statementWithout(current, transactionId));
      }
      if (changed.size === 0) return;
      const verifications = new Map<string, VerificationResult>();
      const fileQueue = s.fileQueue.map((q) => {
        const updated = q.statement && changed.get(q.statement.id);
        if (!updated) return q;
        const verification = recomputeVerification(updated, q.verification);
        verifications.set(updated.id, verification);
        return { ...q, statement: updated, verification };
      });
      const nextCurrent = current ? (changed.get(current.id) ?? current) : null;
      set({
        allStatements: s.allStatements.map((st) => changed.get(st.id) ?? st),
        fileQueue,
        currentStatement: nextCurrent,
        verificationResult:
          nextCurrent && verifications.has(nextCurrent.id) ? verifications.get(nextCurrent.id)! : s.verificationResult,
      });
      setTimeout(() => {
        for (const st of changed.values()) {
          const verification = verifications.get(st.id);
          if (!st.accountId || !verification) continue;
          const accountId = st.accountId;
          later("Failed to save statement:", () => api.saveStatement(accountId, st, verification));
        }
      }, 0);
    },

    addRejectedDocument: (accountId, document) => {
      set((s) => {
        const exists = s.rejectedDocuments.some((d) => d.id === document.id);
        return {
          rejectedDocuments: exists
            ? s.rejectedDocuments.map((d) => (d.id === document.id ? document : d))
            : [...s.rejectedDocuments, document],
        };
      });
      const sent: RejectedDocument = {
        id: document.id,
        file_name: document.file_name,
        error_code: document.error_code,
      };
      if (document.authenticity != null) sent.authenticity = document.authenticity;
      if (document.created_at != null) sent.created_at = document.created_at;
      later("Failed to persist rejected document:", () => api.saveRejectedDocument(accountId, sent));
    },

    removeRejectedDocument: (id) => {
      set((s) => ({ rejectedDocuments: s.rejectedDocuments.filter((d) => d.id !== id) }));
      later("Failed to delete rejected document:", () => api.deleteRejectedDocument(id));
    },

    removeStatement: async (statementId) => {
      console.log("[CaseStore] removeStatement requested for ID:", statementId);
      await writesSettled();
      try {
        await api.deleteStatement(statementId);
        console.log("[CaseStore] removeStatement: DB deletion confirmed for ID:", statementId);
      } catch (err) {
        if (!(err instanceof api.StatementNotFoundError)) {
          console.error("[CaseStore] removeStatement: DB deletion failed — statement kept in view:", err);
          return;
        }
        console.warn("[CaseStore] removeStatement: statement not found in DB, cleaning local state:", statementId);
      }
      const s = get();
      const allStatements = s.allStatements.filter((x) => x.id !== statementId);
      const fileQueue = s.fileQueue.filter((q) => q.statement?.id !== statementId && q.path !== statementId);
      set({ allStatements, fileQueue, ...afterStatementsDropped(allStatements, fileQueue) });
    },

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

    addBankAccount: (account) => {
      const { activeEntity, activeEntityId } = get();
      if (!activeEntity) return;
      // The holder is what the user typed (or the statement printed), never the case's name.
      const holder = account.accountHolder.trim();
      const entityId = activeEntityId || entityIdOf(activeEntity);
      later("Failed to save bank account:", () =>
        api.saveAccount({
          id: account.id,
          entity_id: entityId,
          bankName: account.bankName,
          accountNumber: account.accountNumber,
          accountType: account.accountType,
          accountHolder: holder,
        }),
      );
      set({
        activeEntity: { ...activeEntity, accounts: [...activeEntity.accounts, { ...account, accountHolder: holder }] },
      });
    },

    removeBankAccount: (accountId) => {
      const s = get();
      if (!s.activeEntity) return;
      later("Failed to delete bank account:", () => api.deleteAccount(accountId));
      const allStatements = s.allStatements.filter((x) => x.accountId !== accountId);
      const fileQueue = s.fileQueue.filter((q) => q.accountId !== accountId);
      set({
        activeEntity: { ...s.activeEntity, accounts: s.activeEntity.accounts.filter((a) => a.id !== accountId) },
        fileQueue,
        allStatements,
        ...afterStatementsDropped(allStatements, fileQueue),
      });
    },

    updateBankAccount: (accountId, changes) => {
      const s = get();
      const entity = s.activeEntity;
      const account = entity?.accounts.find((a) => a.id === accountId);
      if (!entity || !account) return;
      const merged = { ...account, ...changes };
      const entityId = s.activeEntityId || entityIdOf(entity);
      later("Failed to save bank account:", () =>
        api.saveAccount({
          id: merged.id,
          entity_id: entityId,
          bankName: merged.bankName,
          accountNumber: merged.accountNumber,
          accountType: merged.accountType,
          accountHolder: merged.accountHolder,
        }),
      );
      const changedKey = (k: "accountNumber" | "accountHolder") =>
        k in changes && changes[k] !== undefined && changes[k] !== account[k];
      const numberChanged = changedKey("accountNumber");
      const holderChanged = changedKey("accountHolder");
      const accounts = entity.accounts.map((a) => (a.id === accountId ? merged : a));
      if (!numberChanged && !holderChanged) {
        set({ activeEntity: { ...entity, accounts } });
        return;
      }
      const takesHolder = (st: Statement) =>
        holderChanged && merged.accountHolder.trim() !== "" && tookCardHolder(st, account, entity);
      const restamp = (st: Statement): Statement =>
        st.accountId !== accountId
          ? st
          : {
              ...st,
              ...(numberChanged
                ? { account_number: merged.accountNumber, account_number_masked: merged.accountNumber }
                : {}),
              ...(takesHolder(st) ? { account_holder: merged.accountHolder } : {}),
            };
      const allStatements = s.allStatements.map(restamp);
      set({
        activeEntity: { ...entity, accounts },
        allStatements,
        currentStatement: s.currentStatement ? restamp(s.currentStatement) : null,
        fileQueue: s.fileQueue.map((q) => (q.statement ? { ...q, statement: restamp(q.statement) } : q)),
        missingResult: null,
      });
      for (const st of allStatements) if (st.accountId === accountId) resave(st);
    },

    initializeWorkspace: async (scope) => {
      // A new scope starts from nothing: nothing of the previous user's cases
      // stays in memory, refused documents and findings included.
      set({ entities: [], activeEntity: null, activeEntityId: null, workspaceReady: false, ...EMPTY_CASE });
      try {
        await api.setWorkspaceScope(scope);
      } catch (err) {
        console.error("Failed to set workspace scope on sidecar", err);
      }
      let list: EntitySummary[] = [];
      try {
        list = await api.listEntities();
      } catch (err) {
        console.error("Failed to list entities — falling back to legacy single-entity load", err);
      }
      set({ entities: list });
      const wanted = remembered();
      const target = list.find((e) => e.id === wanted) ?? list[0];
      if (target) {
        try {
          await get().switchToEntity(target.id);
        } catch (err) {
          console.error("Failed to initialize workspace", err);
        }
        set({ workspaceReady: true });
        return;
      }
      try {
        const reply = await api.loadWorkspace();
        if (!reply.workspace) {
          set({ workspaceReady: true });
          return;
        }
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
      set({ workspaceReady: true });
    },

    refreshEntitiesList: async () => {
      try {
        set({ entities: await api.listEntities() });
      } catch (err) {
        console.error("refreshEntitiesList:", err);
      }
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
  };
});
