// The account form's parts: a new account's id, the account types and their labels.
export function newAccountId(): string {
  let id = "";
  while (id.length < 7) id += Math.random().toString(36).slice(2);
  return id.slice(0, 7);
}

export { ACCOUNT_TYPES } from "../../lib/accountType";
export type { AccountType as AccountKind } from "../../api/types";
export const capitalise = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);
