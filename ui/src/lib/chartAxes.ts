import { formatMoney, type CurrencyDisplay } from "./money";

// The labels a chart axis carries when it has more points than room: every so many, from the
// first, at most `most` of them. Handed to the chart with every label shown, so that it does not
// measure the text of each point's label to choose them itself (a forced layout per label).
export function spacedLabels<T>(values: readonly T[], most: number): T[] {
  const step = Math.max(1, Math.ceil(values.length / Math.max(1, most)));
  return values.filter((_, i) => i % step === 0);
}

// For a grid without vertical lines: the chart works out where they would go all the same, and
// measures every label of the axis to do it.
export const noGridLines = (): number[] => [];

// An axis tick's amount: whole units, since cents would only crowd the axis.
export function axisMoney(value: number, currency: CurrencyDisplay): string {
  return formatMoney(Math.round(value), currency, { places: 0 });
}

// The round step nearest above `rough`: a multiple of 0.05 of a power of ten (0.1 below ten),
// `more` such multiples further.
function roundStep(rough: number, more: number): number {
  const digits = Math.floor(Math.log10(rough)) + 1;
  const power = 10 ** digits;
  const scale = digits !== 1 ? 0.05 : 0.1;
  return Number(((Math.ceil(rough / power / scale - 1e-9) + more) * scale * power).toPrecision(12));
}

// An amount axis over [min, max] (zero always on it) in `count` even steps of a round size, the
// steps the charts have always shown: up to 2,330 reads 0, 600, … 2,400. A step that would not
// cover the range in `count` ticks gives way to the next.
export function niceTicks(min: number, max: number, count = 5): number[] {
  const lo = Math.min(0, min);
  const hi = Math.max(0, max);
  if (!Number.isFinite(lo) || !Number.isFinite(hi) || lo === hi) return Array.from({ length: count }, (_, i) => i);
  const n = lo < 0 && hi > 0 ? Math.max(count, 3) : count;
  for (let more = 0; ; more++) {
    const step = roundStep((hi - lo) / (n - 1), more);
    const below = Math.ceil(-lo / step - 1e-9);
    const above = Math.ceil(hi / step - 1e-9);
    if (below + above + 1 > n) continue;
    // Ticks left over go above zero, below it when nothing is above.
    const first = hi > 0 ? below : n - 1 - above;
    return Array.from({ length: n }, (_, i) => Number(((i - first) * step).toPrecision(12)));
  }
}
