// Missing-statement detection.
import { post } from "./http";
import type { MissingStatementResult } from "./records.generated";
import type { Statement } from "./types";

export function detectMissing(statements: Statement[]): Promise<MissingStatementResult> {
  return post("/missing/detect", { statements, identity: null });
}

export interface FamilyValidation {
  iban?: string | null;
  counterparty_name: string;
  validated: boolean;
}

// The transfer is named by its IBAN when it has one, else by its counterparty name.
export function validateFamily(
  result: MissingStatementResult,
  family: FamilyValidation,
): Promise<MissingStatementResult> {
  const named = family.iban ? { iban: family.iban } : { counterparty_name: family.counterparty_name };
  return post("/missing/validate-family", { result, ...named, validated: family.validated });
}
