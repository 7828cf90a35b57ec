import { describe, expect, it } from "vitest";
import type { MissingAccountEntry, MissingStatementResult, Statement } from "../../api/types";
import { statement } from "../../test/factory";
import { buildMoneyFlowGraph, buildShownGraph, slug, type MoneyFlowGraph } from "./graph";

const MONEY = /^-?[0-9]+\.[0-9]{2}$/;

const byId = (g: MoneyFlowGraph, id: string) => {
  const n = g.nodes.find((x) => x.id === id);
  if (!n) throw new Error(`no node ${id} in ${g.nodes.map((x) => x.id).join(", ")}`);
  return n;
};

function transferCase(iban: string, extra: Partial<Statement> = {}): Statement {
  return statement(
    [
      { amount: "-250.00", category: "Transfer", counterparty_name: "R FALK", counterparty_iban: iban },
      { amount: "-100.00", category: "Transfer", counterparty_name: "R FALK", counterparty_iban: iban },
      {
        amount: "-300.00",
        category: "Transfer",
        counterparty_name: "M Jansen",
        counterparty_iban: "NL91ABNA0417164300",
      },
      { amount: "2000.00", category: "Income", subcategory: "Salary", counterparty_name: "Werkgever" },
    ],
    extra,
  );
}

const second = () =>
  statement([{ amount: "-12.00", category: "Groceries", subcategory: "Supermarket" }], {
    bank_name: "Rabobank",
    account_number: "NL22RABO0004445556",
    account_number_masked: "****5556",
  });

const missingEntry = (severity: string, iban: string | null, name: string | null): MissingAccountEntry => ({
  iban,
  account_holder_name: name,
  detection_confidence: 0.9,
  first_seen: "2024-01-10",
  last_seen: "2024-03-10",
  total_received: "350.00",
  total_sent: "0.00",
  net_flow: "-350.00",
  transaction_count: 2,
  transaction_ids: [],
  severity,
  flag: "x",
});

describe("money-flow graph", () => {
  it("gives a transfer category one child per counterparty, the larger first, and spots the own account elsewhere", () => {
    const g = buildMoneyFlowGraph([transferCase("DE89370400440532013000")]);
    const cat = byId(g, "cat_Transfer");
    expect(cat.children.map((id) => byId(g, id).label)).toEqual(["R FALK ·· 3000", "M Jansen ·· 4300"]);
    const falk = byId(g, cat.children[0]!);
    expect(falk.node_type).toBe("counterparty");
    expect(falk.total_flow).toBe("350.00");
    expect(falk.forensic_flags).toEqual(["SHADOW_ACCOUNT_MATCH"]);
    expect(falk.metadata).toMatchObject({ is_shadow_account: true, counterparty_name: "R FALK" });
    expect(cat.forensic_flags).toEqual(["CHILD_SUSPICIOUS"]);
    expect(byId(g, "central").forensic_flags).toEqual([]);
  });

  it("marks the account node too when the case has several accounts", () => {
    const g = buildMoneyFlowGraph([transferCase("DE89370400440532013000"), second()]);
    expect(g.nodes.filter((n) => n.node_type === "account").map((n) => [n.id, n.forensic_flags])).toEqual([
      ["acct_6789", ["CHILD_SUSPICIOUS"]],
      ["acct_5556", []],
    ]);
    expect(byId(g, "cat_Transfer_6789").forensic_flags).toEqual(["CHILD_SUSPICIOUS"]);
  });

  it.each([
    ["the IBAN of an uploaded account", "NL22 RABO 0004 4455 56", "Ruben Falk"],
    ["a two-letter surname", "DE89370400440532013000", "Jan Fa"],
  ])("raises no flag for %s", (_, iban, holder) => {
    const g = buildMoneyFlowGraph([transferCase(iban, { account_holder: holder }), second()]);
    expect(g.nodes.flatMap((n) => n.forensic_flags)).toEqual([]);
  });

  it("writes money with two places and keeps ids unique", () => {
    const s = statement([
      { amount: "-10.10", category: "Dining", subcategory: "Bar", counterparty_name: "Bobs Bar" },
      { amount: "-20.20", category: "Dining", subcategory: "Bar", counterparty_name: "Bob's Bar" },
      { amount: "-5", category: "Dining", subcategory: "Bar", counterparty_name: "Café Noir" },
      { amount: "-6.5", category: "Dining", subcategory: "Bar", counterparty_name: "Caf Noir" },
      { amount: "-7.00", category: "Dining", subcategory: "Bar", counterparty_name: "Ταβέρνα" },
      { amount: "-8.00", category: "Dining", subcategory: "Bar", counterparty_name: "Ωραία" },
      { amount: "-9.00", category: "Dining", subcategory: "Grill", counterparty_name: "Bob's Bar & Grill" },
    ]);
    const missing: MissingStatementResult = {
      missing_accounts: [missingEntry("HIGH", null, null), missingEntry("MEDIUM", null, null)],
      family_transfers: [],
      missing_months: [],
      total_missing_flow: "700.00",
      total_family_flow: "0.00",
    };
    const g = buildMoneyFlowGraph([s], missing);
    const ids = g.nodes.map((n) => n.id);
    expect(new Set(ids).size).toBe(ids.length);
    expect(new Set(g.edges.map((e) => e.id)).size).toBe(g.edges.length);
    expect(ids).toContain("merch_Dining__Grill__Bobs_Bar__Grill");
    expect(ids.filter((id) => id.startsWith("missing_unknown"))).toEqual(["missing_unknown", "missing_unknown_2"]);
    for (const n of g.nodes) expect(n.total_flow).toMatch(MONEY);
    for (const e of g.edges) expect(e.total_amount).toMatch(MONEY);
    for (const f of [g.total_debit, g.total_credit, g.total_flagged, g.total_untraced, g.missing_total_flow]) {
      expect(f).toMatch(MONEY);
    }
    // Every edge joins two nodes; parents hold the sums of their children.
    for (const e of g.edges) expect(ids).toEqual(expect.arrayContaining([e.source_id, e.target_id]));
    const bar = byId(g, "sub_Dining_Bar");
    const childSum = bar.children.reduce((c, id) => c + Math.round(Number(byId(g, id).total_flow) * 100), 0);
    expect(Math.round(Number(bar.total_flow) * 100)).toBe(childSum);
  });

  it.each([
    ["Bob's Bar & Grill", "Bobs_Bar__Grill"],
    ["Food/Drink  Home", "Food_Drink__Home"],
    ["Café-Noir", "Caf-Noir"],
  ])("slug of %s", (text, s) => {
    expect(slug(text)).toBe(s);
  });

  it("visits names with a comma after them, so a name sorts after its longer twin", () => {
    const g = buildMoneyFlowGraph([
      statement([
        { amount: "-1.00", category: "Food" },
        { amount: "-2.00", category: "Food & Drink" },
        { amount: "-3.00", category: "Fees" },
      ]),
    ]);
    expect(byId(g, "central").children).toEqual(["cat_Fees", "cat_Food__Drink", "cat_Food"]);
    // Descendants come before their parents, the central node first.
    const order = g.nodes.map((n) => n.id);
    expect(order[0]).toBe("central");
    expect(order.indexOf("sub_Food_Other")).toBeLessThan(order.indexOf("cat_Food"));
  });

  it("gives one node per account, all its statements in it, with their joint period", () => {
    const months = ["2024-01", "2024-02", "2024-03"].map((m) =>
      statement([{ amount: "-10.00", date: `${m}-05`, category: "Rent" }], {
        period_start: `${m}-01`,
        period_end: `${m}-28`,
      }),
    );
    const g = buildMoneyFlowGraph([...months, second()]);
    const accounts = g.nodes.filter((n) => n.node_type === "account");
    expect(accounts).toHaveLength(2);
    const monthly = accounts[0]!;
    expect(monthly.transaction_count).toBe(3);
    expect(monthly.transaction_ids).toEqual(months.map((s) => s.transactions[0]?.id));
    expect(monthly.metadata).toMatchObject({ period_start: "2024-01-01", period_end: "2024-03-28" });
    const e = g.edges.find((x) => x.target_id === monthly.id)!;
    expect([e.id, e.edge_type, e.date_start, e.date_end]).toEqual([
      "e_central_acct_6789",
      "debit",
      "2024-01-01",
      "2024-03-28",
    ]);
    expect(byId(g, "central").label).toBe("Ruben Falk");
  });

  it("tells accounts apart by their whole number, not by the last digits the masked number shows", () => {
    const of = (bank: string, number: string, masked: string) =>
      statement([{ amount: "-10.00", category: "Rent" }], {
        bank_name: bank,
        account_number: number,
        account_number_masked: masked,
      });
    // [case, statements, account nodes]: one account draws none, its lines hang from the centre.
    const cases: [string, Statement[], number][] = [
      [
        "two banks, both ending in 4300",
        [of("ING", "NL91INGB0417164300", "****4300"), of("ABN", "NL55ABNA0123454300", "****4300")],
        2,
      ],
      [
        "one account written two ways",
        [of("ING", "NL91 INGB 0417 1643 00", "****4300"), of("ING", "nl91ingb0417164300", "****4300")],
        0,
      ],
    ];
    for (const [name, statements, count] of cases) {
      const accounts = buildMoneyFlowGraph(statements).nodes.filter((n) => n.node_type === "account");
      expect(accounts.length, name).toBe(count);
      expect(new Set(accounts.map((n) => n.id)).size, name).toBe(count);
    }
  });

  it("names its two failures and labels the period", () => {
    const s = statement([
      { amount: "-1.00", date: "2024-03-04" },
      { amount: "0.00", date: "2024-03-09" },
    ]);
    expect(() => buildMoneyFlowGraph([])).toThrow("No statements");
    expect(() => buildMoneyFlowGraph([s], null, "2025-01-01", "2025-01-31")).toThrow(
      "No transactions found in the selected period",
    );
    const g = buildMoneyFlowGraph([s], null, "2024-03-01", "2024-03-31");
    expect([g.period_label, g.transaction_count, g.total_debit]).toEqual(["March 2024", 2, "1.00"]);
    expect(byId(g, "central").label).toBe("Ruben Falk — Test Bank ····6789");
  });

  it("draws only HIGH and MEDIUM missing accounts, with the confidence as a number", () => {
    const missing: MissingStatementResult = {
      missing_accounts: [missingEntry("LOW", "NL01", "Low"), missingEntry("HIGH", "NL91ABNA0417164300", "M Falk")],
      family_transfers: [],
      missing_months: [],
      total_missing_flow: "0",
      total_family_flow: "0",
    };
    const g = buildMoneyFlowGraph([statement([{ amount: "-1.00" }])], missing);
    const m = g.nodes.filter((n) => n.node_type === "missing");
    expect(m.map((n) => [n.id, n.total_flow, n.net_flow, n.metadata.confidence])).toEqual([
      ["missing_NL91ABNA0417164300", "350.00", "-350.00", 0.9],
    ]);
    expect(g.edges.find((e) => e.target_id === m[0]?.id)?.edge_type).toBe("unknown");
  });

  it("sums to NaN when a line is no number, and flags edges with both signs", () => {
    const g = buildMoneyFlowGraph([
      statement([
        { amount: "abc", category: "Misc" },
        { amount: "-5.00", category: "Shop", counterparty_name: "X" },
        { amount: "2.00", category: "Shop", counterparty_name: "X" },
      ]),
    ]);
    expect(byId(g, "cat_Misc").total_flow).toBe("NaN");
    const shop = g.edges.find((e) => e.target_id === "cat_Shop")!;
    expect([shop.is_bidirectional, shop.edge_type, shop.total_amount]).toEqual([true, "debit", "7.00"]);
  });
});

describe("money-flow graph of one currency of the case", () => {
  // The service's finding adds the euro and the dollar transfers to the same account.
  const eur = statement(
    [{ amount: "-100.00", counterparty_name: "R FALK", counterparty_iban: "DE89370400440532013000" }],
    {
      id: "eur",
      currency_symbol: "€",
    },
  );
  const usd = statement(
    [{ amount: "-7.50", counterparty_name: "R FALK", counterparty_iban: "DE89370400440532013000" }],
    {
      id: "usd",
      currency_symbol: "$",
    },
  );
  const mixed: MissingStatementResult = {
    missing_accounts: [
      {
        ...missingEntry("HIGH", "DE89370400440532013000", "R FALK"),
        total_received: "107.50",
        net_flow: "-107.50",
        transaction_ids: ["eur-t1", "usd-t1"],
      },
    ],
    family_transfers: [],
    missing_months: [],
    total_missing_flow: "107.50",
    total_family_flow: "0.00",
  };

  it("shows only the shown currency's share of a finding, never the mixed sum", () => {
    const euros = buildShownGraph([eur, usd], [eur], mixed, null, null);
    expect(euros.missing_total_flow).toBe("100.00");
    const dollars = buildShownGraph([eur, usd], [usd], mixed, null, null);
    expect(dollars.missing_total_flow).toBe("7.50");
  });

  it("keeps the finding as it is when every statement is shown", () => {
    const oneCurrency = {
      ...mixed,
      missing_accounts: mixed.missing_accounts.map((e) => ({ ...e, transaction_ids: ["eur-t1"] })),
    };
    expect(buildShownGraph([eur], [eur], oneCurrency, null, null).missing_total_flow).toBe("107.50");
  });
});
