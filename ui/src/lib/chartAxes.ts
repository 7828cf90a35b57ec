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

// An amount axis from zero to `max` in `count` even steps of a round size (a multiple of 0.05 of
// a power of ten, 0.1 below ten), the steps the charts have always shown: 2,330 reads 0, 600, …
// 2,400. A smaller step that would not reach `max` in `count` ticks gives way to the next.
export function niceTicks(max: number, count = 5): number[] {
  if (!(max > 0) || !Number.isFinite(max)) return Array.from({ length: count }, (_, i) => i);
  const rough = max / (count - 1);
  const digits = Math.floor(Math.log10(rough)) + 1;
  const power = 10 ** digits;
  const scale = digits !== 1 ? 0.05 : 0.1;
  for (let more = 0; ; more++) {
    const step = Number(((Math.ceil(rough / power / scale - 1e-9) + more) * scale * power).toPrecision(12));
    if (Math.ceil(max / step - 1e-9) + 1 <= count)
      return Array.from({ length: count }, (_, i) => Number((i * step).toPrecision(12)));
  }
}
