// Whether a statement's reconciliation is verified: one rule for every page,
// so nothing that is not verified ever looks verified.
import type { VerificationResult } from "../api/types";
import { toCents } from "./money";

// The findings a verification counts.
export function discrepancyCount(v: VerificationResult): number {
  return Math.max(v.discrepancy_count ?? 0, v.discrepancies?.length ?? 0);
}

// Verified: clean, without a finding, and a variance of 0.00. A statement
// without a verification is not verified.
export function isVerified(v: VerificationResult | null | undefined): boolean {
  if (!v) return false;
  return v.is_clean && discrepancyCount(v) === 0 && toCents(v.total_variance) === 0;
}

// The state of a statement that is not verified, as its row says it ("2
// discrepancies"); null when it is verified.
export function unverifiedState(v: VerificationResult | null | undefined): string | null {
  if (isVerified(v)) return null;
  const n = v ? discrepancyCount(v) : 0;
  if (n === 0) return "Not verified";
  return n === 1 ? "1 discrepancy" : `${n} discrepancies`;
}
