import { describe, expect, it } from "vitest";
import { holderAndPeriod, sharedHolder } from "./holderName";

type Account = { number?: string; holder?: string | null };

// One statement per entry; entries with one number are statements of one account.
const statements = (accounts: Account[]) =>
  accounts.map((a, i) => ({ id: i + 1, account_number: a.number ?? null, account_holder: a.holder ?? null }));

describe("the holder a page's subtitle names", () => {
  const cases: [string, Account[], string][] = [
    ["one account", [{ number: "NL91ABNA0417164300", holder: "D. Zazad" }], "D. Zazad"],
    [
      "four accounts of four people",
      [
        { number: "NL91ABNA0417164300", holder: "D. Zazad" },
        { number: "NL02RABO0123456789", holder: "Jordan Lee" },
        { number: "NL20INGB0001234567", holder: "Maria de Vries" },
        { number: "NL39RABO0300065264", holder: "Ruben Falk" },
      ],
      "",
    ],
    [
      "two accounts whose printed names are one person",
      [
        { number: "NL91ABNA0417164300", holder: "M. de Vries" },
        { number: "NL02RABO0123456789", holder: "Maria de Vries" },
      ],
      "M. de Vries",
    ],
    [
      "an account that names nobody beside one that does",
      [
        { number: "NL91ABNA0417164300", holder: "D. Zazad" },
        { number: "NL02RABO0123456789", holder: null },
      ],
      "",
    ],
    [
      "a holder of short names only against another person",
      [
        { number: "NL91ABNA0417164300", holder: "Li Na" },
        { number: "NL02RABO0123456789", holder: "Jordan Lee" },
      ],
      "",
    ],
    [
      "one account's statements, one without the printed holder",
      [
        { number: "NL91ABNA0417164300", holder: "Li Na" },
        { number: "NL91 ABNA 0417 1643 00", holder: "" },
      ],
      "Li Na",
    ],
    [
      "one account's statements printing two people",
      [
        { number: "NL91ABNA0417164300", holder: "Ruben Falk" },
        { number: "NL91ABNA0417164300", holder: "Mira Holt" },
      ],
      "",
    ],
    ["no statement", [], ""],
  ];
  it.each(cases)("%s", (_, accounts, holder) => {
    expect(sharedHolder(statements(accounts))).toBe(holder);
  });

  it("leaves the period alone when no holder is shared", () => {
    const mixed = statements([
      { number: "NL91ABNA0417164300", holder: "D. Zazad" },
      { number: "NL02RABO0123456789", holder: "Jordan Lee" },
    ]);
    expect(holderAndPeriod(mixed, "February 2024")).toBe("February 2024");
    expect(holderAndPeriod(mixed.slice(0, 1), "February 2024")).toBe("D. Zazad · February 2024");
  });
});
