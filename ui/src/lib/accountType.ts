// The types a case's account can have: those the service's reports know, in the
// order the account forms offer them.
import type { AccountType } from "../api/types";

export const ACCOUNT_TYPES = ["personal", "business", "joint"] as const satisfies readonly AccountType[];

// A case read back may hold a type of its own making ("checking"); the reports
// refuse any but theirs.
export function isAccountType(type: string): type is AccountType {
  return (ACCOUNT_TYPES as readonly string[]).includes(type);
}
