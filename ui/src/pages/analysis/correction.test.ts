import { describe, expect, it } from "vitest";
import { correctionMessage } from "./correction";
import { willApplyText } from "./keywords";

describe("what the editor promises and the notice tells", () => {
  it("promises other lines only for a keyword kept as a rule", () => {
    const cases: Array<[string, boolean, number, string]> = [
      [" Huur ", true, 4, "'Huur' is too general to be a rule; only this transaction will change."],
      ["Albert Heijn", false, 1, "Will apply to 1 loaded transaction — and to future imports."],
      ["Albert Heijn", false, 3, "Will apply to 3 loaded transactions — and to future imports."],
      ["Albert Heijn", false, 0, "No other loaded transactions match — the rule will still apply to future imports."],
    ];
    for (const [keyword, tooGeneral, matches, said] of cases)
      expect(willApplyText(keyword, tooGeneral, matches), `${keyword} ${matches}`).toBe(said);
  });

  it("tells the moved lines apart from what else the re-run changed", () => {
    const base = { keyword: "Albert Heijn", refused: false, label: "Groceries / Supermarket", own: "t1" };
    const cases: Array<[string[], number, string]> = [
      [["t1", "t2", "t3"], 3, "3 transactions re-categorised to Groceries / Supermarket."],
      [
        ["t1", "t2", "t3"],
        1,
        "1 transaction re-categorised to Groceries / Supermarket. The same re-run changed the category of 2 other transactions.",
      ],
      [[], 0, "Rule saved — no other loaded transactions matched. Future imports will get Groceries / Supermarket."],
      [
        ["t9"],
        0,
        "Rule saved — no other loaded transactions matched. Future imports will get Groceries / Supermarket. The same re-run changed the category of 1 other transaction.",
      ],
    ];
    for (const [changed, moved, said] of cases) expect(correctionMessage({ ...base, changed, moved }), said).toBe(said);
  });

  it("says a refused keyword changed the line on its own", () => {
    expect(
      correctionMessage({ keyword: "Huur", refused: true, label: "Housing", own: "t1", changed: ["t1"], moved: 1 }),
    ).toBe("'Huur' is too general to be a rule; this transaction was changed on its own");
    expect(
      correctionMessage({
        keyword: "Huur",
        refused: true,
        label: "Housing",
        own: "t1",
        changed: ["t2", "t1", "t3"],
        moved: 1,
      }),
    ).toBe(
      "'Huur' is too general to be a rule; this transaction was changed on its own. The same re-run changed the category of 2 other transactions.",
    );
  });
});
