// The open case's bank accounts: added, removed and edited, each written
// through to the workspace; an edit of a number or holder reaches the
// account's statements.
import type { StateCreator } from "zustand";
import * as api from "../api";
import type { Statement, WorkspaceAccount, WorkspaceEntity } from "../api/types";
import { maskedAccountNumber } from "../lib/accountNumber";
import type { CaseState } from "./caseStore";
import { entityIdOf } from "./casesSlice";
import { afterStatementsDropped, resave } from "./statementsSlice";
import { later } from "./writeThrough";

export interface AccountsSlice {
  addBankAccount: (account: WorkspaceAccount) => void;
  removeBankAccount: (accountId: string) => void;
  updateBankAccount: (accountId: string, changes: Partial<WorkspaceAccount>) => void;
}

// Whether a statement's holder came from its card rather than its page: it has
// none, the card's own, or the case's name that earlier versions stamped on
// statements of cards without a holder. A holder the page printed is evidence
// and stays when the card's holder changes.
function tookCardHolder(st: Statement, account: WorkspaceAccount, entity: WorkspaceEntity): boolean {
  const holder = (st.account_holder ?? "").trim();
  return holder === "" || holder === account.accountHolder.trim() || holder === entity.holderName.trim();
}

function saveAccountLater(account: WorkspaceAccount, entityId: string): void {
  later("Failed to save bank account:", () =>
    api.saveAccount({
      id: account.id,
      entity_id: entityId,
      bankName: account.bankName,
      accountNumber: account.accountNumber,
      accountType: account.accountType,
      accountHolder: account.accountHolder,
    }),
  );
}

// How an edit of the card changes a statement of it: a new number replaces
// the statement's, a new holder replaces one the statement took from the card.
function restamper(
  before: WorkspaceAccount,
  after: WorkspaceAccount,
  entity: WorkspaceEntity,
  changed: { number: boolean; holder: boolean },
) {
  const takesHolder = (st: Statement) =>
    changed.holder && after.accountHolder.trim() !== "" && tookCardHolder(st, before, entity);
  return (st: Statement): Statement =>
    st.accountId !== before.id
      ? st
      : {
          ...st,
          ...(changed.number
            ? { account_number: after.accountNumber, account_number_masked: maskedAccountNumber(after.accountNumber) }
            : {}),
          ...(takesHolder(st) ? { account_holder: after.accountHolder } : {}),
        };
}

export const createAccountsSlice: StateCreator<CaseState, [], [], AccountsSlice> = (set, get) => ({
  addBankAccount: (account) => {
    const { activeEntity, activeEntityId } = get();
    if (!activeEntity) return;
    // The holder is what the user typed (or the statement printed), never the case's name.
    const holder = account.accountHolder.trim();
    saveAccountLater({ ...account, accountHolder: holder }, activeEntityId || entityIdOf(activeEntity));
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
      ...afterStatementsDropped(s.currentStatement, allStatements, fileQueue),
    });
  },

  updateBankAccount: (accountId, changes) => {
    const s = get();
    const entity = s.activeEntity;
    const account = entity?.accounts.find((a) => a.id === accountId);
    if (!entity || !account) return;
    const merged = { ...account, ...changes };
    saveAccountLater(merged, s.activeEntityId || entityIdOf(entity));
    const changedKey = (k: "accountNumber" | "accountHolder") =>
      k in changes && changes[k] !== undefined && changes[k] !== account[k];
    const changed = { number: changedKey("accountNumber"), holder: changedKey("accountHolder") };
    const accounts = entity.accounts.map((a) => (a.id === accountId ? merged : a));
    if (!changed.number && !changed.holder) {
      set({ activeEntity: { ...entity, accounts } });
      return;
    }
    const restamp = restamper(account, merged, entity, changed);
    const allStatements = s.allStatements.map(restamp);
    set({
      activeEntity: { ...entity, accounts },
      allStatements,
      currentStatement: s.currentStatement ? restamp(s.currentStatement) : null,
      fileQueue: s.fileQueue.map((q) => (q.statement ? { ...q, statement: restamp(q.statement) } : q)),
      missingResult: null,
    });
    for (const st of allStatements) if (st.accountId === accountId) resave(st, get().fileQueue);
  },
});
