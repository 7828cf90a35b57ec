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
