// The one rule of what counts as flagged, as the service counts it for every
// report: a line with any forensic flag or any flag.
import type { Transaction } from "../api/types";

export function isFlagged(t: Transaction): boolean {
  return (t.forensic_flags?.length ?? 0) > 0 || (t.flags?.length ?? 0) > 0;
}
