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
