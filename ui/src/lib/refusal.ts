// Why the service refused a document, by the code it answered: the one text
// the Home rows, the Import Overview and the reports' request show for it.
const REASONS: Record<string, string> = {
  NO_TEXT_LAYER: "No text layer",
  RECOGNITION_FAILED: "Not recognised — needs manual mapping",
  RECONCILIATION_UNVERIFIED: "Balances couldn't be verified",
  PARSE_ERROR: "Could not be read",
  INVALID_FILE_TYPE: "Not a supported file type",
  FILE_NOT_FOUND: "File not found",
  PASSWORD_REQUIRED: "Password-protected",
  PASSWORD_INCORRECT: "Password-protected",
};

export function refusalReason(code: string | null | undefined): string {
  const c = (code ?? "").trim();
  return REASONS[c] ?? (c ? `Refused (${c})` : "Refused");
}

// A refused file's line on its row: the reason its code gives, as the row
// rebuilt after a restart says it, with the service's own words after it
// while they are at hand.
export function refusalLine(code: string | null | undefined, message: string | null | undefined): string {
  const words = (message ?? "").trim();
  const c = (code ?? "").trim();
  if (!(c in REASONS)) return words || refusalReason(c);
  const reason = refusalReason(c);
  return words && words !== reason ? `${reason} — ${words}` : reason;
}
