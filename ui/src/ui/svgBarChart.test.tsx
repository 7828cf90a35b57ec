import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { axisMoney } from "../lib/chartAxes";
import { formatMoney } from "../lib/money";
import { SvgBarChart, barGeometry, type BarSeries } from "./SvgBarChart";
import { chartFrame } from "./SvgChart";

const EUR = { symbol: "€", position: "prefix" } as const;
const MONTHS = ["Jan '24", "Feb '24", "Mar '24"];
const SERIES: BarSeries[] = [
  { key: "income", name: "Income", colour: "#2F855A", values: [1234.56, 0.1, 600] },
  { key: "expenses", name: "Expenses", colour: "#C53030", values: [0, 2330, 12.3] },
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

function draw(labelled = MONTHS, line?: BarSeries) {
  render(
    <SvgBarChart
      points={MONTHS}
      bars={SERIES}
      line={line}
      labelled={labelled}
      height={214}
      label="Monthly chart"
      axisText={(v) => axisMoney(v, EUR)}
      tipText={(v) => formatMoney(v, EUR)}
      legend
    />,
  );
  return screen.getByRole("application", { name: "Monthly chart" });
}

const tooltip = () => screen.queryByRole("status")?.textContent ?? null;

describe("bar chart", () => {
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
      ...barGeometry(chartFrame(458, 214).plotRight - chartFrame(458, 214).plotLeft, 3, 2),
    };
    const bars = [...chart.querySelectorAll(".recharts-bar-rectangle")].map((b) => b.getAttribute("d") ?? "");
    // A zero month draws no bar; every other bar ends on the axis.
    expect(bars.filter((d) => d === "")).toHaveLength(1);
    for (const d of bars.filter(Boolean)) expect(d).toMatch(new RegExp(`^M[\\d.]+,${g.plotBottom}V`));
    const top = g.plotBottom - ((g.plotBottom - g.plotTop) * 2330) / 2400;
    expect(bars[4]).toContain(`V${top + 3}`);
  });

  it("labels only the months it is given and names the series in its legend", () => {
    const chart = draw(["Jan '24", "Mar '24"]);
    const labels = [...chart.querySelectorAll(".recharts-xAxis-tick-labels text")].map((t) => t.textContent);
    expect(labels).toEqual(["Jan '24", "Mar '24"]);
    expect([...document.querySelectorAll(".recharts-legend-item-text")].map((t) => t.textContent)).toEqual([
      "Income",
      "Expenses",
    ]);
  });

  it("draws its line through the middle of each band, over the bars, on the same axis", () => {
    const chart = draw(MONTHS, { key: "expected", name: "Expected", colour: "#1E3A5F", values: [3000, 10, 20] });
    const axis = [...chart.querySelectorAll(".recharts-yAxis text")].map((t) => t.textContent);
    expect(axis).toEqual(["€ 0", "€ 750", "€ 1,500", "€ 2,250", "€ 3,000"]);
    const f = chartFrame(458, 214);
    const band = (f.plotRight - f.plotLeft) / 3;
    const dots = [...chart.querySelectorAll(".recharts-line circle")].map((c) => Number(c.getAttribute("cx")));
    expect(dots).toEqual([0, 1, 2].map((i) => f.plotLeft + band * (i + 0.5)));
    act(() => chart.focus());
    expect(tooltip()).toBe("Jan '24Expected : € 3,000.00Expenses : € 0.00Income : € 1,234.56");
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
