import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { monotonePath } from "./SvgChart";
import { SvgLineChart, type LineSeries } from "./SvgLineChart";

// jsdom lays nothing out: the chart's box is 600 px wide and the observer reports it at once.
beforeEach(() => {
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(600);
  vi.stubGlobal(
    "ResizeObserver",
    class {
      constructor(private readonly report: () => void) {}
      observe() {
        this.report();
      }
      disconnect() {}
    },
  );
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const DAYS = ["2024-01-01", "2024-01-02", "2024-01-03", "2024-01-04"];
const SERIES: LineSeries[] = [
  { key: "b", name: "····6789", colour: "#1E3A5F", values: [100, null, -25.5, 40] },
  { key: "a", name: "····4567", colour: "#2C7A7B", values: [undefined, 1234.56, 1200, undefined] },
];

function draw() {
  render(
    <SvgLineChart
      points={DAYS}
      series={SERIES}
      labelled={[DAYS[0]!, DAYS[2]!]}
      height={164}
      label="Balance chart"
      axisText={(v) => String(v)}
      tipText={(v) => `€ ${v.toFixed(2)}`}
      verticalGrid
      legend
    />,
  );
  return screen.getByRole("application", { name: "Balance chart" });
}

const tooltip = () => screen.queryByRole("status")?.textContent ?? null;

describe("line chart", () => {
  it("shows each day's amounts from the keyboard, leaving out the accounts without one", () => {
    const chart = draw();
    act(() => chart.focus());
    expect(tooltip()).toBe("2024-01-01····6789 : € 100.00");
    fireEvent.keyDown(chart, { key: "ArrowRight" });
    expect(tooltip()).toBe("2024-01-02····4567 : € 1234.56");
    fireEvent.keyDown(chart, { key: "ArrowRight" });
    expect(tooltip()).toBe("2024-01-03····4567 : € 1200.00····6789 : € -25.50");
    act(() => chart.blur());
    expect(tooltip()).toBeNull();
  });

  it("runs each line on across the days it has no amount, axis from below the lowest to above the highest", () => {
    const chart = draw();
    const paths = [...chart.querySelectorAll(".recharts-line-curve")].map((p) => p.getAttribute("d") ?? "");
    // Three amounts make three points (two segments), two make a straight line.
    expect(paths[0]?.match(/[ML]|C/g)).toEqual(["M", "C", "C"]);
    expect(paths[1]).toMatch(/^M[\d.]+,[\d.]+L[\d.]+,[\d.]+$/);
    const axis = [...chart.querySelectorAll(".recharts-yAxis text")].map((t) => Number(t.textContent));
    expect(axis[0]).toBeLessThanOrEqual(-25.5);
    expect(axis[axis.length - 1]).toBeGreaterThanOrEqual(1234.56);
    expect(axis).toContain(0);
    const labels = [...chart.querySelectorAll(".recharts-xAxis-tick-labels text")].map((t) => t.textContent);
    expect(labels).toEqual([DAYS[0], DAYS[2]]);
    expect(chart.querySelectorAll(".recharts-cartesian-grid-vertical line")).toHaveLength(2);
    // The legend names the accounts in order, as the tooltip does.
    expect([...document.querySelectorAll(".recharts-legend-item-text")].map((t) => t.textContent)).toEqual([
      "····4567",
      "····6789",
    ]);
  });
});

describe("line chart axis", () => {
  // Months all below zero: the axis spans the months (as the report always showed), no zero line.
  it.each([
    { values: [-2600, -1560, -2000], axis: [-2700, -2400, -2100, -1800, -1500], zeroLine: false },
    { values: [-500, 300], axis: [-500, -250, 0, 250, 500], zeroLine: true },
  ])("$values", ({ values, axis, zeroLine }) => {
    render(
      <SvgLineChart
        points={values.map((_, i) => String(i))}
        series={[{ key: "net", name: "Net flow", colour: "#1E3A5F", values }]}
        labelled={[]}
        height={240}
        label="Net chart"
        axisText={(v) => String(v)}
        tipText={(v) => String(v)}
        zeroLine
      />,
    );
    const chart = screen.getByRole("application", { name: "Net chart" });
    expect([...chart.querySelectorAll(".recharts-yAxis text")].map((t) => Number(t.textContent))).toEqual(axis);
    expect(chart.querySelector("line[stroke='#94a3b8']") !== null).toBe(zeroLine);
  });
});

// The y of each control point of a drawn curve, per segment, beside the segment's two ends.
function segments(d: string): { ends: [number, number]; controls: number[] }[] {
  const nums = (d.match(/-?[\d.]+(e-?\d+)?/g) ?? []).map(Number);
  let y = nums[1]!;
  const out = [];
  for (let i = 2; i + 5 < nums.length + 1; i += 6) {
    const [, c1, , c2, , y2] = nums.slice(i, i + 6);
    out.push({ ends: [y, y2!] as [number, number], controls: [c1!, c2!] });
    y = y2!;
  }
  return out;
}

describe("monotonePath", () => {
  // A balance curve must not show a balance beyond the two it joins (no overshoot).
  it.each([
    { name: "a step up then flat", ys: [0, 0, 100, 100, 100] },
    { name: "a spike", ys: [10, 10, 500, 10, 10] },
    { name: "a slope down", ys: [300, 200, 100, 0, -100] },
    { name: "a zigzag", ys: [0, 50, -50, 50, -50] },
  ])("$name stays within each segment", ({ ys }) => {
    const d = monotonePath(ys.map((y, i) => [i * 10, y]));
    const segs = segments(d);
    expect(segs).toHaveLength(ys.length - 1);
    for (const { ends, controls } of segs) {
      const lo = Math.min(...ends);
      const hi = Math.max(...ends);
      for (const c of controls) {
        expect(c).toBeGreaterThanOrEqual(lo - 1e-9);
        expect(c).toBeLessThanOrEqual(hi + 1e-9);
      }
    }
  });
});
