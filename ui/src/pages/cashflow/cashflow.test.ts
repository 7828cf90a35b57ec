import { assert, describe, expect, it } from "vitest";
import { formatCaseMoney } from "../../lib/money";
import { statement, type Line } from "../../test/factory";
import { layoutCashFlow, type CashNode } from "./layout";
import { buildCashFlowModel } from "./model";
import { renderCashFlowSvg } from "./svg";

const debitsOnly = () =>
  statement([
    { amount: "-900.00", category: "Rent", subcategory: "Home" },
    { amount: "-200.00", category: "Groceries", subcategory: "Supermarket" },
    { amount: "-100.00", category: "Groceries", subcategory: "Bakery" },
    { amount: "abc", category: "Transport" },
    { amount: "0.00", category: "Fees" },
    { amount: "NaN", category: "Fees" },
  ]);

const node = (nodes: CashNode[], id: string) => {
  const n = nodes.find((x) => x.id === id);
  if (!n) throw new Error(`no node ${id}`);
  return n;
};

describe("cash-flow model", () => {
  it("ignores amounts that are zero or no number, counts included, and orders by value", () => {
    const m = buildCashFlowModel([debitsOnly()]);
    expect(m.inCats).toEqual([]);
    expect(m.outCats.map((c) => [c.label, c.value, c.count, c.expandable])).toEqual([
      ["Rent", 900, 1, false],
      ["Groceries", 300, 2, true],
    ]);
    expect(m.outCats[1]?.subs.map((s) => [s.id, s.value])).toEqual([
      ["out:sub:Groceries::Supermarket", 200],
      ["out:sub:Groceries::Bakery", 100],
    ]);
    expect(m.totalOut).toBe(1200);
  });

  it("puts blank categories under Uncategorised / Other and sums flagged magnitudes", () => {
    const m = buildCashFlowModel([
      statement([
        { amount: "50.00", category: "  ", subcategory: " " },
        { amount: "-20.00", category: "Cash", forensic_flags: ["LARGE_CASH"] },
        { amount: "-5.00", category: "Cash", flags: [{ flag_type: "x", severity: "warning", description: "" }] },
      ]),
    ]);
    expect(m.inCats[0]?.id).toBe("in:cat:Uncategorised");
    expect(m.inCats[0]?.subs[0]?.id).toBe("in:sub:Uncategorised::Other");
    expect(m.outCats[0]?.flagged).toBe(true);
    expect(m.flaggedTotal).toBe(25);
  });

  it.each([
    [{ account_holder: "  " }, "Test Bank"],
    [{ account_holder: null, bank_name: "", bank_id: "rabo" }, "rabo"],
    [{ account_holder: null, bank_name: null, bank_id: null }, "Account"],
  ])("labels the account from the holder, bank or id (%o)", (extra, label) => {
    expect(buildCashFlowModel([statement([{ amount: "1.00" }], extra)]).accountLabel).toBe(label);
  });

  it.each([
    [["Ruben Falk", "Mira Holt"], "Falk vs Holt", "Falk vs Holt"],
    [["Ruben Falk", "RUBEN FALK"], "Falk vs Holt", "Ruben Falk"],
    [["Ruben Falk", null], "Falk vs Holt", "Ruben Falk"],
    [[null, null], "Falk vs Holt", "Falk vs Holt"],
    // Without a case name two people are still no one holder.
    [["Ruben Falk", "Mira Holt"], "", "Test Bank"],
  ])("labels statements of holders %o in case %s as %s", (holders, caseName, label) => {
    const all = holders.map((h) => statement([{ amount: "1.00" }], { account_holder: h }));
    expect(buildCashFlowModel(all, null, null, caseName).accountLabel).toBe(label);
  });

  it("restricts to the window and names the two failures", () => {
    const s = statement([
      { amount: "-1.00", date: "2024-02-29" },
      { amount: "-2.00", date: "2024-03-01" },
      { amount: "-4.00", date: "2024-03-31" },
      { amount: "-8.00", date: "2024-04-01" },
    ]);
    expect(buildCashFlowModel([s], "2024-03-01", "2024-03-31").totalOut).toBe(6);
    expect(() => buildCashFlowModel([s], "2025-01-01", "2025-01-31")).toThrow(
      "No transactions in the selected period.",
    );
    expect(() => buildCashFlowModel([])).toThrow("No statements loaded.");
  });
});

// Amounts whose sum in binary numbers falls short of the decimal sum: ten times 0.15 is
// 1.4999999999999998 there, which a figure in whole units shows as 1 instead of 2.
const times = (n: number, line: Line): Line[] => Array.from({ length: n }, () => line);

describe("cash-flow sums", () => {
  it.each<[string, Line[], { totalIn: number; totalOut: number; net: number; flaggedTotal: number }]>([
    [
      "ten debits of 0.15",
      times(10, { amount: "-0.15", category: "Fees" }),
      { totalIn: 0, totalOut: 1.5, net: -1.5, flaggedTotal: 0 },
    ],
    [
      "55 credits of 0.10",
      times(55, { amount: "0.10", category: "Interest" }),
      { totalIn: 5.5, totalOut: 0, net: 5.5, flaggedTotal: 0 },
    ],
    [
      "2.30 in, 1.80 out",
      [
        { amount: "2.30", category: "Interest" },
        { amount: "-1.80", category: "Fees" },
      ],
      { totalIn: 2.3, totalOut: 1.8, net: 0.5, flaggedTotal: 0 },
    ],
    [
      "50 flagged debits of 0.07",
      times(50, { amount: "-0.07", category: "Cash", forensic_flags: ["ROUND_AMOUNT"] }),
      { totalIn: 0, totalOut: 3.5, net: -3.5, flaggedTotal: 3.5 },
    ],
  ])("%s add up in cents", (_, lines, totals) => {
    const m = buildCashFlowModel([statement(lines)]);
    expect({ totalIn: m.totalIn, totalOut: m.totalOut, net: m.net, flaggedTotal: m.flaggedTotal }).toEqual(totals);
    for (const cat of [...m.inCats, ...m.outCats]) {
      expect(cat.value).toBe(cat === m.inCats[0] ? totals.totalIn : totals.totalOut);
      expect(cat.subs.map((sub) => sub.value)).toEqual([cat.value]);
    }
  });

  it("shows half a unit rounded up, as the decimal sum is", () => {
    const m = buildCashFlowModel([statement(times(10, { amount: "-0.15", category: "Fees" }))]);
    expect(formatCaseMoney(m.totalOut, { symbol: "€" })).toBe("€ 2");
    expect(formatCaseMoney(m.outCats[0]?.value, { symbol: "€" })).toBe("€ 2");
  });
});

describe("cash-flow layout", () => {
  it("scales a debit-only case from the money-out side", () => {
    const l = layoutCashFlow(buildCashFlowModel([debitsOnly()]));
    expect(l.scale).toBeCloseTo(464 / 1200, 12);
    const acct = node(l.nodes, "account");
    expect([acct.y0, acct.y1]).toEqual([84, 548].map((v) => expect.closeTo(v, 9)));
    const rent = node(l.nodes, "out:cat:Rent");
    const groceries = node(l.nodes, "out:cat:Groceries");
    expect([rent.y0, rent.y1, groceries.y0, groceries.y1]).toEqual(
      [76, 424, 440, 556].map((v) => expect.closeTo(v, 9)),
    );
    expect(rent.labelPos).toBe("right");
    // Account-side ends of the ribbons stack from the bar's top without gaps.
    const [first, second] = l.ribbons;
    assert.isDefined(first);
    assert.isDefined(second);
    expect(first.sy0).toBeCloseTo(84, 9);
    expect(second.sy0).toBeCloseTo(first.sy1, 9);
    expect(second.ty0).toBeCloseTo(440, 9);
  });

  it("leaves 480 − 144 for ten money-in categories", () => {
    const lines = Array.from({ length: 10 }, (_, i) => ({ amount: `${(i + 1) * 37}.13`, category: `Income ${i}` }));
    const l = layoutCashFlow(buildCashFlowModel([statement(lines)]));
    const cats = l.nodes.filter((n) => n.kind === "cat");
    expect(cats.reduce((h, n) => h + n.y1 - n.y0, 0)).toBeCloseTo(336, 9);
    const acct = node(l.nodes, "account");
    expect(acct.y1 - acct.y0).toBeCloseTo(336, 9);
    expect(cats[0]?.y0).toBeCloseTo(76, 9);
    expect(cats[9]?.y1).toBeCloseTo(556, 9);
  });

  it("keeps bars positive with more categories than the gaps leave room for", () => {
    const lines = Array.from({ length: 40 }, (_, i) => ({ amount: "-10.00", category: `C${i}` }));
    const l = layoutCashFlow(buildCashFlowModel([statement(lines)]));
    const cats = l.nodes.filter((n) => n.kind === "cat");
    expect(cats.every((n) => n.y1 - n.y0 > 0)).toBe(true);
    expect(cats[39]?.y1).toBeLessThanOrEqual(556 + 1e-9);
  });

  it("unfolds subcategories over the category's own span and moves that side's labels above", () => {
    const model = buildCashFlowModel([debitsOnly()]);
    const l = layoutCashFlow(model, new Set(["out:cat:Groceries", "out:cat:Rent"]));
    const groceries = node(l.nodes, "out:cat:Groceries");
    const subs = l.nodes.filter((n) => n.kind === "sub");
    // Rent has one subcategory and cannot unfold.
    expect(subs.map((s) => s.catId)).toEqual(["out:cat:Groceries", "out:cat:Groceries"]);
    expect(subs[0]?.y0).toBeCloseTo(groceries.y0, 9);
    expect(subs[1]?.y1).toBeCloseTo(groceries.y1, 9);
    expect(subs.every((s) => s.cx === 842)).toBe(true);
    expect(l.nodes.filter((n) => n.kind === "cat").map((n) => n.labelPos)).toEqual(["above", "above"]);
    const sub = l.ribbons.find((r) => r.kind === "cat-sub")!;
    expect([sub.sx, sub.tx, sub.sy0, sub.ty0]).toEqual([659, 836, subs[0]?.y0, subs[0]?.y0]);
  });
});

describe("standalone diagram", () => {
  it("escapes labels and stays a well-formed document", () => {
    const svg = renderCashFlowSvg(
      buildCashFlowModel([
        statement([
          { amount: "-30.00", category: "Food & Drink <Home>" },
          { amount: "12.00", category: "Pay" },
        ]),
      ]),
      { symbol: "€", position: "prefix" },
    );
    expect(svg).toContain("Food &amp; Drink &lt;Home&gt;");
    const doc = new DOMParser().parseFromString(svg, "image/svg+xml");
    expect(doc.getElementsByTagName("parsererror")).toHaveLength(0);
    expect(doc.documentElement.getAttribute("viewBox")).toBe("0 0 1000 600");
  });

  it("writes money in the case's currency", () => {
    const model = buildCashFlowModel([statement([{ amount: "-1234.00", category: "Rent" }])]);
    expect(renderCashFlowSvg(model, { symbol: "£", position: "prefix" })).toContain("£ 1,234");
    expect(renderCashFlowSvg(model, { symbol: "€", position: "prefix" })).toContain("€ 1,234");
  });
});
