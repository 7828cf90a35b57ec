import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { afterEach, describe, expect, it } from "vitest";
import type { MissingMonthEntry, MissingStatementResult } from "../api/types";
import { only } from "../test/records";
import { useCaseStore } from "../store/caseStore";
import { AnalysisNav } from "./AnalysisNav";

function Where() {
  return <p data-testid="where">{useLocation().pathname}</p>;
}

const onlyMonths = only<MissingStatementResult>({
  missing_accounts: [],
  family_transfers: [],
  missing_months: [
    only<MissingMonthEntry>({ year: 2024, month: 2 }),
    only<MissingMonthEntry>({ year: 2024, month: 3 }),
  ],
});

describe("the analysis bar", () => {
  afterEach(() => {
    cleanup();
    useCaseStore.setState({ missingResult: null });
  });

  it("leads to the Missing page, with the count of its findings for a case with only missing months", () => {
    useCaseStore.setState({ missingResult: onlyMonths });
    render(
      <MemoryRouter initialEntries={["/transactions"]}>
        <Routes>
          <Route
            path="*"
            element={
              <>
                <AnalysisNav />
                <Where />
              </>
            }
          />
        </Routes>
      </MemoryRouter>,
    );
    const bar = screen.getByRole("navigation", { name: "Analysis screens" });
    expect(
      within(bar)
        .getAllByRole("button")
        .map((b) => b.textContent),
    ).toEqual(["Analysis", "Missing2", "Reports", "Money Flow", "Cash Flow", "Export"]);
    fireEvent.click(within(bar).getByRole("button", { name: /Missing/ }));
    expect(screen.getByTestId("where").textContent).toBe("/missing");
  });
});
