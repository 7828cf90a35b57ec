// Missing-statement detection.
import { post } from "./http";
import type { MissingStatementResult, Statement } from "./types";

export function detectMissing(statements: Statement[]): Promise<MissingStatementResult> {
  return post("/missing/detect", { statements, identity: null });
}

export interface FamilyValidation {
  iban: string;
  counterparty_name: string;
  validated: boolean;
}

export function validateFamily(
  result: MissingStatementResult,
  family: FamilyValidation,
): Promise<MissingStatementResult> {
  return post("/missing/validate-family", {
    ...result,
    iban: family.iban,
    counterparty_name: family.counterparty_name,
    validated: family.validated,
  });
}
