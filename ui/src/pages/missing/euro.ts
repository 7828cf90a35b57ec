// Euro amounts in the Dutch format, as the missing-statement views show them
// (the service's figures are euro totals whatever the statements' currency).
const WHOLE = new Intl.NumberFormat("nl-NL", { style: "currency", currency: "EUR", maximumFractionDigits: 0 });
const CENTS = new Intl.NumberFormat("nl-NL", { style: "currency", currency: "EUR", minimumFractionDigits: 2 });

function numberOf(value: unknown): number | null {
  if (value === null || value === undefined || value === "") return null;
  const n = typeof value === "number" ? value : Number(String(value).trim());
  return Number.isFinite(n) ? n : null;
}

// "€ 1.235" for whole euros.
export function euroWhole(value: unknown): string {
  const n = numberOf(value);
  return n === null ? String(value ?? "") : WHOLE.format(n);
}

// "€ 1.234,50" for the magnitude; a text that is not a number is shown as it is.
export function euroMagnitude(value: unknown): string {
  const n = numberOf(value);
  return n === null ? String(value ?? "") : CENTS.format(Math.abs(n));
}
