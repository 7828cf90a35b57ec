import { describe, expect, it } from "vitest";
import type { FamilyTransferEntry, MissingAccountEntry, MissingStatementResult } from "../../api/types";
import { statement } from "../../test/factory";
import { missingForStatements } from "./forStatements";

const eur = statement(
  [
    { amount: "-100.00", date: "2024-01-05" },
    { amount: "40.00", date: "2024-01-20" },
    { amount: "-30.10", date: "2024-01-25" },
  ],
  { id: "eur", currency_symbol: "€", bank_name: "ING", account_number_masked: "****1111" },
);
const usd = statement(
  [
    { amount: "-7.50", date: "2024-02-03" },
    { amount: "2.25", date: "2024-02-10" },
    { amount: "-19.99", date: "2024-02-12" },
  ],
  { id: "usd", currency_symbol: "$", bank_name: "NatWest", account_number_masked: "****2222" },
);

function account(name: string, ids: string[], received: string, sent: string, over: Partial<MissingAccountEntry>) {
  return {
    iban: null,
    account_holder_name: name,
    detection_confidence: 0.9,
    first_seen: "2024-01-05",
    last_seen: "2024-02-10",
    total_received: received,
    total_sent: sent,
    net_flow: "0.00",
    transaction_count: ids.length,
    transaction_ids: ids,
    severity: "HIGH",
    flag: "MISSING_STATEMENT",
    ...over,
  };
}

function family(name: string, ids: string[], total: string, date: string): FamilyTransferEntry {
  return {
    iban: null,
    counterparty_name: name,
    relationship_guess: "possible relative",
    detection_confidence: 0.85,
    first_seen: date,
    last_seen: date,
    total_transferred: total,
    transaction_count: ids.length,
    transaction_ids: ids,
    user_validated: false,
    user_dismissed: false,
    severity: "MEDIUM",
    flag: "FAMILY_TRANSFER",
  };
}

// Findings over both statements, summed as the service sums them: across
// currencies.
const mixed = account("R Falk", ["eur-t1", "eur-t2", "usd-t1"], "107.50", "40.00", { iban: "DE89370400440532013000" });
const dollarsOnly = account("R. Falk", ["usd-t2"], "0.00", "2.25", {
  iban: "GB29NWBK60161331926819",
  severity: "MEDIUM",
  first_seen: "2024-02-10",
});
const noLines = account("Ruben Falk", [], "500.00", "0.00", {});
const euroFamily = family("Mira Falk", ["eur-t3"], "30.10", "2024-01-25");
const dollarFamily = family("M Falk", ["usd-t3"], "19.99", "2024-02-12");
const result: MissingStatementResult = {
  missing_accounts: [noLines, mixed, dollarsOnly],
  family_transfers: [euroFamily, dollarFamily],
  missing_months: [
    { bank_name: "ING", account_number: "****1111", year: 2024, month: 3 },
    { bank_name: "NatWest", account_number: "****2222", year: 2024, month: 1 },
  ],
  total_missing_flow: "649.75",
  total_family_flow: "50.09",
};

describe("the missing-statement result of one export", () => {
  it("is the case's own result when the export covers every statement", () => {
    expect(missingForStatements(result, [eur, usd], [eur, usd])).toBe(result);
    expect(missingForStatements(result, [eur], [eur])).toBe(result);
  });

  it.each([
    [
      "dollars: the mixed entry keeps its dollar line, euro findings and the entry without lines go",
      [usd],
      {
        missing_accounts: [
          {
            ...mixed,
            first_seen: "2024-02-03",
            last_seen: "2024-02-03",
            total_received: "7.50",
            total_sent: "0.00",
            net_flow: "-7.50",
            transaction_ids: ["usd-t1"],
            transaction_count: 1,
          },
          dollarsOnly,
        ],
        family_transfers: [dollarFamily],
        missing_months: [result.missing_months[1]],
        total_missing_flow: "9.75",
        total_family_flow: "19.99",
      },
    ],
    [
      "euros: the mixed entry keeps its two euro lines, dollar findings go",
      [eur],
      {
        missing_accounts: [
          {
            ...mixed,
            first_seen: "2024-01-05",
            last_seen: "2024-01-20",
            total_received: "100.00",
            total_sent: "40.00",
            net_flow: "-60.00",
            transaction_ids: ["eur-t1", "eur-t2"],
            transaction_count: 2,
          },
        ],
        family_transfers: [euroFamily],
        missing_months: [result.missing_months[0]],
        total_missing_flow: "140.00",
        total_family_flow: "30.10",
      },
    ],
  ])("%s", (_name, exported, want) => {
    expect(missingForStatements(result, [eur, usd], exported)).toEqual(want);
  });

  it("orders a narrowed entry by what it still holds", () => {
    const big = account("J Falk", ["usd-t3"], "19.99", "0.00", {});
    const got = missingForStatements({ ...result, missing_accounts: [mixed, big] }, [eur, usd], [usd]);
    expect(got.missing_accounts.map((e) => e.account_holder_name)).toEqual(["J Falk", "R Falk"]);
  });

  it("refuses a finding whose amount is not a number", () => {
    const broken = { ...result, family_transfers: [{ ...dollarFamily, total_transferred: "n/a" }] };
    expect(() => missingForStatements(broken, [eur, usd], [usd])).toThrow("not a number: n/a");
  });
});
