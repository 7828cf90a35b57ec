import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("../../api/workspace", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../api/workspace")>()),
  saveAccount: vi.fn(async () => ({})),
  saveStatement: vi.fn(async () => ({})),
}));

const { useCaseStore } = await import("../../store/caseStore");
const { HolderNotice } = await import("./HolderNotice");
const { statement } = await import("../../test/factory");
const initial = useCaseStore.getState();

const CASE = "Divorce: Falk vs Falk";

// Per account: its id, the holder typed on its card and the holder its statement carries.
function openCase(holders: [string, string, string?][]) {
  useCaseStore.setState(initial, true);
  useCaseStore.setState({
    activeEntityId: "c1",
    activeEntity: {
      id: "c1",
      holderName: CASE,
      accounts: holders.map(([id, holder]) => ({
        id,
        bankName: "ING",
        accountNumber: "",
        accountType: "personal",
        accountHolder: holder,
      })),
    },
    allStatements: holders.map(([id, holder, printed]) =>
      statement([{ amount: "-10.00" }], { accountId: id, account_holder: printed ?? (holder || CASE) }),
    ),
  });
}

describe("the holder the Missing page searched for", () => {
  beforeEach(() => useCaseStore.setState(initial, true));
  afterEach(cleanup);

  it.each([
    ["left empty, the case name stamped on its statement", "", CASE, `Detection used the case name “${CASE}”`],
    ["filled in with the case name", CASE, CASE, `Detection used the case name “${CASE}”`],
    ["left empty, its statement printing none", "", "", "Detection had no account holder's name"],
  ])("says so when the holder was %s, and asks for the holder", (_how, holder, printed, says) => {
    openCase([
      ["a1", holder, printed],
      ["a2", "Mira Holt"],
    ]);
    const rescan = vi.fn();
    render(<HolderNotice onRescan={rescan} />);
    const notice = screen.getByTestId("holder-notice");
    expect(notice.textContent).toContain(says);
    fireEvent.change(screen.getByLabelText("Account holder's name"), { target: { value: " Ruben Falk " } });
    fireEvent.click(screen.getByRole("button", { name: "Use this name and re-scan" }));
    const state = useCaseStore.getState();
    expect(state.activeEntity!.accounts.map((a) => a.accountHolder)).toEqual(["Ruben Falk", "Mira Holt"]);
    expect(state.allStatements.map((s) => s.account_holder)).toEqual(["Ruben Falk", "Mira Holt"]);
    expect(rescan).toHaveBeenCalledTimes(1);
    expect(screen.queryByTestId("holder-notice")).toBeNull();
  });

  it("says nothing when every account names its holder", () => {
    openCase([["a1", "Ruben Falk"]]);
    render(<HolderNotice onRescan={() => {}} />);
    expect(screen.queryByTestId("holder-notice")).toBeNull();
  });
});
