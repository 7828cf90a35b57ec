// Money of the missing-statement findings. The service adds the amounts of a
// finding's transactions whatever their statements' currency; among several
// currencies the page shows one sum per currency, summed here from the
// finding's own transactions, and never the mixed figure.
import type { Statement } from "../../api/types";
import { currencyGroups } from "../../lib/currency";
import { centsToText, formatMoney, toCents, type CurrencyDisplay } from "../../lib/money";
import { euroMagnitude } from "./euro";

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
  if (groups.length === 1 && groups[0].code !== "EUR") {
    const display = groups[0].display;
    return (value) => {
      const c = toCents(value);
      return c === null ? String(value ?? "") : formatMoney(centsToText(Math.abs(c)), display);
    };
  }
  if (groups.length <= 1) return (value) => euroMagnitude(value);
  const where = new Map<string, { group: number; cents: number }>();
  groups.forEach((g, i) => {
    for (const s of g.statements)
      for (const t of s.transactions) {
        const cents = toCents(t.amount);
        if (cents !== null) where.set(t.id, { group: i, cents });
      }
  });
  return (value, ids, part) => {
    const sums = groups.map(() => 0);
    let found = false;
    for (const id of ids) {
      const w = where.get(id);
      if (!w) continue;
      found = true;
      sums[w.group] += counts(w.cents, part);
    }
    if (!found) return euroMagnitude(value);
    const shown: Array<[number, CurrencyDisplay]> = [];
    sums.forEach((c, i) => {
      if (c !== 0) shown.push([c, groups[i].display]);
    });
    if (shown.length === 0) shown.push([0, groups[0].display]);
    return shown.map(([c, d]) => formatMoney(centsToText(c), d)).join(" · ");
  };
}
