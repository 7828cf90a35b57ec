// Words in the interface's language: counted nouns ("1 statement", "2 statements")
// and labels cut to fit.

export function noun(n: number, one: string, many = `${one}s`): string {
  return n === 1 ? one : many;
}

export function plural(n: number, one: string, many = `${one}s`): string {
  return `${n} ${noun(n, one, many)}`;
}

// Cut to n characters with "…" as the last one.
export function truncate(text: string, n: number): string {
  const chars = Array.from(text);
  if (chars.length <= n) return text;
  return chars.slice(0, Math.max(0, n - 1)).join("") + "…";
}

// A value of a reply as the text it was written as: text as it is, a number or
// flag in its usual form, and nothing for an absent value or a structure, which
// has no written form to show.
export function asText(value: unknown): string {
  if (typeof value === "string") return value;
  if (typeof value === "number" || typeof value === "boolean" || typeof value === "bigint") return String(value);
  return "";
}
