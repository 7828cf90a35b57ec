import { describe, expect, it } from "vitest";
import { statement } from "../../test/factory";
import { euroMagnitude } from "./euro";
import { findingsMoney } from "./findingsMoney";

const eur = statement([{ amount: "-100.00" }, { amount: "40.00" }], { id: "eur", currency_symbol: "€" });
const usd = statement([{ amount: "-7.50" }, { amount: "2.25" }], { id: "usd", currency_symbol: "$" });
const gbp = statement([{ amount: "-12.50" }], { id: "gbp", currency_symbol: "£" });
const ids = ["eur-t1", "eur-t2", "usd-t1", "usd-t2"];

describe("money of the missing-statement findings", () => {
  it.each([
    ["a euro case keeps the service's figure in euros", [eur], "152.25", "both", euroMagnitude("152.25")],
    ["a pound case shows pounds", [gbp], "12.50", "both", "£ 12.50"],
    ["several currencies: one sum each, never the mixed figure", [eur, usd], "149.75", "both", "€ 140.00 · $9.75"],
    ["several currencies, the money sent to the account", [eur, usd], "107.50", "received", "€ 100.00 · $7.50"],
    ["several currencies, the money received from it", [eur, usd], "42.25", "sent", "€ 40.00 · $2.25"],
  ])("%s", (_name, statements, value, part, shown) => {
    expect(findingsMoney(statements)(value, ids, part as "both")).toBe(shown);
  });

  it("falls back to the service's figure when none of the finding's lines is loaded", () => {
    expect(findingsMoney([eur, usd])("5.00", ["elsewhere"], "both")).toBe(euroMagnitude("5.00"));
  });
});
