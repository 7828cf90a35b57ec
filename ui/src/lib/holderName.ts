import { statementAccountKey } from "./accountNumber";

// Whether two account-holder names can name one person: they share a name of
// three letters or more that is not a title or a particle ("M. de Vries" and
// "Maria de Vries" agree; "M. de Vries" and "Jordan Lee" do not).

// Titles and name particles, which two different people share.
const NOT_A_NAME = new Set([
  "mr",
  "mrs",
  "ms",
  "miss",
  "dr",
  "dhr",
  "mevr",
  "mw",
  "hr",
  "fr",
  "herr",
  "frau",
  "mme",
  "mlle",
  "van",
  "von",
  "der",
  "den",
  "des",
  "del",
  "della",
  "het",
  "ten",
  "ter",
  "and",
  "en",
  "und",
  "the",
  "vs",
]);

const SHORTEST_NAME = 3;

function names(text: string): Set<string> {
  const words = text
    .normalize("NFD")
    .replace(/\p{M}/gu, "")
    .toLowerCase()
    .split(/[^\p{L}]+/u);
  return new Set(words.filter((w) => w.length >= SHORTEST_NAME && !NOT_A_NAME.has(w)));
}

// True when either side names nobody: only two names can disagree.
export function sameHolder(a: string, b: string): boolean {
  const x = names(a);
  const y = names(b);
  if (x.size === 0 || y.size === 0) return true;
  for (const w of x) if (y.has(w)) return true;
  return false;
}

// Two printed holders that are one person: the same text, or names that agree where both
// name someone (a name of nobody agrees with anybody in sameHolder, never here).
const flat = (t: string) => t.replace(/\s+/gu, " ").toLowerCase();

function bothName(a: string, b: string): boolean {
  if (flat(a) === flat(b)) return true;
  return names(a).size > 0 && names(b).size > 0 && sameHolder(a, b);
}

// The holder every account of the figures has, or "" when any account names nobody or
// two statements name different people: a subtitle names a holder only for all of them.
// A statement that prints no holder is left to the others of its account.
export function sharedHolder(
  statements: readonly (Parameters<typeof statementAccountKey>[0] & { account_holder?: string | null })[],
): string {
  const named = new Set<string>();
  const accounts = new Set<string>();
  // Each written form once: the comparison below is of every pair.
  const holders = new Map<string, string>();
  for (const s of statements) {
    const key = statementAccountKey(s);
    accounts.add(key);
    const holder = (s.account_holder ?? "").trim();
    if (!holder) continue;
    named.add(key);
    const form = flat(holder);
    if (!holders.has(form)) holders.set(form, holder);
  }
  const written = [...holders.values()];
  if (written.length === 0 || named.size < accounts.size) return "";
  const agree = written.every((a, i) => written.every((b, j) => j <= i || bothName(a, b)));
  return agree ? (written[0] ?? "") : "";
}

// A page's subtitle over its figures: the shared holder and the period, or the period alone.
export function holderAndPeriod(statements: Parameters<typeof sharedHolder>[0], period: string): string {
  return [sharedHolder(statements), period.trim()].filter(Boolean).join(" · ");
}
