import { cleanup, render, screen, waitFor, within } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useCaseStore, type ImportQueueItem } from "../../store/caseStore";
import { AccountCard } from "./AccountCard";

vi.mock("./useModelStatus", () => ({
  useModelStatus: () => ({ status: { state: "ready" }, isReady: true, retry: async () => {} }),
  engineNotInstalled: () => false,
  modelPercent: () => 100,
}));

const account = { id: "a1", bankName: "ING", accountNumber: "", accountType: "personal", accountHolder: "" };

describe("the queue rows of an account card", () => {
  afterEach(cleanup);

  it("name their file whatever became of the import", () => {
    const rows: ImportQueueItem[] = [
      { path: "/in/jan.pdf", name: "jan.pdf", status: "pending", accountId: "a1" },
      {
        path: "/in/feb.pdf",
        name: "feb.pdf",
        status: "error",
        accountId: "a1",
        manualMappingRequired: true,
        errorCode: "RECONCILIATION_UNVERIFIED",
        error: "Closing balance differs by 12.00",
      },
      {
        path: "/in/mar.pdf",
        name: "mar.pdf",
        status: "error",
        accountId: "a1",
        manualMappingRequired: true,
        errorCode: "NO_COLUMNS",
      },
      { path: "/in/apr.pdf", name: "apr.pdf", status: "error", accountId: "a1", error: "Parse failed" },
      // Refused as it is read, and the same refusal rebuilt after a restart: one reason.
      {
        path: "/in/may.pdf",
        name: "may.pdf",
        status: "error",
        accountId: "a1",
        errorCode: "PARSE_ERROR",
        error: "Failed to parse statement: Cannot open the PDF: no objects found",
      },
      {
        path: "rej:a1:may.pdf",
        name: "may.pdf",
        status: "error",
        accountId: "a1",
        errorCode: "PARSE_ERROR",
        error: "Could not be read",
        refusedId: "rej:a1:may.pdf",
      },
    ];
    useCaseStore.setState({ fileQueue: rows });
    render(
      <MemoryRouter>
        <AccountCard account={account} addPaths={() => {}} addFiles={async () => {}} />
      </MemoryRouter>,
    );
    const items = within(screen.getByRole("list", { name: "ING statements" })).getAllByRole("listitem");
    expect(items.map((li) => li.querySelector(".queue-text")!.textContent)).toEqual([
      "jan.pdf",
      "Balances couldn't be verifiedfeb.pdfClosing balance differs by 12.00",
      "Needs manual mappingmar.pdf",
      "apr.pdfParse failed",
      "may.pdfCould not be read — Failed to parse statement: Cannot open the PDF: no objects found",
      "may.pdfCould not be read",
    ]);
  });

  // The first rows come with the page, the others in a drawing that follows: none is left out.
  it.each([12, 13, 48])("lists every one of %i statements, and only the card's own", async (n) => {
    const month = (i: number) => `${2020 + Math.floor(i / 12)}-${String((i % 12) + 1).padStart(2, "0")}.pdf`;
    const rows: ImportQueueItem[] = Array.from({ length: n }, (_, i) => ({
      path: `/in/${month(i)}`,
      name: month(i),
      status: "pending",
      accountId: "a1",
    }));
    rows.splice(5, 0, { path: "/in/other.pdf", name: "other.pdf", status: "pending", accountId: "a2" });
    useCaseStore.setState({ fileQueue: rows });
    render(
      <MemoryRouter>
        <AccountCard account={account} addPaths={() => {}} addFiles={async () => {}} />
      </MemoryRouter>,
    );
    const list = screen.getByRole("list", { name: "ING statements" });
    await waitFor(() => expect(within(list).getAllByRole("listitem")).toHaveLength(n));
    const names = within(list)
      .getAllByRole("listitem")
      .map((li) => li.querySelector(".queue-name")!.textContent);
    expect(names).toEqual(Array.from({ length: n }, (_, i) => month(i)));
  });
});
