// Cases, their bank accounts, statements and refused documents.
import { get, post, replyText, seg, send } from "./http";
import type {
  EntitySummary,
  RejectedDocument,
  SaveStatementReply,
  Statement,
  VerificationResult,
  WorkspaceOk,
  WorkspaceReply,
} from "./types";

// The scope applied, after the service sanitised the one asked for.
export interface ScopeReply {
  scope: string;
}

export interface EntitiesReply extends WorkspaceOk {
  entities: EntitySummary[];
}

export interface RejectedDocumentSaved extends WorkspaceOk {
  // The id it is stored under (made from the account and file name when it had none).
  id: string;
}

// A statement that is already gone from the database, told apart from a real
// failure so the store can still drop it from view.
export class StatementNotFoundError extends Error {
  constructor(statementId: string) {
    super(`Statement '${statementId}' not found in database`);
    this.name = "StatementNotFoundError";
  }
}

export function setWorkspaceScope(uid: string): Promise<ScopeReply> {
  return post("/workspace/scope", { uid });
}

export async function listEntities(): Promise<EntitySummary[]> {
  const reply = await get<EntitiesReply>("/workspace/entities");
  return reply.entities ?? [];
}

export async function createEntity(id: string, holderName: string): Promise<void> {
  await post("/workspace/entities", { id, holderName });
}

export function getEntity(entityId: string): Promise<WorkspaceReply> {
  return get(`/workspace/entities/${seg(entityId)}`);
}

export async function renameEntity(entityId: string, holderName: string): Promise<void> {
  const res = await send("PATCH", `/workspace/entities/${seg(entityId)}`, { json: { holderName } });
  if (res.status === 404) throw new Error(`Entity '${entityId}' not found`);
  if (!res.ok) throw new Error(`Failed to rename entity: ${await replyText(res, "unknown error")}`);
}

export async function deleteEntity(entityId: string): Promise<void> {
  const res = await send("DELETE", `/workspace/entities/${seg(entityId)}`);
  if (res.status === 404) throw new Error(`Entity '${entityId}' not found`);
  if (!res.ok) throw new Error(`Failed to delete entity: ${await replyText(res, "unknown error")}`);
}

// The newest case, for a start without a case list.
export function loadWorkspace(): Promise<WorkspaceReply> {
  return get("/workspace");
}

export function saveEntity(id: string, holderName: string): Promise<WorkspaceOk> {
  return post("/workspace/entity", { id, holderName });
}

export interface AccountSave {
  id: string;
  entity_id: string;
  bankName: string;
  accountNumber: string;
  accountType: string;
  accountHolder?: string;
}

export function saveAccount(account: AccountSave): Promise<WorkspaceOk> {
  return post("/workspace/account", {
    id: account.id,
    entity_id: account.entity_id,
    bankName: account.bankName,
    accountNumber: account.accountNumber,
    accountType: account.accountType,
    accountHolder: account.accountHolder ?? "",
  });
}

export async function deleteAccount(accountId: string): Promise<void> {
  const res = await send("DELETE", `/workspace/account/${seg(accountId)}`);
  if (!res.ok) throw new Error("Failed to delete bank account");
}

export function saveStatement(
  accountId: string,
  statement: Statement,
  verification: VerificationResult | null,
): Promise<SaveStatementReply> {
  return post("/workspace/statement", { account_id: accountId, statement, verification });
}

export async function deleteStatement(statementId: string): Promise<void> {
  const res = await send("DELETE", `/workspace/statement/${seg(statementId)}`);
  if (res.status === 404) throw new StatementNotFoundError(statementId);
  if (!res.ok) throw new Error(`Failed to delete statement: ${await replyText(res, "unknown error")}`);
}

export function saveRejectedDocument(accountId: string, document: RejectedDocument): Promise<RejectedDocumentSaved> {
  return post("/workspace/rejected", { account_id: accountId, document });
}

export async function deleteRejectedDocument(rejectedId: string): Promise<void> {
  const res = await send("DELETE", `/workspace/rejected/${seg(rejectedId)}`);
  if (!res.ok) throw new Error("Failed to delete rejected document");
}
