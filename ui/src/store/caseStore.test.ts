import { assert, beforeEach, describe, expect, it, vi } from "vitest";
import type {
  EntitySummary,
  Statement,
  StoredStatement,
  Transaction,
  VerificationResult,
  WorkspaceSnapshot,
} from "../api/types";
import { only } from "../test/records";

vi.mock("../api", async (importOriginal) => {
  const real = await importOriginal<typeof import("../api")>();
  return {
    ...real,
    setWorkspaceScope: vi.fn(async () => ({})),
    listEntities: vi.fn(async () => []),
    getEntity: vi.fn(),
    loadWorkspace: vi.fn(async () => ({ status: "empty" })),
    createEntity: vi.fn(async () => undefined),
    renameEntity: vi.fn(async () => undefined),
    deleteEntity: vi.fn(async () => undefined),
    saveEntity: vi.fn(async () => ({})),
    saveAccount: vi.fn(async () => ({})),
    deleteAccount: vi.fn(async () => undefined),
    saveStatement: vi.fn(async () => ({ status: "ok" })),
    deleteStatement: vi.fn(async () => undefined),
    saveRejectedDocument: vi.fn(async () => ({})),
    deleteRejectedDocument: vi.fn(async () => undefined),
  };
});

const api = vi.mocked(await import("../api"));
const { useCaseStore, LAST_ENTITY_KEY, writesSettled } = await import("./caseStore");
const initial = useCaseStore.getState();

function txn(id: string, amount: string, balance: string, extra: Partial<Transaction> = {}): Transaction {
  return only<Transaction>({
    id,
    date: "2024-03-01",
    description: `line ${id}`,
    amount,
    balance,
    row_number: 0,
    ...extra,
  });
}

function statement(id: string, txns: Transaction[], extra: Partial<Statement> = {}): Statement {
  return only<Statement>({
    id,
    file_name: `${id}.pdf`,
    file_hash: "h",
    period_start: "2024-03-01",
    period_end: "2024-03-31",
    opening_balance: "100.00",
    closing_balance: txns.at(-1)?.balance ?? "100.00",
    transactions: txns,
    deleted_transactions: [],
    accountId: "acc1",
    ...extra,
  });
}

const cleanVerification: VerificationResult = {
  is_clean: true,
  discrepancy_count: 0,
  discrepancies: [],
  opening_balance: "100.00",
  closing_balance_printed: "0.00",
  closing_balance_calculated: "0.00",
  total_variance: "0.00",
  requires_manual_confirmation: false,
};

function load(statements: Statement[]) {
  useCaseStore.setState({
    allStatements: statements,
    currentStatement: statements[0] ?? null,
    verificationResult: cleanVerification,
    fileQueue: statements.map((s) => ({
      path: s.id,
      name: s.file_name,
      status: "done",
      accountId: s.accountId!,
      statement: s,
      verification: cleanVerification,
    })),
  });
}

const flush = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  useCaseStore.setState(initial, true);
  localStorage.clear();
  vi.clearAllMocks();
});

describe("removing a transaction", () => {
  it("moves it to the deleted lines, renumbers from the statement's first row and re-runs the balance chain in cents", async () => {
    // 100.00 +0.10 = 100.10, +0.20 = 100.30 (no float residue), -50.30 = 50.00
    load([
      statement("s1", [
        txn("t1", "0.10", "100.10", { row_number: 7 }),
        txn("t2", "-20.00", "80.10", { row_number: 8, audit_note: "typed by user" }),
        txn("t3", "0.20", "100.30", { row_number: 9 }),
        txn("t4", "-50.30", "50.00", { row_number: 10 }),
      ]),
    ]);
    useCaseStore.getState().removeTransaction("t2");
    const s = useCaseStore.getState();
    const st = s.allStatements[0];
    assert.isDefined(st);
    expect(st.transactions.map((t) => [t.id, t.row_number, t.balance_calculated, t.balance_discrepancy])).toEqual([
      ["t1", 7, "100.10", "0.00"],
      ["t3", 8, "100.30", "0.00"],
      ["t4", 9, "50.00", "0.00"],
    ]);
    expect(st.deleted_transactions).toEqual([expect.objectContaining({ id: "t2", audit_note: "typed by user" })]);
    expect(s.currentStatement).toBe(st);
    expect(s.verificationResult).toMatchObject({
      is_clean: true,
      discrepancy_count: 0,
      closing_balance_calculated: "50.00",
      total_variance: "0.00",
      requires_manual_confirmation: false,
    });
    expect(s.fileQueue[0]?.statement).toBe(st);

    expect(api.saveStatement).not.toHaveBeenCalled();
    await flush();
    expect(api.saveStatement).toHaveBeenCalledWith("acc1", st, s.verificationResult);
  });

  it.each([
    { name: "one cent off is a match", printed: "85.01", count: 0 },
    { name: "two cents off is a discrepancy", printed: "85.02", count: 1 },
    { name: "an unreadable balance takes the calculated one", printed: "n/a", count: 0 },
  ])("$name", ({ printed, count }) => {
    load([statement("s1", [txn("t1", "-5.00", "95.00"), txn("t2", "-15.00", printed)], { closing_balance: "85.00" })]);
    useCaseStore.getState().removeTransaction("t1");
    const v = useCaseStore.getState().verificationResult!;
    expect(v.discrepancy_count).toBe(count);
    if (count === 1) {
      expect(v.discrepancies[0]).toEqual({
        transaction_id: "t2",
        position: 1,
        date: "2024-03-01",
        description: "line t2",
        expected_balance: "85.00",
        printed_balance: "85.02",
        difference: "0.02",
        severity: "critical",
        possible_explanations: ["Manual transaction deletion or missing data."],
      });
    }
    const [kept] = useCaseStore.getState().allStatements;
    assert.isDefined(kept);
    expect(kept.transactions.map((t) => t.audit_note ?? null)).toEqual([null]);
    expect(kept.deleted_transactions?.[0]?.audit_note).toBe("Manually removed for chain of custody");
  });

  it("reports the closing variance when the chain no longer reaches the printed closing balance", () => {
    load([statement("s1", [txn("t1", "-5.00", "95.00"), txn("t2", "-15.00", "80.00")], { closing_balance: "80.00" })]);
    useCaseStore.getState().removeTransaction("t2");
    expect(useCaseStore.getState().verificationResult).toMatchObject({
      is_clean: false,
      discrepancy_count: 0,
      closing_balance_calculated: "95.00",
      total_variance: "-15.00",
    });
  });

  it("keeps the case's numbering: no row of another statement gets its number again", () => {
    load([
      statement("s1", [txn("a1", "-5.00", "95.00", { row_number: 1 }), txn("a2", "-5.00", "90.00", { row_number: 2 })]),
      statement("s2", [
        txn("b1", "0.00", "100.00", { row_number: 3 }),
        txn("b2", "0.00", "100.00", { row_number: 4 }),
        txn("b3", "0.00", "100.00", { row_number: 5 }),
      ]),
    ]);
    useCaseStore.getState().removeTransaction("b1");
    const numbers = useCaseStore.getState().allStatements.map((st) => st.transactions.map((t) => t.row_number));
    expect(numbers).toEqual([
      [1, 2],
      [3, 4],
    ]);
  });
});

describe("removing a transaction keeps what the reader filled in", () => {
  it("a row, period or balance the reader filled in stays a finding, so the statement is never clean", () => {
    load([
      statement("s1", [txn("t1", "-5.00", "95.00"), txn("t2", "-15.00", "80.00"), txn("t3", "-1.00", "79.00")], {
        closing_balance: "79.00",
        parser_metadata: { dates_not_read: ["t3", "t1"], fields_not_read: ["period_end", "opening_balance"] },
      }),
    ]);
    useCaseStore.getState().removeTransaction("t1");
    const v = useCaseStore.getState().verificationResult!;
    expect(v.is_clean).toBe(false);
    expect(v.requires_manual_confirmation).toBe(true);
    expect(v.discrepancies.map((d) => [d.transaction_id, d.severity, d.difference])).toEqual([
      ["t2", "critical", "-5.00"],
      ["t3", "warning", "0.00"],
      ["period_end", "warning", "0.00"],
      ["opening_balance", "warning", "0.00"],
    ]);
    expect(v.discrepancies[1]?.description).toBe(
      'Date not read from the statement: 2024-03-01 was filled in for "line t3"',
    );
    expect(v.discrepancies[2]?.description).toBe(
      "Statement end date not read from the statement: 2024-03-31 was filled in",
    );
    expect(v.discrepancies[3]?.description).toBe(
      "Statement opening balance not read: the text given is no amount; 100.00 was filled in",
    );
  });
});

// A finding of the service's verification, with no balance of its own.
const finding = (id: string, description: string) => ({
  transaction_id: id,
  position: 3,
  date: "2024-03-31",
  description,
  expected_balance: "0.00",
  printed_balance: "0.00",
  difference: "0.00",
  severity: "warning" as const,
  possible_explanations: [`why ${id}`],
});

// The loaded statement's verification as the service sent it, carrying these findings.
function givenFindings(found: ReturnType<typeof finding>[]) {
  useCaseStore.setState((s) => ({
    fileQueue: s.fileQueue.map((q) => ({
      ...q,
      verification: { ...cleanVerification, is_clean: false, discrepancy_count: found.length, discrepancies: found },
    })),
  }));
}

describe("removing a transaction keeps the file's own findings", () => {
  it("another account left out and a year not printed stay findings in the service's words", () => {
    const leftOut = "This file also holds account …5678; it was left out: import it on its own or map it.";
    const year = "Year not printed on the statement: 2024 was filled in for its dates";
    load([
      statement("s1", [txn("t1", "-5.00", "95.00"), txn("t2", "-15.00", "80.00"), txn("t3", "0.00", "80.00")], {
        parser_metadata: { left_out: [leftOut], fields_not_read: ["year"] },
      }),
    ]);
    const found = [finding("left_out", leftOut), finding("year", year)];
    givenFindings(found);
    useCaseStore.getState().removeTransaction("t3");
    const v = useCaseStore.getState().verificationResult!;
    expect([v.is_clean, v.requires_manual_confirmation, v.total_variance]).toEqual([false, true, "0.00"]);
    expect(v.discrepancies.map((d) => [d.transaction_id, d.description, d.position, d.possible_explanations])).toEqual([
      ["left_out", leftOut, 2, ["why left_out"]],
      ["year", year, 2, ["why year"]],
    ]);
  });
});

describe("removing a transaction keeps the findings over rows still there", () => {
  const signs = (n: number) =>
    `Signs in doubt: the statement prints no sign for ${n} row(s); their signs were chosen so that the rows reach the closing balance`;
  const outside = (n: number) => `${n} row(s) dated outside the statement's period (2024-03-01 to 2024-03-31)`;
  it.each([
    // One of the rows each finding names is removed: the finding stays, counting the rest.
    [
      "t1",
      [
        ["signs_not_read", signs(1)],
        ["period", outside(1)],
      ],
    ],
    // A row neither names: both stay as they were.
    [
      "t3",
      [
        ["signs_not_read", signs(2)],
        ["period", outside(2)],
      ],
    ],
  ])("removing %s", (removed, expected) => {
    load([
      statement("s1", [txn("t1", "0.00", "100.00"), txn("t2", "-15.00", "85.00"), txn("t3", "0.00", "85.00")], {
        parser_metadata: { signs_not_read: ["t1", "t2"], rows_outside_period: ["t1", "t2"] },
      }),
    ]);
    const found = [finding("signs_not_read", signs(2)), finding("period", outside(2))];
    givenFindings(found);
    useCaseStore.getState().removeTransaction(removed);
    const v = useCaseStore.getState().verificationResult!;
    expect(v.is_clean).toBe(false);
    expect(v.discrepancies.map((d) => [d.transaction_id, d.description])).toEqual(expected);
  });

  it("a finding whose rows are all removed goes", () => {
    load([
      statement("s1", [txn("t1", "-5.00", "95.00"), txn("t2", "0.00", "95.00")], {
        parser_metadata: { rows_outside_period: ["t2"] },
      }),
    ]);
    givenFindings([finding("period", outside(1))]);
    useCaseStore.getState().removeTransaction("t2");
    expect(useCaseStore.getState().verificationResult!.discrepancies).toEqual([]);
  });
});

describe("removing a statement", () => {
  const two = () => [statement("s1", [txn("a", "1.00", "101.00")]), statement("s2", [txn("b", "1.00", "101.00")])];

  it("drops it from view when the database row is already gone", async () => {
    load(two());
    api.deleteStatement.mockRejectedValueOnce(new api.StatementNotFoundError("s1"));
    await useCaseStore.getState().removeStatement("s1");
    const s = useCaseStore.getState();
    expect(s.allStatements.map((x) => x.id)).toEqual(["s2"]);
    expect(s.fileQueue.map((q) => q.path)).toEqual(["s2"]);
    expect(s.currentStatement?.id).toBe("s2");
  });

  it("keeps it when the service refuses", async () => {
    load(two());
    api.deleteStatement.mockRejectedValueOnce(new Error("Failed to delete statement: locked"));
    await useCaseStore.getState().removeStatement("s1");
    expect(useCaseStore.getState().allStatements.map((x) => x.id)).toEqual(["s1", "s2"]);
  });
});

describe("cases", () => {
  const snapshot = (id: string): WorkspaceSnapshot => ({
    activeEntity: { id, holderName: `Case ${id}`, accounts: [] },
    statements: [
      {
        statement: only<StoredStatement>(
          statement(`st-${id}`, [txn("x", "1.00", "101.00")], {
            period_start: "2024-02-20",
            period_end: "2024-03-20",
          }),
        ),
        verification: cleanVerification,
        accountId: "acc1",
      },
    ],
    rejectedDocuments: [],
  });
  const summary = (id: string): EntitySummary =>
    only<EntitySummary>({
      id,
      holderName: `Case ${id}`,
      accountCount: 1,
      statementCount: 1,
      transactionCount: 1,
    });

  it("opens the first case when the remembered one no longer exists, and rebuilds the queue from it", async () => {
    localStorage.setItem(LAST_ENTITY_KEY, "gone");
    api.listEntities.mockResolvedValue([summary("e2"), summary("e1")]);
    api.getEntity.mockImplementation(async (id: string) => ({ status: "ok", workspace: snapshot(id) }));
    await useCaseStore.getState().initializeWorkspace("anonymous");
    const s = useCaseStore.getState();
    expect(api.setWorkspaceScope).toHaveBeenCalledWith("anonymous");
    expect(s.activeEntityId).toBe("e2");
    expect(localStorage.getItem(LAST_ENTITY_KEY)).toBe("e2");
    expect(s.fileQueue).toEqual([
      expect.objectContaining({
        path: "st-e2",
        name: "st-e2.pdf",
        status: "done",
        txnCount: 1,
        period: "Mar 24",
        accountId: "acc1",
      }),
    ]);
  });

  it("rebuilds a refused file's row on its card, with its reason", async () => {
    api.listEntities.mockResolvedValueOnce([summary("e3")]);
    api.getEntity.mockImplementationOnce(async (id: string) => ({
      status: "ok",
      workspace: {
        ...snapshot(id),
        rejectedDocuments: [
          {
            id: "rej:acc1:broken.pdf",
            account_id: "acc1",
            file_name: "broken.pdf",
            error_code: "PARSE_ERROR",
            authenticity: null,
            created_at: null,
          },
        ],
      },
    }));
    await useCaseStore.getState().initializeWorkspace("anonymous");
    expect(useCaseStore.getState().fileQueue.at(-1)).toEqual(
      expect.objectContaining({
        name: "broken.pdf",
        status: "error",
        error: "Could not be read",
        errorCode: "PARSE_ERROR",
        accountId: "acc1",
        refusedId: "rej:acc1:broken.pdf",
      }),
    );
  });

  it("forgets the previous scope's refused documents and findings", async () => {
    useCaseStore.setState({
      rejectedDocuments: [{ id: "rej:a:x.pdf", file_name: "x.pdf", error_code: "NO_TEXT_LAYER" }],
      missingResult: {
        missing_accounts: [],
        family_transfers: [],
        missing_months: [],
        total_missing_flow: "0",
        total_family_flow: "0",
      },
    });
    await useCaseStore.getState().initializeWorkspace("user-2");
    expect(useCaseStore.getState().rejectedDocuments).toEqual([]);
    expect(useCaseStore.getState().missingResult).toBeNull();
  });

  it("removing the active case opens the newest remaining one; removing the last empties the store", async () => {
    api.getEntity.mockImplementation(async (id: string) => ({ status: "ok", workspace: snapshot(id) }));
    useCaseStore.setState({ entities: [summary("e2"), summary("e1")], activeEntityId: "e2" });
    await useCaseStore.getState().removeEntity("e2");
    expect(useCaseStore.getState().activeEntityId).toBe("e1");

    useCaseStore.setState({ rejectedDocuments: [{ id: "r", file_name: "f", error_code: "NO_TEXT_LAYER" }] });
    await useCaseStore.getState().removeEntity("e1");
    const s = useCaseStore.getState();
    expect([s.activeEntity, s.activeEntityId, s.allStatements, s.fileQueue, s.rejectedDocuments]).toEqual([
      null,
      null,
      [],
      [],
      [],
    ]);
    expect(localStorage.getItem(LAST_ENTITY_KEY)).toBeNull();
  });

  it("a failed deletion or rename leaves everything as it was", async () => {
    useCaseStore.setState({ entities: [summary("e1")], activeEntityId: "e1" });
    api.deleteEntity.mockRejectedValueOnce(new Error("Entity 'e1' not found"));
    await expect(useCaseStore.getState().removeEntity("e1")).rejects.toThrow("Entity 'e1' not found");
    await expect(useCaseStore.getState().renameEntityById("e1", "   ")).rejects.toThrow("Holder name cannot be empty");
    expect(api.renameEntity).not.toHaveBeenCalled();
    expect(useCaseStore.getState().entities).toEqual([summary("e1")]);
  });

  it("sends write-throughs one after another, in the order of the changes", async () => {
    const order: string[] = [];
    let releaseCase!: () => void;
    api.saveEntity.mockImplementationOnce(
      () =>
        new Promise((resolve) => {
          order.push("case sent");
          releaseCase = () => {
            order.push("case stored");
            resolve({ status: "ok" });
          };
        }),
    );
    api.saveAccount.mockImplementationOnce(async () => {
      order.push("account sent");
      return { status: "ok" };
    });
    const store = useCaseStore.getState();
    store.setActiveEntity({ holderName: "Ottmar Falk", accounts: [] });
    store.addBankAccount({ id: "a1", bankName: "ING", accountNumber: "", accountType: "personal", accountHolder: "" });
    await flush();
    expect(order).toEqual(["case sent"]);
    releaseCase();
    await writesSettled();
    expect(order).toEqual(["case sent", "case stored", "account sent"]);
  });

  it("a case made from a record without id is stored and remembered under its holder name", async () => {
    useCaseStore.getState().setActiveEntity({ holderName: "Ottmar Falk", accounts: [] });
    await writesSettled();
    expect(api.saveEntity).toHaveBeenCalledWith("Ottmar Falk", "Ottmar Falk");
    expect(useCaseStore.getState().activeEntityId).toBe("Ottmar Falk");
    expect(localStorage.getItem(LAST_ENTITY_KEY)).toBe("Ottmar Falk");
  });

  it("creates a case with a fresh id and an empty case state", async () => {
    load([statement("s1", [])]);
    const id = await useCaseStore.getState().createAndSwitchEntity("  Holt vs Holt ");
    expect(id).toMatch(/^entity-\d+-[0-9a-z]{6}$/);
    expect(api.createEntity).toHaveBeenCalledWith(id, "Holt vs Holt");
    expect(useCaseStore.getState()).toMatchObject({ allStatements: [], fileQueue: [], activeEntityId: id });
    await expect(useCaseStore.getState().createAndSwitchEntity(" ")).rejects.toThrow("Holder name is required");
  });
});

describe("bank accounts", () => {
  const account = { id: "acc1", bankName: "ING", accountNumber: "NL01", accountType: "personal", accountHolder: "" };

  beforeEach(async () => {
    useCaseStore.setState({ activeEntity: { id: "e1", holderName: "Mira Holt", accounts: [] }, activeEntityId: "e1" });
    useCaseStore.getState().addBankAccount(account);
    load([statement("s1", [txn("a", "1.00", "101.00")], { account_number: "NL01", account_holder: "Mira Holt" })]);
    useCaseStore.setState({
      missingResult: {
        missing_accounts: [],
        family_transfers: [],
        missing_months: [],
        total_missing_flow: "0",
        total_family_flow: "0",
      },
    });
    vi.clearAllMocks();
  });

  it("an account without a typed holder has none: the case's name is no holder", async () => {
    useCaseStore.getState().addBankAccount({ ...account, id: "acc2", accountHolder: "  " });
    useCaseStore.getState().updateBankAccount("acc2", { bankName: "ING Bank" });
    await writesSettled();
    expect(useCaseStore.getState().activeEntity?.accounts.map((a) => a.accountHolder)).toEqual(["", ""]);
    const sent = api.saveAccount.mock.calls.map(([a]) => a).filter((a) => a.id === "acc2");
    expect(sent.map((a) => a.accountHolder)).toEqual(["", ""]);
  });

  // The case is "Mira Holt"; the card had no holder.
  it.each([
    ["printed none", "", "Ruben Falk"],
    ["carries the case name an earlier version stamped", "Mira Holt", "Ruben Falk"],
    ["printed another holder", "J. de Vries", "J. de Vries"],
  ])("a holder typed on the card reaches a statement that %s", async (_how, carried, after) => {
    load([statement("s1", [txn("a", "1.00", "101.00")], { account_number: "NL01", account_holder: carried })]);
    useCaseStore.getState().updateBankAccount("acc1", { accountHolder: "Ruben Falk" });
    await writesSettled();
    expect(useCaseStore.getState().allStatements[0]?.account_holder).toBe(after);
    expect(useCaseStore.getState().fileQueue[0]?.statement?.account_holder).toBe(after);
  });

  it("renaming the case changes no holder of its accounts or statements", async () => {
    useCaseStore.getState().updateBankAccount("acc1", { accountHolder: "Ruben Falk" });
    load([
      statement("s1", [txn("a", "1.00", "101.00")], { account_holder: "Ruben Falk" }),
      statement("s2", [txn("b", "1.00", "101.00")], { account_holder: "" }),
    ]);
    await writesSettled();
    vi.clearAllMocks();
    await useCaseStore.getState().renameEntityById("e1", "Falk v. Holt");
    const s = useCaseStore.getState();
    expect(s.activeEntity?.holderName).toBe("Falk v. Holt");
    expect(s.activeEntity?.accounts.map((a) => a.accountHolder)).toEqual(["Ruben Falk"]);
    expect(s.allStatements.map((x) => x.account_holder)).toEqual(["Ruben Falk", ""]);
    expect(s.fileQueue.map((q) => q.statement?.account_holder)).toEqual(["Ruben Falk", ""]);
    expect(api.saveStatement).not.toHaveBeenCalled();
  });

  it("changing only the bank name leaves the statements and the findings alone", async () => {
    useCaseStore.getState().updateBankAccount("acc1", { bankName: "ING Bank", accountNumber: "NL01" });
    await writesSettled();
    const s = useCaseStore.getState();
    expect(s.allStatements[0]?.account_number).toBe("NL01");
    expect(s.missingResult).not.toBeNull();
    expect(api.saveStatement).not.toHaveBeenCalled();
    expect(api.saveAccount).toHaveBeenCalledWith(expect.objectContaining({ bankName: "ING Bank", entity_id: "e1" }));
  });

  it("a new number reaches the account's statements, which are saved again", async () => {
    useCaseStore.getState().updateBankAccount("acc1", { accountNumber: "NL99" });
    await writesSettled();
    const s = useCaseStore.getState();
    expect(s.allStatements[0]).toMatchObject({ account_number: "NL99", account_number_masked: "NL99" });
    expect(s.missingResult).toBeNull();
    expect(api.saveStatement).toHaveBeenCalledTimes(1);
  });

  it("a new whole number is masked on the statements as the imported ones are, by its last four", async () => {
    useCaseStore.getState().updateBankAccount("acc1", { accountNumber: "NL91 ABNA 0417 1643 00" });
    await writesSettled();
    expect(useCaseStore.getState().allStatements[0]?.account_number_masked).toBe("4300");
  });
});
