import { describe, expect, it } from "vitest";
import { formatCaseMoney, formatCompactMoney } from "./money";
import { truncate } from "./words";
import { flowPeriodLabel, periodOptions, periodWindow } from "./period";
import { statement } from "../test/factory";

const EUR = { symbol: "€", position: "prefix" };
const GBP = { symbol: "£", position: "prefix" };
const SEK = { symbol: "kr", position: "suffix" };

describe("analysis formats", () => {
  it.each([
    [1234.5, EUR, {}, "€ 1,235"],
    [-1234.56, EUR, { decimals: 2 }, "€ 1,234.56"],
    [-1234.56, EUR, { decimals: 2, signed: true }, "-€ 1,234.56"],
    // no currency is invented where nothing names one
    [53659.26, { symbol: "", position: null }, {}, "53,659"],
    [1234.5, GBP, {}, "£ 1,235"],
    [1234.5, SEK, { decimals: 2 }, "1,234.50 kr"],
    ["abc", EUR, {}, "—"],
    [Number.NaN, GBP, {}, "—"],
  ])("money %s", (value, currency, opts, text) => {
    expect(formatCaseMoney(value, currency, opts)).toBe(text);
  });

  it.each([
    [950, EUR, "€ 950"],
    [1234, EUR, "€ 1.2K"],
    [2_000_000, EUR, "€ 2M"],
    [9612.34, EUR, "€ 9.6K"],
    [1234, { symbol: "$", position: "prefix" }, "$1.2K"],
  ])("compact %s", (value, currency, text) => {
    expect(formatCompactMoney(value, currency)).toBe(text);
  });

  it("cuts to n characters with the ellipsis last", () => {
    const label = "A label of exactly thirty char";
    expect(label).toHaveLength(30);
    expect(truncate(label, 20)).toBe("A label of exactly …");
    expect(Array.from(truncate(label, 20))).toHaveLength(20);
    expect(truncate("short", 20)).toBe("short");
  });
});

describe("periods", () => {
  it("lists years newest first with their months", () => {
    const o = periodOptions([
      statement([
        { amount: "1", date: "2023-11-02" },
        { amount: "1", date: "2024-03-05" },
        { amount: "1", date: "2024-01-09" },
      ]),
    ]);
    expect(o.years).toEqual([2024, 2023]);
    expect(o.months.get(2024)).toEqual([1, 3]);
  });

  it.each([
    [{ mode: "full", year: null, month: null }, null],
    [{ mode: "year", year: null, month: null }, null],
    [
      { mode: "year", year: 2024, month: 5 },
      { start: "2024-01-01", end: "2024-12-31" },
    ],
    [
      { mode: "month", year: 2024, month: 2 },
      { start: "2024-02-01", end: "2024-02-29" },
    ],
    [{ mode: "month", year: 2024, month: null }, null],
  ] as const)("window of %o", (choice, window) => {
    expect(periodWindow(choice)).toEqual(window);
  });

  it.each([
    ["2024-03-01", "2024-03-31", true, "March 2024"],
    ["2024-01-01", "2024-03-31", true, "2024"],
    ["2024-03-02", "2024-03-30", false, "2024"],
    ["2023-05-01", "2024-02-01", false, "2023–2024"],
  ])("label %s %s", (start, end, given, label) => {
    expect(flowPeriodLabel(start, end, given)).toBe(label);
  });
});
