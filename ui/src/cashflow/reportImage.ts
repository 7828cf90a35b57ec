import type { Statement } from "../api/types";

// The cash-flow diagram of the given statements as PNG Base64 text (no "data:"
// prefix), or null when there is nothing to draw. The diagram itself is not
// drawn yet, so reports go out without it.
export async function cashFlowReportImage(_statements: Statement[]): Promise<string | null> {
  return null;
}
