import { useState } from "react";

// The place below a chart its legend is drawn into (the legend's `portal`). Drawn inside the
// chart, the legend measures itself once it is drawn and the whole chart lays itself out again
// around it, every bar and line a second time. The slot must be in the page before the chart is
// drawn, so it lives outside the chart's DrawnInTurn.
export function useLegendSlot(): [HTMLDivElement | null, (slot: HTMLDivElement | null) => void] {
  return useState<HTMLDivElement | null>(null);
}

// The legend's one line: a chart with its legend below is this much shorter, so that the two
// together take the height the chart took with its legend inside.
export const LEGEND_HEIGHT = 26;
