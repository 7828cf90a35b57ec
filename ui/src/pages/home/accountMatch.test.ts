import { beforeEach, describe, expect, it } from "vitest";
import type { WorkspaceEntity } from "../../api/types";
import { statement } from "../../test/factory";
import { useCaseStore } from "../../store/caseStore";
import { buildRows } from "../analysis/rows";
import { withAccountData } from "./accountMatch";

const entity = (accountNumber: string) =>
  ({
    id: "e1",
    holderName: "Falk v. Holt",
    accounts: [{ id: "acc1", bankName: "Demo Bank", accountNumber, accountType: "personal", accountHolder: "" }],
  }) as unknown as WorkspaceEntity;

describe("the masked number a statement saved on its card carries", () => {
  beforeEach(() => useCaseStore.setState({ activeEntity: entity("NL91 ABNA 0417 1643 00") }));

  const cases: [string, { account_number: string | null; account_number_masked: string | null }, string][] = [
    // The service echoes the card's number for a statement mapped by hand, and masks none.
    ["mapped by hand", { account_number: "NL91ABNA0417164300", account_number_masked: null }, "4300"],
    ["whose page printed no number", { account_number: null, account_number_masked: null }, "4300"],
    ["imported with its own mask", { account_number: "NL02RABO0123456789", account_number_masked: "6789" }, "6789"],
  ];
  it.each(cases)("a statement %s", (_, fields, masked) => {
    const saved = withAccountData(statement([{ amount: "-1.00" }], fields), "acc1");
    expect(saved.account_number_masked).toBe(masked);
    // The Analysis page's Account column shows that mask, never the whole number.
    expect(buildRows([saved])[0]?.account).toBe(masked);
  });

  it("masks nothing where neither the card nor the page gives a number", () => {
    useCaseStore.setState({ activeEntity: entity("") });
    const fields = { account_number: null, account_number_masked: null };
    expect(withAccountData(statement([{ amount: "-1.00" }], fields), "acc1").account_number_masked).toBeNull();
  });
});
