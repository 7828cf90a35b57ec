// The currencies of a case. A total is only ever a sum of one currency: a
// view over a case with statements in several currencies works on one
// currency at a time and names the others as left out.
import type { Statement } from "../api/types";
import type { CurrencyDisplay } from "./money";

export interface CurrencyGroup {
  // The currency's code where the symbol is a known one ("EUR" for "€").
  code: string;
  display: CurrencyDisplay;
  statements: Statement[];
}

const CODE_OF_SYMBOL: Record<string, string> = {
  "€": "EUR",
  "£": "GBP",
  $: "USD",
  US$: "USD",
  "¥": "JPY",
  Fr: "CHF",
  "Fr.": "CHF",
  kr: "SEK",
  zł: "PLN",
};

function symbolOf(s: Statement): string {
  return typeof s.currency_symbol === "string" ? s.currency_symbol.trim() : "";
}

export function currencyCode(symbol: string): string {
  return CODE_OF_SYMBOL[symbol] ?? symbol.toUpperCase();
}

// Statements whose currency nothing names: it is unknown, so they are summed
// apart and their money is shown without a symbol.
export const UNNAMED = "No currency named";
const NO_CURRENCY: CurrencyDisplay = { symbol: null, position: null };

// The statements by currency, in the order the currencies first appear.
// Statements whose currency nothing names (the service gives each statement
// the currency its page or its account number names) form one group of their
// own: they never take another statement's currency.
export function currencyGroups(statements: Statement[]): CurrencyGroup[] {
  const groups: CurrencyGroup[] = [];
  const unnamed: Statement[] = [];
  for (const s of statements) {
    const symbol = symbolOf(s);
    if (!symbol) {
      unnamed.push(s);
      continue;
    }
    const code = currencyCode(symbol);
    const group = groups.find((g) => g.code === code);
    if (group) group.statements.push(s);
    else groups.push({ code, display: { symbol, position: s.currency_position ?? "prefix" }, statements: [s] });
  }
  if (unnamed.length === 0) return groups;
  return [...groups, { code: UNNAMED, display: NO_CURRENCY, statements: unnamed }];
}

export interface CurrencyChoice {
  groups: CurrencyGroup[];
  // The currency the view works on; null without statements.
  group: CurrencyGroup | null;
  // The chosen currency's statements: the case's own list when it has one
  // currency, so views keyed on it see no change.
  statements: Statement[];
  currency: CurrencyDisplay;
}

export function chooseCurrency(statements: Statement[], groups: CurrencyGroup[], code: string | null): CurrencyChoice {
  const group = groups.find((g) => g.code === code) ?? groups[0] ?? null;
  return {
    groups,
    group,
    statements: groups.length > 1 && group ? group.statements : statements,
    currency: group?.display ?? NO_CURRENCY,
  };
}

function statementCount(n: number): string {
  return n === 1 ? "1 statement" : `${n} statements`;
}

function joinNames(names: string[]): string {
  if (names.length <= 1) return names.join("");
  return `${names.slice(0, -1).join(", ")} and ${names.at(-1)}`;
}

// "EUR (2 statements), USD (1 statement) and GBP (1 statement)".
export function currencyList(groups: CurrencyGroup[]): string {
  return joinNames(groups.map((g) => `${g.code} (${statementCount(g.statements.length)})`));
}

// The other currencies, by code.
export function leftOut(choice: CurrencyChoice): string {
  return joinNames(choice.groups.filter((g) => g !== choice.group).map((g) => g.code));
}

// The currency of statements of one currency (a view's chosen group); none
// when they name none.
export function caseCurrency(statements: Statement[]): CurrencyDisplay {
  return currencyGroups(statements)[0]?.display ?? NO_CURRENCY;
}
