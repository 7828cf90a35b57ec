// Keywords of the category editor: the word chips offered from a description,
// adding and removing a chip, and how many loaded transactions a keyword would
// reach. The keyword itself goes to the service as the user wrote it; only the
// local count builds a pattern from it, with every piece escaped.

const PIECE_SPLIT = /[\s,._/\-']+/u;
const CHIP_SPLIT = /[\s,._/-]+/u;

export function keywordPieces(keyword: string): string[] {
  return keyword.split(PIECE_SPLIT).filter((p) => p !== "");
}

const escapeRegExp = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

// A whole word in any script: \b would only know ASCII letters.
function wholeWord(piece: string): RegExp {
  return new RegExp(`(?<![\\p{L}\\p{N}_])${escapeRegExp(piece)}(?![\\p{L}\\p{N}_])`, "iu");
}

// A test for "every piece occurs as a whole word, ignoring case"; null when
// the keyword has no piece.
export function keywordMatcher(keyword: string): ((text: string) => boolean) | null {
  const patterns = keywordPieces(keyword).map(wholeWord);
  if (patterns.length === 0) return null;
  return (text) => patterns.every((p) => p.test(text));
}

export function keywordMatchCount(
  keyword: string,
  transactions: Iterable<{ description: string; description_clean?: string }>,
): number {
  const matches = keywordMatcher(keyword);
  if (!matches) return 0;
  let n = 0;
  for (const t of transactions) if (matches(t.description_clean || t.description)) n++;
  return n;
}

export interface Correction {
  keyword: string;
  category: string;
  subcategory: string | null;
  // True when a credit can never take the category.
  outwardOnly: boolean;
  // True when a debit can never take the category.
  inwardOnly: boolean;
}

function signOf(amount: unknown): number {
  const n = typeof amount === "number" ? amount : Number(amount);
  return Number.isFinite(n) ? Math.sign(n) : 0;
}

// True when the correction would move the line to its category: the keyword
// reaches it, it is not there already, and it is no credit kept out of a
// spending category nor a debit kept out of income.
export function correctionChanges(
  c: Correction,
  matches: (text: string) => boolean,
  t: {
    description: string;
    description_clean?: string;
    amount?: unknown;
    category?: string | null;
    subcategory?: string | null;
  },
): boolean {
  if (!matches(t.description_clean || t.description)) return false;
  if (c.outwardOnly && signOf(t.amount) > 0) return false;
  if (c.inwardOnly && signOf(t.amount) < 0) return false;
  if ((t.category ?? null) !== c.category) return true;
  return c.subcategory !== null && (t.subcategory ?? null) !== c.subcategory;
}

// How many loaded lines the correction will move to its category.
export function correctionCount(
  c: Correction,
  transactions: Iterable<Parameters<typeof correctionChanges>[2]>,
): number {
  const matches = keywordMatcher(c.keyword);
  if (!matches) return 0;
  let n = 0;
  for (const t of transactions) if (correctionChanges(c, matches, t)) n++;
  return n;
}

// The chips of a description: pieces longer than one character, shown without
// characters other than letters, digits, underscores, blanks and hyphens.
export function descriptionChips(description: string): string[] {
  const out: string[] = [];
  for (const piece of description.split(CHIP_SPLIT)) {
    if (piece.length <= 1) continue;
    const shown = piece.replace(/[^\p{L}\p{N}_\s-]/gu, "");
    if (shown !== "" && !out.includes(shown)) out.push(shown);
  }
  return out;
}

export function chipActive(keyword: string, chip: string): boolean {
  return keyword.toLowerCase().includes(chip.toLowerCase());
}

// Removes the chip from the blank-separated keyword (any letter case) or appends it.
export function toggleChip(keyword: string, chip: string): string {
  const words = keyword.split(/\s+/).filter((w) => w !== "");
  const lower = chip.toLowerCase();
  if (chipActive(keyword, chip)) return words.filter((w) => w.toLowerCase() !== lower).join(" ");
  return [...words, chip].join(" ");
}

// What the editor says a rule of the keyword will reach: nothing beyond the
// line itself for a keyword the service refuses as too general, else the
// loaded lines it would move.
export function willApplyText(keyword: string, tooGeneral: boolean, matches: number): string {
  if (tooGeneral) return `'${keyword.trim()}' is too general to be a rule; only this transaction will change.`;
  if (matches > 0)
    return `Will apply to ${matches} loaded ${matches === 1 ? "transaction" : "transactions"} — and to future imports.`;
  return "No other loaded transactions match — the rule will still apply to future imports.";
}
