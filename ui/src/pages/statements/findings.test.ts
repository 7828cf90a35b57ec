import { describe, expect, it } from "vitest";
import type { Discrepancy } from "../../api/types";
import { formatMoney } from "../../lib/money";
import { findingPlace, findingText } from "./overview";

const finding = (extra: Partial<Discrepancy>): Discrepancy => ({
  transaction_id: "t4",
  position: 4,
  date: "2024-01-31",
  description: "",
  expected_balance: "1000.00",
  printed_balance: "1358.00",
  difference: "358.00",
  severity: "critical",
  possible_explanations: [],
  ...extra,
});
const euro = { symbol: "€", position: "prefix" };
// The figures as the one money formatter writes them.
const m = (v: string) => formatMoney(v, euro);
const figures = `Balance differs by ${m("358.00")} (expected ${m("1000.00")}, printed ${m("1358.00")})`;

describe("a Specific Findings row", () => {
  it("says what it found: its own words, else its figures", () => {
    const notice = "This file also holds account …5678; it was left out: import it on its own or map it.";
    const cases: Array<[Partial<Discrepancy>, string]> = [
      [{ description: notice, severity: "warning", difference: "0.00" }, notice],
      [{ description: "" }, figures],
      [{ description: "   " }, figures],
      [{ description: undefined }, figures],
    ];
    for (const [extra, said] of cases) expect(findingText(finding(extra), euro)).toBe(said);
  });

  it("names its row, and its date when it has one", () => {
    expect(findingPlace(finding({ position: 121, date: "2021-08-16" }))).toBe("Row 121 · 2021-08-16");
    expect(findingPlace(finding({ date: "" }))).toBe("Row 4");
  });
});
