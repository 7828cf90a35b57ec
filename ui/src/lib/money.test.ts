import { describe, expect, it } from "vitest";
import { formatMoney, toCents } from "./money";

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
