// Account numbers and IBANs: the service's rules (core/account_number.h), one home for every
// page. Whether two texts name one account is decided by `accountIdentity` alone; the written
// forms are what records carry and what the user sees.

const WHITE_SPACE = /\s/gu;

// An IBAN written as one word: two capitals, two check digits, then 4 to 30
// capitals or digits (the service's compact writing, IbanWriting::kCompact).
const COMPACT_IBANS = /\b[A-Z]{2}\d{2}[A-Z0-9]{4,30}\b/gu;
const NOT_IDENTITY = /[^A-Z0-9]/g;

// The number as printed with every white-space character removed; letters keep their case.
export function withoutWhiteSpace(printed: string): string {
  return printed.replace(WHITE_SPACE, "");
}

// The masked form a statement carries and the pages show: the last four characters of the
// number without white space (the service's masking of a number it reads). Empty for none.
const MASKED_LENGTH = 4;
export function maskedAccountNumber(printed: string): string {
  return withoutWhiteSpace(printed).slice(-MASKED_LENGTH);
}

// White space removed and letters upper-cased: the written form of a counterparty IBAN.
export function upperWithoutWhiteSpace(printed: string): string {
  return withoutWhiteSpace(printed).toUpperCase();
}

// The account's identity: the ASCII letters upper-cased and the digits 0-9, nothing else.
// Empty when the text names no account.
export function accountIdentity(text: string): string {
  return text.replace(/[a-z]/g, (c) => c.toUpperCase()).replace(NOT_IDENTITY, "");
}

// Whether two texts name one account (neither empty).
export function sameAccount(a: string, b: string): boolean {
  const x = accountIdentity(a);
  return x !== "" && x === accountIdentity(b);
}

// The text with every IBAN written as one word replaced by `by`: the run a
// merchant key drops. IBANs written in groups stay.
export function replaceCompactIbans(text: string, by: string): string {
  return text.replace(COMPACT_IBANS, by);
}

// Which statements are one account wherever statements are grouped (the service's
// account_key): the identity of the full number, else the holder with the masked number,
// else the statement itself. A masked number alone is no account: two banks' accounts may
// both end in "4300".
export function statementAccountKey(s: {
  id: string | number;
  account_number?: string | null;
  account_number_masked?: string | null;
  account_holder?: string | null;
}): string {
  const full = accountIdentity(s.account_number ?? "");
  if (full) return `acct:${full}`;
  const masked = (s.account_number_masked ?? "").trim();
  const holder = (s.account_holder ?? "").trim();
  if (masked || holder) return `mh:${holder.toLowerCase()}|${masked}`;
  return `id:${s.id}`;
}
