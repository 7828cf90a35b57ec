import { describe, expect, it } from "vitest";
import { formatCaseMoney, formatMoney, toCents } from "./money";

describe("money", () => {
  it.each([
    [1234.5, { symbol: "€" }, "€ 1,234.50"],
    [1234.5, { symbol: "$" }, "$1,234.50"],
    [1234.5, { symbol: "EUR", position: "suffix" }, "1,234.50 EUR"],
    ["abc", { symbol: "€" }, "abc"],
    [null, { symbol: "€" }, "—"],
    ["", undefined, "—"],
    ["-1234567.891", undefined, "-1,234,567.89"],
    ["-0.004", { symbol: "€" }, "€ 0.00"],
    // The minus before the currency, as the exported reports write it.
    ["-1450", { symbol: "$" }, "-$1,450.00"],
    ["-1450", { symbol: "€" }, "-€ 1,450.00"],
    ["-1450", { symbol: "EUR" }, "-EUR 1,450.00"],
    ["-1450", { symbol: "€", position: "suffix" }, "-1,450.00 €"],
    [0, undefined, "0.00"],
  ])("%s with %o reads %s", (value, currency, text) => {
    expect(formatMoney(value, currency)).toBe(text);
  });

  it.each([
    ["12.345", 1234],
    ["12.355", 1236],
    ["-0.10", -10],
    [0.1 + 0.2, 30],
    ["1,000.5", 100050],
    [".5", 50],
    ["", null],
    ["-", null],
    ["1e3", null],
  ])("%s is %s cents", (value, cents) => {
    expect(toCents(value)).toBe(cents);
  });
});

describe("every page's money is read as decimal text", () => {
  const EUR = { symbol: "€", position: "prefix" };
  it.each([
    ["1.015", { decimals: 2 }, "€ 1.02"],
    ["2.675", { decimals: 2 }, "€ 2.68"],
    ["0.49999999999999999999", {}, "€ 0"],
    ["-2.5", {}, "€ 3"],
    ["1,234.5", {}, "€ 1,235"],
  ])("the analysis views write %s with %o as %s", (value, opts, text) => {
    expect(formatCaseMoney(value, EUR, opts)).toBe(text);
  });

  it.each([
    ["1234.5", "€ 1,235"],
    ["-2.5", "-€ 3"],
    [1e21, "€ 1e+21"],
  ])("whole amounts: %s is %s", (value, text) => {
    expect(formatMoney(value, EUR, { places: 0 })).toBe(text);
  });
});
