import { describe, expect, it } from "vitest";
import { axisMoney, spacedLabels } from "./chartAxes";

const months = (n: number) => Array.from({ length: n }, (_, i) => i);

describe("spacedLabels", () => {
  it.each([
    { n: 0, most: 8, want: [] },
    { n: 3, most: 8, want: [0, 1, 2] },
    { n: 8, most: 8, want: months(8) },
    { n: 9, most: 8, want: [0, 2, 4, 6, 8] },
    { n: 48, most: 8, want: [0, 6, 12, 18, 24, 30, 36, 42] },
    { n: 49, most: 8, want: [0, 7, 14, 21, 28, 35, 42] },
    { n: 5, most: 0, want: [0] },
  ])("$n points, at most $most labels", ({ n, most, want }) => {
    expect(spacedLabels(months(n), most)).toEqual(want);
  });
});

describe("axisMoney", () => {
  const eur = { symbol: "€", position: "prefix" } as const;
  it.each([
    { value: 1234.56, want: "€ 1,235" },
    { value: -1500, want: "-€ 1,500" },
    { value: 0, want: "€ 0" },
    { value: -0.4, want: "€ 0" },
  ])("$value", ({ value, want }) => {
    expect(axisMoney(value, eur)).toBe(want);
  });
});
