import { afterEach, describe, expect, it } from "vitest";
import { only } from "../../test/records";
import {
  categoryTotalsMatch,
  CUSTOM_REPORTS_KEY,
  FULL_PERIOD,
  loadCustomReports,
  monthHeads,
  monthlyExport,
  monthlyMatrix,
  monthPeriod,
  periodTitle,
  spendingExport,
  spendingRows,
  twoColumns,
  type MonthSummary,
  type PeriodReport,
} from "./reportModel";

// The service's own month labels are Dutch; the page writes months from the numbers.
const DUTCH = [
  "Januari",
  "Februari",
  "Maart",
  "April",
  "Mei",
  "Juni",
  "Juli",
  "Augustus",
  "September",
  "Oktober",
  "November",
  "December",
];

function month(i: number, cats: Record<string, string> = {}, subs: Record<string, string> = {}): MonthSummary {
  const m = i % 12;
  const year = 2023 + Math.floor(i / 12);
  return only<MonthSummary>({
    month: m + 1,
    year,
    label: `${DUTCH[m]} ${year}`,
    total_debit: "0",
    total_credit: "0",
    net_flow: "0",
    category_totals: cats,
    subcategory_totals: subs,
  });
}

function report(over: Partial<PeriodReport>): PeriodReport {
  return only<PeriodReport>({
    period_label: "2024",
    period_start: "2024-01-01",
    period_end: "2024-12-31",
    account_holder: "",
    total_debit: "100.00",
    total_credit: "0",
    net_flow: "-100.00",
    opening_balance: "0",
    closing_balance: "0",
    flagged_count: 0,
    transaction_count: 0,
    source_files: [],
    category_totals: {},
    subcategory_totals: {},
    monthly_breakdown: [],
    ...over,
  });
}

describe("month column heads", () => {
  it.each([
    [12, "Jan '23", "Dec '23"],
    [13, "Jan", "Jan"],
  ])("with %i months", (n, first, last) => {
    const heads = monthHeads(Array.from({ length: n }, (_, i) => month(i)));
    expect([heads[0], heads.at(-1)]).toEqual([first, last]);
    expect(heads[2]).toMatch(/^Mar/);
    expect(heads[8]).toMatch(/^Sep/);
  });
});

describe("the period a report covers", () => {
  it.each([
    [monthPeriod(2024, 3), {}, "March 2024"],
    [{ mode: "year", year: 2024, label: "2024" } as const, {}, "2024"],
    [FULL_PERIOD, { period_start: "2023-11-01", period_end: "2024-03-31" }, "2023–2024"],
    [FULL_PERIOD, { period_start: "2024-01-01", period_end: "2024-03-31" }, "2024"],
  ])("%o reads %s", (period, dates, title) => {
    expect(periodTitle(period, report({ period_label: "Maart 2024", ...dates }))).toBe(title);
  });
});

describe("category totals against total expenses", () => {
  it.each([
    ["99.51", true],
    ["99.50", false],
    ["100.49", true],
    ["100.50", false],
  ])("a sum of %s matches: %s", (sum, matches) => {
    expect(categoryTotalsMatch(report({ category_totals: { Groceries: sum } }))).toBe(matches);
  });
});

describe("spending by category", () => {
  it("keeps the service's order, puts Uncategorised apart and shares the sum of all totals", () => {
    const { rows, uncategorised, total } = spendingRows(
      report({
        category_totals: { Housing: "750.00", Uncategorised: "50.00", Groceries: "200.00" },
        subcategory_totals: {
          "Groceries / Bakery": "20.00",
          "Groceries / Supermarket": "180.00",
          "Groceries / Zero": "0",
        },
      }),
    );
    expect(rows.map((r) => [r.category, r.share])).toEqual([
      ["Housing", 0.75],
      ["Groceries", 0.2],
    ]);
    expect(rows[1]?.subcategories).toEqual([
      ["Supermarket", 18000],
      ["Bakery", 2000],
    ]);
    expect(uncategorised?.share).toBe(0.05);
    expect(total).toBe(100000);
  });

  it("exports largest first with fractions and the part after the first separator", () => {
    const rows = spendingExport(
      report({
        category_totals: { Small: "10.00", Big: "30.00" },
        subcategory_totals: { "Big / A / B": "30.00" },
      }),
    );
    expect(rows).toEqual([
      ["Big", "", 30, 0.75],
      ["Big", "A / B", 30, 0.75],
      ["Small", "", 10, 0.25],
    ]);
  });
});

describe("monthly matrix", () => {
  const months = [
    month(
      0,
      { Uncategorised: "500.00", Food: "10.00", Rent: "700.00" },
      { "Food / Shop": "10.00", "Food / Bakery": "0" },
    ),
    month(1, { Food: "20.00", Travel: "5.00" }, { "Food / Shop": "15.00", "Food / Bakery": "5.00" }),
  ];

  it("orders categories by total with Uncategorised last and subcategories alphabetically", () => {
    const { rows, totals, grand } = monthlyMatrix(months);
    expect(rows.map((r) => r.category)).toEqual(["Rent", "Food", "Travel", "Uncategorised"]);
    expect(rows[1]?.subcategories.map((s) => [s.name, s.months])).toEqual([
      ["Bakery", [0, 500]],
      ["Shop", [1000, 1500]],
    ]);
    expect(totals).toEqual([121000, 2500]);
    expect(grand).toBe(123500);
  });

  it("reads a key under every category it begins with, as a name with the separator in it", () => {
    const { rows } = monthlyMatrix([
      month(
        0,
        { Home: "5.00", "Home / Garden": "3.00" },
        { "Home / Garden / Tools": "3.00", "Homeware / Pots": "1.00" },
      ),
    ]);
    expect(rows.map((r) => [r.category, r.subcategories.map((sub) => [sub.name, sub.months])])).toEqual([
      ["Home", [["Garden / Tools", [300]]]],
      ["Home / Garden", [["Tools", [300]]]],
    ]);
  });

  it("exports by total, Uncategorised included, subcategories with spending only", () => {
    const { headers, rows } = monthlyExport(months);
    expect(headers).toEqual(["Category", "Subcategory", "January 2023", "February 2023", "Total"]);
    expect(rows.map((r) => [r[0], r[1]])).toEqual([
      ["Rent", ""],
      ["Uncategorised", ""],
      ["Food", ""],
      ["Food", "Shop"],
      ["Food", "Bakery"],
      ["Travel", ""],
    ]);
  });
});

describe("custom reports", () => {
  afterEach(() => window.localStorage.clear());

  it("lays cards out in two columns by weight, ties to the left", () => {
    const r = (name: string, n: number) => ({ name, subcats: Array.from({ length: n }, (_, i) => `C / ${i}`) });
    const [left, right] = twoColumns([r("a", 3), r("b", 1), r("c", 1), r("d", 0)]);
    expect(left.map((x) => x.name)).toEqual(["a", "d"]);
    expect(right.map((x) => x.name)).toEqual(["b", "c"]);
  });

  it.each([
    ["not json", []],
    ['{"name":"x"}', []],
    [
      '[{"name":"Trips","subcats":["Travel / Hotel"]},{"name":3,"subcats":[]}]',
      [{ name: "Trips", subcats: ["Travel / Hotel"] }],
    ],
  ])("reads %s", (stored, expected) => {
    window.localStorage.setItem(CUSTOM_REPORTS_KEY, stored);
    expect(loadCustomReports()).toEqual(expected);
  });
});
