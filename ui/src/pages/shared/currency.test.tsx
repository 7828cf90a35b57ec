import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { afterEach, describe, expect, it } from "vitest";
import type { Statement } from "../../api/types";
import CashFlowPage from "../cashflow/CashFlowPage";
import { useCaseStore } from "../../store/caseStore";
import { chooseCurrency, currencyGroups } from "../../lib/currency";
import { statement } from "../../test/factory";

const eur = statement([{ amount: "1000.00" }, { amount: "-200.00" }], { currency_symbol: "€" });
const eur2 = statement([{ amount: "50.00" }], { currency_symbol: "EUR" });
const usd = statement([{ amount: "7000.00" }, { amount: "-3000.00" }], { currency_symbol: "$" });
const gbp = statement([{ amount: "9000.00" }], { currency_symbol: "£", currency_position: "prefix" });
const unnamed = statement([{ amount: "5.00" }], { currency_symbol: null });

const codes = (list: Statement[]) => currencyGroups(list).map((g) => [g.code, g.statements.map((s) => s.id)]);

describe("currency groups", () => {
  it.each([
    ["one currency", [eur, eur2], [["EUR", [eur.id, eur2.id]]]],
    [
      "three currencies in order of appearance",
      [usd, eur, gbp, eur2],
      [
        ["USD", [usd.id]],
        ["EUR", [eur.id, eur2.id]],
        ["GBP", [gbp.id]],
      ],
    ],
    [
      "a statement naming no currency never takes another's",
      [unnamed, gbp],
      [
        ["GBP", [gbp.id]],
        ["No currency named", [unnamed.id]],
      ],
    ],
    [
      "among several currencies a statement naming none is summed apart",
      [unnamed, gbp, eur],
      [
        ["GBP", [gbp.id]],
        ["EUR", [eur.id]],
        ["No currency named", [unnamed.id]],
      ],
    ],
    ["no currency named at all is no currency, not euros", [unnamed], [["No currency named", [unnamed.id]]]],
    ["no statements", [], []],
  ])("%s", (_name, list, expected) => {
    expect(codes(list)).toEqual(expected);
  });

  it("chooses the named currency, else the first, and keeps a one-currency case's own list", () => {
    const all = [eur, usd, gbp];
    const groups = currencyGroups(all);
    expect(chooseCurrency(all, groups, "GBP").statements).toEqual([gbp]);
    expect(chooseCurrency(all, groups, "CHF").group?.code).toBe("EUR");
    const single = [eur, eur2];
    expect(chooseCurrency(single, currencyGroups(single), null).statements).toBe(single);
  });
});

describe("the Cash Flow page of a case in three currencies", () => {
  afterEach(() => {
    cleanup();
    useCaseStore.setState({ allStatements: [], chosenCurrency: null });
  });

  const figure = (label: string) => screen.getByText(label).parentElement!.querySelector(".cf-figure-value")!;

  it("totals one currency at a time and names the ones left out", () => {
    useCaseStore.setState({ allStatements: [eur, usd, gbp], chosenCurrency: null });
    render(
      <MemoryRouter>
        <CashFlowPage />
      </MemoryRouter>,
    );
    const notice = screen.getByTestId("currency-notice");
    expect(notice.textContent).toContain("EUR (1 statement), USD (1 statement) and GBP (1 statement)");
    expect(notice.textContent).toContain("every total here is in EUR (1 statement); USD and GBP are left out");
    expect(figure("Total income").textContent).toBe("€ 1,000");
    expect(figure("Total outgoings").textContent).toBe("€ 200");

    fireEvent.click(within(notice).getByRole("radio", { name: "USD" }));
    expect(figure("Total income").textContent).toBe("$7,000");
    expect(figure("Total outgoings").textContent).toBe("$3,000");
    expect(screen.getByTestId("currency-notice").textContent).toContain("EUR and GBP are left out");

    fireEvent.click(within(screen.getByTestId("currency-notice")).getByRole("radio", { name: "GBP" }));
    expect(figure("Total income").textContent).toBe("£ 9,000");
  });

  it("says nothing about currencies for a case in one", () => {
    useCaseStore.setState({ allStatements: [eur, eur2], chosenCurrency: null });
    render(
      <MemoryRouter>
        <CashFlowPage />
      </MemoryRouter>,
    );
    expect(screen.queryByTestId("currency-notice")).toBeNull();
    expect(figure("Total income").textContent).toBe("€ 1,050");
  });
});
