// Bank names as the user sees them. The readers name a bank they did not
// recognise with a placeholder ("GENERIC", "User Defined"); the user never sees
// one: the account's own bank is shown instead, else "Bank not recognised".

export const BANK_NOT_RECOGNISED = "Bank not recognised";

const PLACEHOLDERS = new Set(["generic", "user defined", "math brain", "unknown bank", "unknown"]);

// A bank name a reader set where it recognised none.
export function isPlaceholderBank(name: string | null | undefined): boolean {
  return PLACEHOLDERS.has((name ?? "").trim().toLowerCase());
}

// The bank a statement names, or "" where it names none or only a placeholder.
export function recognisedBank(name: string | null | undefined): string {
  const text = (name ?? "").trim();
  return isPlaceholderBank(text) ? "" : text;
}

// The bank to show: the statement's own, else the account's, else "Bank not recognised".
export function shownBank(name: string | null | undefined, accountBank?: string | null): string {
  return recognisedBank(name) || recognisedBank(accountBank) || BANK_NOT_RECOGNISED;
}
