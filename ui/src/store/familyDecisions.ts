// The user's answers on family transfers. A new detection replaces the whole
// result, so the answers are kept per case in browser storage and laid over
// every new result: a confirmation survives a re-scan, leaving the page and a
// reload.
import type { FamilyTransferEntry, MissingStatementResult } from "../api/types";
import { accountIdentity } from "../lib/accountNumber";

const KEY_PREFIX = "kestrova.family_decisions.";

type Decisions = Record<string, boolean>;

// One transfer: its IBAN, else its counterparty name.
export function transferKey(f: Pick<FamilyTransferEntry, "iban" | "counterparty_name">): string {
  const iban = accountIdentity(f.iban ?? "");
  return iban ? `iban:${iban}` : `name:${f.counterparty_name.trim().toLowerCase()}`;
}

function read(caseId: string): Decisions {
  try {
    const raw = window.localStorage.getItem(KEY_PREFIX + caseId);
    const parsed: unknown = raw ? JSON.parse(raw) : {};
    return parsed && typeof parsed === "object" ? (parsed as Decisions) : {};
  } catch {
    return {};
  }
}

export function rememberDecisions(caseId: string, transfers: FamilyTransferEntry[]): void {
  const all = read(caseId);
  for (const f of transfers) {
    if (f.user_validated) all[transferKey(f)] = true;
    else if (f.user_dismissed) all[transferKey(f)] = false;
  }
  try {
    window.localStorage.setItem(KEY_PREFIX + caseId, JSON.stringify(all));
  } catch {
    // storage refused: the answer holds until the next detection
  }
}

export function withDecisions(result: MissingStatementResult, decisions: Decisions): MissingStatementResult {
  if (Object.keys(decisions).length === 0) return result;
  return {
    ...result,
    family_transfers: result.family_transfers.map((f) => {
      const answer = decisions[transferKey(f)];
      return answer === undefined ? f : { ...f, user_validated: answer, user_dismissed: !answer };
    }),
  };
}

export function withRememberedDecisions(caseId: string | null, result: MissingStatementResult): MissingStatementResult {
  return caseId ? withDecisions(result, read(caseId)) : result;
}

// The answer applied without the service: every transfer of the same name.
export function decideLocally(
  result: MissingStatementResult,
  name: string,
  validated: boolean,
): MissingStatementResult {
  return {
    ...result,
    family_transfers: result.family_transfers.map((f) =>
      f.counterparty_name === name ? { ...f, user_validated: validated, user_dismissed: !validated } : f,
    ),
  };
}
