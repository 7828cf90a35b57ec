import { afterEach, describe, expect, it } from "vitest";
import type { Statement, WorkspaceAccount, WorkspaceEntity } from "../../api/types";
import {
  accountCorrected,
  accountTypesOf,
  filePrefix,
  filledVerifications,
  LANGUAGE_KEY,
  storedLanguage,
  summaryLine,
} from "./exportPlan";

// Only the keys the plan reads.
function st(over: Partial<Statement>): Statement {
  return {
    id: "s",
    file_name: "a.pdf",
    file_hash: "h",
    period_start: "2024-01-01",
    period_end: "2024-01-31",
    opening_balance: "100.00",
    closing_balance: "90.00",
    transactions: [],
    ...over,
  } as Statement;
}

const business: WorkspaceAccount = {
  id: "a1",
  bankName: "Rabobank",
  accountNumber: " NL44 RABO 0123 4567 89 ",
  accountType: "business",
  accountHolder: "J. Holt",
};
const savings: WorkspaceAccount = {
  id: "a2",
  bankName: "ING",
  accountNumber: "",
  accountType: "savings",
  accountHolder: "",
};
const entity: WorkspaceEntity = { id: "c1", holderName: "Case", accounts: [business, savings] };

describe("export names and summary", () => {
  it.each([
    [[st({ file_name: "Jan.PDF" })], "Jan", "1 statement · Unknown bank"],
    [[st({ file_name: "march.pdf.pdf", bank_name: "ING" })], "march.pdf", "1 statement · ING"],
    [
      [st({ bank_name: "ING" }), st({ bank_name: null }), st({ bank_name: "ING" })],
      "kestrova_export_3_statements",
      "3 statements across ING, Unknown",
    ],
  ])("%#", (statements, prefix, summary) => {
    expect(filePrefix(statements)).toBe(prefix);
    expect(summaryLine(statements)).toBe(summary);
  });
});

describe("report language", () => {
  afterEach(() => window.localStorage.clear());
  it.each([
    ["de", "de"],
    ["xx", "en"],
    [null, "en"],
  ])("stored %s reads as %s", (stored, expected) => {
    if (stored !== null) window.localStorage.setItem(LANGUAGE_KEY, stored);
    expect(storedLanguage()).toBe(expected);
  });
});

describe("account data", () => {
  it("maps account types by number or masked number and leaves unmatched statements out", () => {
    const e = {
      ...entity,
      accounts: [{ ...business, accountNumber: "NL44RABO0123456789" }, savings],
    };
    const types = accountTypesOf(e, [
      st({ id: "full", account_number: "NL44RABO0123456789" }),
      st({ id: "none", account_number: "NL00OTHER", account_number_masked: "" }),
    ]);
    expect(types).toEqual({ full: "business" });
  });

  it("leaves out an account of a type the reports do not know, which they would refuse", () => {
    const e = { ...entity, accounts: [{ ...savings, accountNumber: "NL20INGB0001234567" }] };
    expect(accountTypesOf(e, [st({ id: "own", account_number: "NL20INGB0001234567" })])).toEqual({});
  });

  it("stamps the account's trimmed number on its statements, and its holder where the page printed none", () => {
    const [own, printed, other] = accountCorrected(entity, [
      st({ id: "x", accountId: "a1", account_holder: "", account_number: "old" }),
      st({ id: "p", accountId: "a1", account_holder: "M. Holt", account_number: "old" }),
      st({ id: "y", accountId: "a2", account_holder: "Kept", account_number: "kept" }),
    ]);
    expect([own?.account_holder, own?.account_number, own?.account_number_masked]).toEqual([
      "J. Holt",
      "NL44 RABO 0123 4567 89",
      "6789",
    ]);
    expect([printed?.account_holder, printed?.account_number]).toEqual(["M. Holt", "NL44 RABO 0123 4567 89"]);
    expect([other?.account_holder, other?.account_number]).toEqual(["Kept", "kept"]);
  });
});

describe("verifications for the reports", () => {
  it("keeps a found verification and gives an unverified statement its own balances", () => {
    const found = {
      is_clean: false,
      discrepancy_count: 1,
      discrepancies: [],
      opening_balance: "1",
      closing_balance_printed: "2",
      closing_balance_calculated: "3",
      total_variance: "1",
    };
    const [kept, filled, off] = filledVerifications(
      [st({}), st({ closing_balance_calculated: "90.00" }), st({ closing_balance_calculated: "89.99" })],
      [found, null, null],
    );
    expect(kept).toBe(found);
    expect(filled).toMatchObject({
      is_clean: true,
      opening_balance: "100.00",
      closing_balance_printed: "90.00",
      closing_balance_calculated: "90.00",
      total_variance: "0.00",
    });
    expect(off).toMatchObject({ is_clean: false, total_variance: "-0.01" });
  });
});
