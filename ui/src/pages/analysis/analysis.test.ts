import { describe, expect, it } from "vitest";
import type { Statement, Transaction } from "../../api/types";
import { chipActive, correctionCount, descriptionChips, keywordMatchCount, toggleChip } from "./keywords";
import { buildRows, filterRows, moveSelection, sortRows } from "./rows";
import { changedSince, movedTo, restoredStatements, snapshotCategories } from "./undo";
import { bannerFacts } from "./UndisclosedBanner";

const txn = (id: string, description: string, extra: Partial<Transaction> = {}): Transaction =>
  ({
    id,
    date: "2024-01-01",
    description,
    amount: "1.00",
    balance: "0.00",
    row_number: 1,
    ...extra,
  }) as Transaction;
const statement = (id: string, transactions: Transaction[]): Statement =>
  ({
    id,
    file_name: id,
    file_hash: id,
    period_start: "2024-01-01",
    period_end: "2024-01-31",
    opening_balance: "0",
    closing_balance: "0",
    transactions,
  }) as Statement;

describe("keyword match count", () => {
  const loaded = [
    txn("1", "SPAR UTRECHT 1234"),
    txn("2", "raw", { description_clean: "spar utrecht" }),
    txn("3", "SPAR AMSTERDAM"),
    txn("4", "UTRECHT SPARTAN"),
    txn("5", "C&A (NL)+ store"),
    txn("6", "CAFÉ NOIR"),
    txn("7", "CAFÉS NOIRS"),
  ];
  it.each([
    ["SPAR UTRECHT", 2],
    ["spar-utrecht", 2],
    ["SPAR", 3],
    ["utrecht", 3],
    ["(NL)+", 1],
    ["NL+", 0],
    ["C&A", 1],
    ["café", 1],
    ["  ", 0],
  ])("%s reaches %i transactions", (keyword, n) => expect(keywordMatchCount(keyword, loaded)).toBe(n));
});

describe("what a correction will do and did", () => {
  const debit = txn("debit", "DIERENARTS DE POOT", { amount: "-45.00", category: "Shopping" });
  const refund = txn("refund", "DIERENARTS DE POOT", { amount: "20.00", category: "Income" });
  const already = txn("already", "DIERENARTS DE POOT", {
    amount: "-30.00",
    category: "Pets",
    subcategory: "Veterinarian",
  });
  const other = txn("other", "ALBERT HEIJN", { amount: "-12.00", category: "Groceries" });
  const loaded = [debit, refund, already, other];
  const pets = { keyword: "dierenarts", category: "Pets", subcategory: "Veterinarian" };
  const benefits = { keyword: "dierenarts", category: "Income", subcategory: "Benefits" };

  it.each([
    ["a category credits may take", { ...pets, outwardOnly: false, inwardOnly: false }, 2],
    ["a spending category the inflow guard keeps credits out of", { ...pets, outwardOnly: true, inwardOnly: false }, 1],
    ["income, which the outflow guard keeps debits out of", { ...benefits, outwardOnly: false, inwardOnly: true }, 1],
  ])("counts the lines the keyword moves for %s, not those already there", (_name, correction, n) => {
    expect(correctionCount(correction, loaded)).toBe(n);
  });

  it("reports as moved only the changed lines now in the category the keyword reaches", () => {
    const after = [
      statement("s", [
        { ...debit, category: "Pets", subcategory: "Veterinarian" },
        { ...refund, category: "Transfer", subcategory: "Refund" },
        already,
        { ...other, category: "Pets", subcategory: "Veterinarian" },
      ]),
    ];
    expect(movedTo(after, ["debit", "refund", "other"], pets)).toEqual(["debit"]);
  });
});

describe("word chips", () => {
  it("offers the pieces longer than one character, without other signs", () => {
    expect(descriptionChips("SPAR UTRECHT 1234, a/b-c (NL)+ 's")).toEqual(["SPAR", "UTRECHT", "1234", "NL", "s"]);
  });
  it("toggles a chip in the keyword, ignoring case", () => {
    expect(toggleChip("", "SPAR")).toBe("SPAR");
    expect(toggleChip("SPAR", "UTRECHT")).toBe("SPAR UTRECHT");
    expect(toggleChip("spar  UTRECHT", "SPAR")).toBe("UTRECHT");
    expect(chipActive("Spar Utrecht", "UTRECHT")).toBe(true);
  });
});

describe("table rows", () => {
  const rows = buildRows([
    statement("s1", [
      txn("a", "Rent", { amount: "-1000.00", date: "2024-01-03" }),
      txn("b", "Salary", { amount: "5", date: "2024-01-01", category: "Income" }),
      txn("c", "Shop Utrecht", { amount: "-20", date: "2024-01-02" }),
    ]),
  ]);
  const ids = (r: { t: Transaction }[]) => r.map((x) => x.t.id);
  it("sorts amounts as numbers and dates as text, both ways", () => {
    expect(ids(sortRows(rows, "amount", "asc"))).toEqual(["a", "c", "b"]);
    expect(ids(sortRows(rows, "amount", "desc"))).toEqual(["b", "c", "a"]);
    expect(ids(sortRows(rows, "date", "asc"))).toEqual(["b", "c", "a"]);
  });
  it("filters by search text and by missing category", () => {
    expect(ids(filterRows(rows, "UTRECHT", false))).toEqual(["c"]);
    expect(ids(filterRows(rows, "income", false))).toEqual(["b"]);
    expect(ids(filterRows(rows, "", true))).toEqual(["a", "c"]);
  });
  it.each([
    [null, "ArrowUp", "a"],
    [null, "ArrowDown", "a"],
    ["a", "ArrowDown", "b"],
    ["c", "ArrowDown", "c"],
    ["a", "ArrowUp", "a"],
  ] as const)("moves the selection from %s with %s to %s", (from, key, to) =>
    expect(moveSelection(["a", "b", "c"], from, key)).toBe(to),
  );
});

describe("undo of a keyword correction", () => {
  it("restores exactly the lines it changed, with source and confidence", () => {
    const before = [
      statement("s1", [
        txn("a", "SPAR", { category: "Shopping", category_source: "rule", category_confidence: 0.7 }),
        txn("b", "OTHER", { category: "Dining" }),
      ]),
      statement("s2", [txn("c", "SPAR")]),
    ];
    const snap = snapshotCategories(before);
    const after = [
      statement("s1", [
        txn("a", "SPAR", { category: "Groceries", category_source: "keyword", category_confidence: 1 }),
        txn("b", "OTHER", { category: "Travel" }), // changed by another edit meanwhile
      ]),
      statement("s2", [txn("c", "SPAR", { category: "Groceries" })]),
    ];
    const changed = changedSince(after, snap).filter((id) => id !== "b");
    expect(changed).toEqual(["a", "c"]);
    const restored = restoredStatements(after, snap, new Set(changed));
    expect(restored.map((s) => s.id)).toEqual(["s1", "s2"]);
    expect(restored[0]?.transactions.map((t) => [t.category, t.category_source, t.category_confidence])).toEqual([
      ["Shopping", "rule", 0.7],
      ["Travel", undefined, undefined],
    ]);
    expect(restored[1]?.transactions.map((t) => t.category)).toEqual([null]);
  });
});

describe("undisclosed-activity banner", () => {
  const family = (extra: object) => ({
    iban: null,
    counterparty_name: "M Falk",
    relationship_guess: "",
    detection_confidence: 0.8,
    first_seen: "",
    last_seen: "",
    total_transferred: "10",
    transaction_count: 1,
    transaction_ids: [],
    user_validated: false,
    user_dismissed: false,
    severity: "MEDIUM",
    flag: "",
    ...extra,
  });
  const result = (accounts: string[], transfers: object[]) => ({
    missing_accounts: accounts.map((severity) => ({ severity }) as never),
    family_transfers: transfers.map(family),
    missing_months: [],
    total_missing_flow: "0",
    total_family_flow: "0",
  });
  it("stays hidden when every transfer is dismissed and no account is missing", () => {
    expect(bannerFacts(result([], [{ user_dismissed: true }])).show).toBe(false);
  });
  it("counts probable and possible accounts and pending transfers", () => {
    expect(bannerFacts(result(["HIGH", "MEDIUM", "HIGH"], [{}, { user_validated: true }]))).toEqual({
      high: 2,
      medium: 1,
      pending: 1,
      show: true,
    });
  });
});
