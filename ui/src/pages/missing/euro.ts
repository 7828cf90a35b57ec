// Euro amounts of the missing-statement views (the service's figures are euro
// totals whatever the statements' currency), in the one money format.
import { formatCaseMoney, toCents } from "../../lib/money";
import { asText } from "../../lib/words";

const EUR = { symbol: "€", position: "prefix" };

// "€ 1,235" for whole euros; a text that is not a number is shown as it is.
export function euroWhole(value: unknown): string {
  return toCents(value) === null ? asText(value) : formatCaseMoney(value, EUR);
}

// "€ 1,234.50" for the magnitude; a text that is not a number is shown as it is.
export function euroMagnitude(value: unknown): string {
  return toCents(value) === null ? asText(value) : formatCaseMoney(value, EUR, { decimals: 2 });
}
