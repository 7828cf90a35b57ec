import { describe, expect, it } from "vitest";
import type { Statement, WorkspaceEntity } from "../api/types";
import { accountTypesOf } from "../pages/export/exportPlan";
import { transferKey } from "../store/familyDecisions";
import { accountLabel } from "../pages/moneyflow/view";
import { merchantKey } from "../pages/insights/stats";
import {
  accountIdentity,
  replaceCompactIbans,
  sameAccount,
  upperWithoutWhiteSpace,
  withoutWhiteSpace,
} from "./accountNumber";

const IDENTITY = "NL91ABNA0417164300";

// One account written as statements and users write it.
const FORMS: [string, string][] = [
  ["blanks", "NL91 ABNA 0417 1643 00"],
  ["dashes, lower case", "nl91-abna-0417-1643-00"],
  ["dots", "NL91.ABNA.0417.1643.00"],
  ["no-break spaces", "NL91\u00a0ABNA\u00a00417\u00a01643\u00a000"],
  ["tab and narrow no-break space", "NL91\tABNA\u202f0417 1643 00"],
  ["compact, mixed case", "Nl91AbNa0417164300"],
];

describe.each(FORMS)("an account written with %s", (_, written) => {
  it("has the one identity", () => {
    expect(accountIdentity(written)).toBe(IDENTITY);
    expect(sameAccount(written, IDENTITY)).toBe(true);
  });

  it("is one family transfer on the Missing page", () => {
    expect(transferKey({ iban: written, counterparty_name: "A" })).toBe(`iban:${IDENTITY}`);
  });

  it("finds its case account on the Export page", () => {
    const entity = {
      id: "c",
      holderName: "Case",
      accounts: [{ id: "a", bankName: "B", accountNumber: IDENTITY, accountHolder: "", accountType: "joint" }],
    } as unknown as WorkspaceEntity;
    const statement = { id: "s", account_number: written, account_number_masked: "" } as Statement;
    expect(accountTypesOf(entity, [statement])).toEqual({ s: "joint" });
  });
});

describe("written forms", () => {
  it.each([
    ["NL91 abna\u00a00417", "NL91abna0417", "NL91ABNA0417"],
    ["12.34.56.789", "12.34.56.789", "12.34.56.789"],
  ])("%s without white space is %s, upper-cased %s", (printed, bare, upper) => {
    expect(withoutWhiteSpace(printed)).toBe(bare);
    expect(upperWithoutWhiteSpace(printed)).toBe(upper);
  });

  it("shows the money-flow account in groups of four whatever its white space", () => {
    const s = { bank_name: "B", account_number: "NL91\u00a0ABNA 0417\t1643 00" } as Statement;
    expect(accountLabel(s, false)).toBe("B NL91 ABNA 0417 1643 00");
  });

  it.each(["", " - ", "—", "ÄÖ"])("%j names no account", (text) => {
    expect(accountIdentity(text)).toBe("");
    expect(sameAccount(text, text)).toBe(false);
  });
});

// As the service's table (AccountNumbers.IbansInRunningText): only the compact
// word is an IBAN to a merchant key; upper case comes first.
describe("IBANs in running text", () => {
  it.each([
    ["compact", IDENTITY, true],
    ["groups of four", "NL91 ABNA 0417 1643 00", false],
    ["lower case", "nl91abna0417164300", true],
    ["too short", "NL91ABNA04", true],
    ["no check digits", "NLX1ABNA0417164300", false],
  ])("%s: dropped from the merchant key %s", (_, printed, dropped) => {
    expect(merchantKey(`OVERBOEKING ${printed} HUUR MEI`) === "HUUR MEI").toBe(dropped);
  });

  it("replaces each compact IBAN and keeps the rest", () => {
    expect(replaceCompactIbans(`TO ${IDENTITY} AND NL02INGB0123451111, NL91 ABNA`, "#")).toBe("TO # AND #, NL91 ABNA");
  });
});
