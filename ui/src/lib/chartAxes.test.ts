import { describe, expect, it } from "vitest";
import { axisMoney, niceTicks, spacedLabels } from "./chartAxes";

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

describe("niceTicks", () => {
  // The axes the report's charts carried for these largest amounts.
  it.each([
    { max: 2330, want: [0, 600, 1200, 1800, 2400] },
    { max: 2400, want: [0, 600, 1200, 1800, 2400] },
    { max: 2401, want: [0, 650, 1300, 1950, 2600] },
    { max: 10, want: [0, 3, 6, 9, 12] },
    { max: 3.2, want: [0, 0.8, 1.6, 2.4, 3.2] },
    { max: 0.07, want: [0, 0.02, 0.04, 0.06, 0.08] },
    { max: 187_654.32, want: [0, 50_000, 100_000, 150_000, 200_000] },
    // Nothing to show: an axis of whole units all the same.
    { max: 0, want: [0, 1, 2, 3, 4] },
    { max: Number.NaN, want: [0, 1, 2, 3, 4] },
  ])("up to $max", ({ max, want }) => {
    expect(niceTicks(0, max)).toEqual(want);
  });

  // Below zero as well: zero stays a tick when the range holds it, the steps cover both ends.
  it.each([
    { min: -520, max: 1230, want: [-550, 0, 550, 1100, 1650] },
    { min: -500, max: 1250, want: [-500, 0, 500, 1000, 1500] },
    { min: -2442.06, max: 7300, want: [-2500, 0, 2500, 5000, 7500] },
    { min: -5888.73, max: -1500, want: [-7500, -6000, -4500, -3000, -1500] },
    { min: -0.5, max: 0.5, want: [-0.5, -0.25, 0, 0.25, 0.5] },
    // A range without zero is laid from its middle; the axis needs not reach zero.
    { min: -2600, max: -1560, want: [-2700, -2400, -2100, -1800, -1500] },
    { min: 250, max: 1450, want: [0, 400, 800, 1200, 1600] },
    { min: 5000, max: 5400, want: [5000, 5100, 5200, 5300, 5400] },
    // One amount alone.
    { min: 1500, max: 1500, want: [1498, 1499, 1500, 1501, 1502] },
    { min: 0.25, max: 0.25, want: [0, 0.1, 0.2, 0.3, 0.4] },
  ])("from $min to $max", ({ min, max, want }) => {
    const ticks = niceTicks(min, max);
    expect(ticks).toEqual(want);
    expect(ticks[0]).toBeLessThanOrEqual(min);
    expect(ticks[ticks.length - 1]).toBeGreaterThanOrEqual(max);
  });
});
