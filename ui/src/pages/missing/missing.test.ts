import { beforeEach, describe, expect, it } from "vitest";
import type { FamilyTransferEntry, MissingStatementResult } from "../../api/types";
import { monthGroups } from "./decisions";
import { decideLocally, rememberDecisions, withRememberedDecisions } from "../../store/familyDecisions";
import { euroMagnitude, euroWhole } from "./euro";

const transfer = (
  name: string,
  iban: string | null,
  extra: Partial<FamilyTransferEntry> = {},
): FamilyTransferEntry => ({
  iban,
  counterparty_name: name,
  relationship_guess: "possible relative",
  detection_confidence: 0.8,
  first_seen: "2024-03-01",
  last_seen: "2024-06-01",
  total_transferred: "100.00",
  transaction_count: 1,
  transaction_ids: [],
  user_validated: false,
  user_dismissed: false,
  severity: "MEDIUM",
  flag: "",
  ...extra,
});
const result = (
  family: FamilyTransferEntry[],
  months: Array<[string, string, number, number]> = [],
): MissingStatementResult => ({
  missing_accounts: [],
  family_transfers: family,
  missing_months: months.map(([bank_name, account_number, year, month]) => ({
    bank_name,
    account_number,
    year,
    month,
  })),
  total_missing_flow: "0",
  total_family_flow: "0",
});
const answers = (r: MissingStatementResult) => r.family_transfers.map((f) => [f.user_validated, f.user_dismissed]);

beforeEach(() => window.localStorage.clear());

describe("family-transfer answers", () => {
  it("are laid over a new detection of the same case only", () => {
    const answered = result([
      transfer("Mira Falk", "NL91 ABNA 0417 1643 00", { user_validated: true }),
      transfer("M J Falk", null, { user_dismissed: true }),
      transfer("Otto Falk", "NL02"),
    ]);
    rememberDecisions("case-1", answered.family_transfers);
    const fresh = result([
      transfer("M J Falk", null),
      transfer("Mira Falk", "NL91ABNA0417164300"),
      transfer("Otto Falk", "NL02"),
    ]);
    expect(answers(withRememberedDecisions("case-1", fresh))).toEqual([
      [false, true],
      [true, false],
      [false, false],
    ]);
    expect(answers(withRememberedDecisions("case-2", fresh))).toEqual(answers(fresh));
  });

  it("without the service changes every transfer of that name", () => {
    const r = result([transfer("M Falk", "NL01"), transfer("M Falk", null), transfer("R Falk", null)]);
    expect(answers(decideLocally(r, "M Falk", true))).toEqual([
      [true, false],
      [true, false],
      [false, false],
    ]);
  });
});

it("groups missing months by bank and account in the result's order", () => {
  const r = result(
    [],
    [
      ["ING", "NL02", 2024, 5],
      ["Rabobank", "NL01", 2024, 2],
      ["ING", "NL02", 2024, 3],
    ],
  );
  expect(monthGroups(r)).toEqual([
    {
      label: "ING (NL02)",
      months: [
        [2024, 5],
        [2024, 3],
      ],
    },
    { label: "Rabobank (NL01)", months: [[2024, 2]] },
  ]);
});

it.each([
  [euroMagnitude, "-1234.5", "€ 1,234.50"],
  [euroMagnitude, "n/a", "n/a"],
  [euroWhole, "1234.5", "€ 1,235"],
  [euroWhole, "53659.26", "€ 53,659"],
])("formats %# as euros in the interface's number format", (format, value, text) => expect(format(value)).toBe(text));
