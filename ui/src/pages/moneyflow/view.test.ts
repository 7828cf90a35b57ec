import { assert, describe, expect, it } from "vitest";
import type { Statement } from "../../api/types";
import { statement } from "../../test/factory";
import { buildMoneyFlowGraph } from "./graph";
import {
  accountLabel,
  clampZoom,
  displayLabel,
  flowSizeText,
  radiusFn,
  toggleExpanded,
  viewBoxOf,
  visibleIds,
  wrapCentral,
} from "./view";

const twoAccounts = (): [Statement, Statement] => [
  statement([
    { amount: "-40.00", category: "Groceries", subcategory: "Supermarket", counterparty_name: "AH" },
    { amount: "-10.00", category: "Groceries", subcategory: "Bakery", counterparty_name: "Bakker" },
  ]),
  statement([{ amount: "25.00", category: "Income", subcategory: "Salary" }], {
    bank_name: "Rabobank",
    account_number: "NL22RABO0004445556",
    account_number_masked: "****5556",
  }),
];

describe("money-flow view", () => {
  it("shows the central node's children, then the children of expanded nodes", () => {
    const g = buildMoneyFlowGraph(twoAccounts());
    expect(visibleIds(g, new Set())).toEqual(["central", "acct_6789", "acct_5556"]);
    let open = toggleExpanded(g, new Set(), "acct_6789");
    open = toggleExpanded(g, open, "cat_Groceries_6789");
    expect(visibleIds(g, open)).toHaveLength(3 + 1 + 2);
    // Folding the account folds the category under it too.
    open = toggleExpanded(g, open, "acct_6789");
    expect([...open]).toEqual([]);
    expect(visibleIds(g, toggleExpanded(g, open, "acct_6789"))).toHaveLength(4);
  });

  it("sizes nodes by the square root of their share of the largest flow", () => {
    const g = buildMoneyFlowGraph(twoAccounts());
    const r = radiusFn(g);
    const node = (id: string) => g.nodes.find((n) => n.id === id)!;
    expect(r(node("central"))).toBe(38);
    // The largest flow is the central node's 75.00.
    expect(r(node("acct_6789"))).toBeCloseTo(15 + Math.sqrt(50 / 75) * 15, 9);
    expect(r(node("merch_Groceries__Bakery__Bakker_6789"))).toBeCloseTo(8 + Math.sqrt(10 / 75) * 7, 9);
    expect(r({ ...node("acct_5556"), total_flow: "NaN" })).toBe(15);
  });

  it.each([
    [0.1, 0.25],
    [1, 1],
    [9, 5],
  ])("keeps zoom %s at %s", (k, want) => {
    expect(clampZoom(k)).toBe(want);
  });

  it("frames the nodes with a margin, at least 800 × 600", () => {
    expect(viewBoxOf([])).toEqual({ x: 100, y: 200, width: 800, height: 600 });
    expect(viewBoxOf([{ x: 500, y: 500, r: 38 }])).toEqual({ x: 100, y: 200, width: 800, height: 600 });
    expect(
      viewBoxOf([
        { x: 0, y: 500, r: 10 },
        { x: 1000, y: 500, r: 10 },
      ]),
    ).toEqual({ x: -80, y: 200, width: 1160, height: 600 });
  });

  it.each([
    ["Ruben Falk", 9, ["Ruben", "Falk"]],
    ["Anna", 9, ["Anna"]],
    ["Wilhelminastraat Beheer", 9, ["Wilhelminastraat", "Beheer"]],
    ["Jo de Vries-Mulder", 7, ["Jo de", "Vries-Mulder"]],
    ["Falk vs Holt and the others", 9, ["Falk vs", "Holt and", "the…"]],
  ])("wraps the central label %s in whole words", (label, limit, lines) => {
    expect(wrapCentral(label, limit)).toEqual(lines);
  });

  it("names accounts by their full number in groups of four, and the centre by its holder or accounts", () => {
    const [a, b] = twoAccounts();
    expect(accountLabel(a, false)).toBe("Test Bank NL00 TEST 0123 4567 89");
    expect(accountLabel({ ...a, account_number: null }, false)).toBe("Test Bank …****6789");
    expect(accountLabel({ ...a, account_number: null, account_number_masked: null }, true)).toBe("Test Bank");
    const g = buildMoneyFlowGraph([
      { ...a, account_holder: null },
      { ...b, account_holder: null },
    ]);
    const [central] = g.nodes;
    assert.isDefined(central);
    expect(displayLabel(central, g, [a, b], false)).toBe("2 accounts");
    const acct = g.nodes.find((n) => n.id === "acct_5556")!;
    expect(displayLabel(acct, g, [a, b], false)).toBe("Rabobank NL22 RABO 0004 4455 56");
  });
});

describe("a node's figures", () => {
  it.each([
    ["350.00", "€ 350.00"],
    ["-1450.5", "€ 1,450.50"],
    ["0.00", "€ 0.00"],
    // A sum over a line whose amount was not read is no figure.
    ["NaN", "—"],
    ["", "—"],
  ])("%s is written as %s", (value, text) => {
    expect(flowSizeText(value, { symbol: "€", position: "prefix" })).toBe(text);
  });
});
