import { describe, expect, it } from "vitest";
import { clockTime, longDate, monthYear, periodLabel, shortMonth, shortMonthYear } from "./period";

describe("period label", () => {
  it.each([
    ["2024-03-01", "2024-03-31", "Mar 24"],
    ["2024-02-20", "2024-03-20", "Mar 24"],
    ["2023-12-01", null, "Dec 23"],
    [null, "2024-01-31", ""],
    ["2024-01-01", "2024-01-01", "Jan 24"],
    ["2023-12-16", "2024-01-15", "Dec 23"],
    ["2023-09-01", "2023-09-30", "Sep 23"],
  ])("%s to %s reads %s", (start, end, label) => {
    expect(periodLabel(start, end)).toBe(label);
  });
});

describe("months and dates in the interface's language", () => {
  it("writes every month in three letters", () => {
    const all = Array.from({ length: 12 }, (_, i) => shortMonth(i + 1));
    expect(all).toEqual(["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]);
  });

  it.each([
    [() => monthYear(2024, 3), "March 2024"],
    [() => monthYear(2024, 13), "13 2024"],
    [() => shortMonthYear(2023, 9), "Sep '23"],
    [() => shortMonthYear(2005, 1), "Jan '05"],
    [() => longDate("2024-03-14"), "14 March 2024"],
    [() => longDate("2024-02-29T23:30:00+01:00"), "29 February 2024"],
    [() => longDate("14/03/2024"), "14/03/2024"],
    [() => clockTime(new Date(2024, 2, 14, 9, 5, 7)), "09:05:07"],
    [() => clockTime(new Date(2024, 2, 14, 21, 30, 0)), "21:30:00"],
  ])("%#: %s", (make, text) => {
    expect(make()).toBe(text);
  });
});
