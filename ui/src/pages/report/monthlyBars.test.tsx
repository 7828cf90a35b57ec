import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { chartFrame } from "../../ui/SvgChart";
import { MonthlyBars, barGeometry, type BarSeries } from "./MonthlyBars";

const EUR = { symbol: "€", position: "prefix" } as const;
const SERIES: BarSeries<"income" | "expenses">[] = [
  { key: "income", name: "Income", colour: "#2F855A" },
  { key: "expenses", name: "Expenses", colour: "#C53030" },
];
const DATA = [
  { name: "Jan '24", income: 1234.56, expenses: 0 },
  { name: "Feb '24", income: 0.1, expenses: 2330 },
  { name: "Mar '24", income: 600, expenses: 12.3 },
];

// jsdom lays nothing out: the chart's box is 458 px wide and the observer reports it at once.
beforeEach(() => {
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(458);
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

function draw(data = DATA, ticks = data.map((p) => p.name)) {
  render(<MonthlyBars data={data} series={SERIES} ticks={ticks} height={214} label="Monthly chart" currency={EUR} />);
  return screen.getByRole("application", { name: "Monthly chart" });
}

const tooltip = () => screen.queryByRole("status")?.textContent ?? null;

describe("monthly bars", () => {
  it("moves through the months with the arrow keys and shows each amount in full", () => {
    const chart = draw();
    expect(tooltip()).toBeNull();
    act(() => chart.focus());
    expect(tooltip()).toBe("Jan '24Expenses : € 0.00Income : € 1,234.56");
    fireEvent.keyDown(chart, { key: "ArrowRight" });
    expect(tooltip()).toBe("Feb '24Expenses : € 2,330.00Income : € 0.10");
    fireEvent.keyDown(chart, { key: "ArrowRight" });
    fireEvent.keyDown(chart, { key: "ArrowRight" });
    expect(tooltip()).toContain("Mar '24");
    fireEvent.keyDown(chart, { key: "ArrowLeft" });
    expect(tooltip()).toContain("Feb '24");
    act(() => chart.blur());
    expect(tooltip()).toBeNull();
    act(() => chart.focus());
    expect(tooltip()).toContain("Feb '24");
  });

  it("stands every bar on the zero line, the largest up to the top of the axis", () => {
    const chart = draw();
    const axis = [...chart.querySelectorAll(".recharts-yAxis text")].map((t) => t.textContent);
    expect(axis).toEqual(["€ 0", "€ 600", "€ 1,200", "€ 1,800", "€ 2,400"]);
    const g = {
      ...chartFrame(458, 214),
      ...barGeometry(chartFrame(458, 214).plotRight - chartFrame(458, 214).plotLeft, DATA.length, 2),
    };
    const bars = [...chart.querySelectorAll(".recharts-bar-rectangle")].map((b) => b.getAttribute("d") ?? "");
    // A zero month draws no bar; every other bar ends on the axis.
    expect(bars.filter((d) => d === "")).toHaveLength(1);
    for (const d of bars.filter(Boolean)) expect(d).toMatch(new RegExp(`^M[\\d.]+,${g.plotBottom}V`));
    const top = g.plotBottom - ((g.plotBottom - g.plotTop) * 2330) / 2400;
    expect(bars[4]).toContain(`V${top + 3}`);
  });

  it("labels only the months it is given and names the series in its legend", () => {
    const chart = draw(DATA, ["Jan '24", "Mar '24"]);
    const labels = [...chart.querySelectorAll(".recharts-xAxis-tick-labels text")].map((t) => t.textContent);
    expect(labels).toEqual(["Jan '24", "Mar '24"]);
    expect([...document.querySelectorAll(".recharts-legend-item-text")].map((t) => t.textContent)).toEqual([
      "Income",
      "Expenses",
    ]);
  });

  it.each([
    { months: 8, width: 458, bar: 16, gap: 4 },
    { months: 48, width: 458, bar: 0.95, gap: 4 },
    // Eight years in the narrowest card: the bars touch rather than vanish behind their gap.
    { months: 100, width: 458, bar: 1, gap: 0 },
  ])("$months months in $width px: bars of $bar px, $gap px apart", ({ months, width, bar, gap }) => {
    const f = chartFrame(width, 214);
    const g = barGeometry(f.plotRight - f.plotLeft, months, 2);
    expect(g.barWidth).toBeCloseTo(bar, 4);
    expect(g.barGap).toBe(gap);
    expect(g.barOffset * 2 + g.barWidth * 2 + g.barGap).toBeLessThanOrEqual(g.band + 1);
  });
});
