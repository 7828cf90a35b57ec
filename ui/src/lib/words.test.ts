import { expect, it } from "vitest";
import { asText, noun, plural } from "./words";

it.each([
  [0, "statement", undefined, "0 statements"],
  [1, "statement", undefined, "1 statement"],
  [2, "statement", undefined, "2 statements"],
  [1, "probable own account", "probable own accounts", "1 probable own account"],
  [3, "match", "matches", "3 matches"],
])("%i %s", (n, one, many, text) => {
  expect(plural(n, one, many)).toBe(text);
  expect(noun(n, one, many)).toBe(text.slice(String(n).length + 1));
});

// A reply's value is shown as written; a structure never as "[object Object]".
it.each([
  ["n/a", "n/a"],
  [12.5, "12.5"],
  [false, "false"],
  [null, ""],
  [undefined, ""],
  [{ amount: "1.00" }, ""],
  [["a", "b"], ""],
])("%o is written %o", (value, text) => {
  expect(asText(value)).toBe(text);
});
