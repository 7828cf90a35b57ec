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
