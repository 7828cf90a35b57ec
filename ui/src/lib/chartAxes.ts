import { formatMoney, type CurrencyDisplay } from "./money";

// The labels a chart axis carries when it has more points than room: every so many, from the
// first, at most `most` of them. Handed to the chart with every label shown, so that it does not
// measure the text of each point's label to choose them itself (a forced layout per label).
export function spacedLabels<T>(values: readonly T[], most: number): T[] {
  const step = Math.max(1, Math.ceil(values.length / Math.max(1, most)));
  return values.filter((_, i) => i % step === 0);
}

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

// An amount axis over [min, max] in `count` even steps of a round size, the steps the charts have
// always shown: 0 to 2,330 reads 0, 600, … 2,400. Zero is a tick when the range holds it; the
// ticks are laid from zero, else from the middle of the range rounded to the step. A step that
// would not cover the range in `count` ticks gives way to the next; ticks left over go above
// (below when nothing is above zero). A bar chart asks from zero.
export function niceTicks(min: number, max: number, count = 5): number[] {
  if (!Number.isFinite(min) || !Number.isFinite(max)) return Array.from({ length: count }, (_, i) => i);
  const lo = Math.min(min, max);
  const hi = Math.max(min, max);
  if (lo === hi) return singleValueTicks(lo, count);
  const n = lo < 0 && hi > 0 ? Math.max(count, 3) : count;
  for (let more = 0; ; more++) {
    const step = roundStep((hi - lo) / (n - 1), more);
    const half = (lo + hi) / 2;
    const middle = lo <= 0 && hi >= 0 ? 0 : half - (half % step);
    const below = Math.ceil((middle - lo) / step - 1e-9);
    const above = Math.ceil((hi - middle) / step - 1e-9);
    if (below + above + 1 > n) continue;
    const first = hi > 0 ? below : n - 1 - above;
    return Array.from({ length: n }, (_, i) => Number((middle + (i - first) * step).toPrecision(12)));
  }
}

// One amount alone: whole steps around it (zero starts the axis), a finer step below one.
function singleValueTicks(v: number, count: number): number[] {
  const centre = Math.floor((count - 1) / 2);
  if (v === 0) return Array.from({ length: count }, (_, i) => i);
  const step = Math.abs(v) < 1 ? 10 ** Math.floor(Math.log10(Math.abs(v))) : 1;
  const middle = Math.floor(v / step) * step;
  return Array.from({ length: count }, (_, i) => Number((middle + (i - centre) * step).toPrecision(12)));
}
