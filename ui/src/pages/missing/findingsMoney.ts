// Money of the missing-statement findings. The service adds the amounts of a
// finding's transactions whatever their statements' currency; among several
// currencies the page shows one sum per currency, summed here from the
// finding's own transactions, and never the mixed figure.
import type { Statement } from "../../api/types";
import { currencyGroups, type CurrencyGroup } from "../../lib/currency";
import { centsToText, formatMoney, toCents } from "../../lib/money";
import { euroMagnitude } from "./euro";
import { asText } from "../../lib/words";

// "received": the magnitude of the debits (money sent to the account);
// "sent": the credits; "both": the two together.
export type FlowPart = "received" | "sent" | "both";
export type FindingsMoney = (value: unknown, ids: string[], part: FlowPart) => string;

function counts(cents: number, part: FlowPart): number {
  if (part === "both") return Math.abs(cents);
  if (part === "received") return cents < 0 ? -cents : 0;
  return cents > 0 ? cents : 0;
}

export function findingsMoney(statements: Statement[]): FindingsMoney {
  const groups = currencyGroups(statements);
  const [first, ...others] = groups;
  if (first && others.length === 0 && first.code !== "EUR") {
    const display = first.display;
    return (value) => {
      const c = toCents(value);
      return c === null ? asText(value) : formatMoney(centsToText(Math.abs(c)), display);
    };
  }
  if (!first || others.length === 0) return (value) => euroMagnitude(value);
  const where = new Map<string, { group: CurrencyGroup; cents: number }>();
  for (const group of groups)
    for (const s of group.statements)
      for (const t of s.transactions) {
        const cents = toCents(t.amount);
        if (cents !== null) where.set(t.id, { group, cents });
      }
  return (value, ids, part) => {
    const sums = new Map<CurrencyGroup, number>(groups.map((g) => [g, 0]));
    let found = false;
    for (const id of ids) {
      const w = where.get(id);
      if (!w) continue;
      found = true;
      sums.set(w.group, (sums.get(w.group) ?? 0) + counts(w.cents, part));
    }
    if (!found) return euroMagnitude(value);
    const shown = [...sums].filter(([, c]) => c !== 0);
    if (shown.length === 0) shown.push([first, 0]);
    return shown.map(([g, c]) => formatMoney(centsToText(c), g.display)).join(" · ");
  };
}
