import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DemoAccountResult, DemoReseedReply, ParseResponse } from "../../api/types";
import { parseReply, statementRecord, transactionRecord, verificationRecord } from "../../test/records";

vi.mock("../../api/settings", () => ({ reseedDemo: vi.fn() }));
vi.mock("../../api/parse", () => ({ parseStatement: vi.fn(), uploadFile: vi.fn() }));
vi.mock("../../api/workspace", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../api/workspace")>()),
  saveStatement: vi.fn(async () => ({})),
  saveAccount: vi.fn(async () => ({})),
}));

const { reseedDemo } = vi.mocked(await import("../../api/settings"));
const { parseStatement } = vi.mocked(await import("../../api/parse"));
const { saveStatement } = vi.mocked(await import("../../api/workspace"));
const { useCaseStore } = await import("../../store/caseStore");
const { loadDemoCase } = await import("./demoCase");
const initial = useCaseStore.getState();

const ACCOUNTS: [id: string, holder: string, bank: string, pdf: string][] = [
  ["demo-account-joint", "Ruben Falk & Mira Holt", "ABN AMRO", "TEST_Joint.pdf"],
  ["demo-account-mira-holt", "Mira Holt", "ING", "TEST_Mira_Holt.pdf"],
  ["demo-account-ruben-falk", "Ruben Falk", "ING", "TEST_Ruben_Falk.pdf"],
];

function shipped(extra: Record<string, Partial<DemoAccountResult>> = {}): DemoAccountResult[] {
  return ACCOUNTS.map(([id, holder, bank, pdf]) => ({
    holder,
    bank,
    pdf,
    txns: 0,
    detail: null,
    status: "needs_import",
    account_id: id,
    disk_path: `/opt/kestrova/data/demo_statements/${pdf}`,
    ...extra[id],
  }));
}

function reseeded(accounts: DemoAccountResult[]): DemoReseedReply {
  return { success: true, entity_id: "demo-falk-holt-household", entity_name: "", message: "", summary: "", accounts };
}

function parsed(path: string): ParseResponse {
  const id = path.split("/").pop()!.replace(".pdf", "");
  return parseReply({
    statement: statementRecord({
      id,
      file_name: `${id}.pdf`,
      file_hash: id,
      period_start: "2024-03-01",
      period_end: "2024-03-31",
      opening_balance: "0.00",
      closing_balance: "1.00",
      transactions: [
        transactionRecord({
          id: `${id}-1`,
          date: "2024-03-02",
          description: "x",
          amount: "1.00",
          balance: "1.00",
          row_number: 1,
        }),
      ],
    }),
    verification: verificationRecord({
      is_clean: true,
      discrepancy_count: 0,
      discrepancies: [],
      opening_balance: "0.00",
      closing_balance_printed: "1.00",
      closing_balance_calculated: "1.00",
      total_variance: "0.00",
    }),
  });
}

beforeEach(() => {
  useCaseStore.setState(initial, true);
  useCaseStore.setState({
    refreshEntitiesList: vi.fn(async () => {}),
    switchToEntity: vi.fn(async (id: string) => {
      useCaseStore.setState({
        activeEntityId: id,
        activeEntity: {
          id,
          holderName: "Ruben Falk & Mira Holt Demo Case",
          accounts: ACCOUNTS.map(([aid, holder, bank]) => ({
            id: aid,
            bankName: bank,
            accountNumber: "",
            accountType: "personal",
            accountHolder: holder,
          })),
        },
        allStatements: [],
        fileQueue: [],
      });
    }),
  });
  parseStatement.mockImplementation(async (path: string) => parsed(path));
});
afterEach(() => vi.clearAllMocks());

describe("loading the demo case", () => {
  it("imports the three shipped statements from disk into their accounts and saves them", async () => {
    reseedDemo.mockResolvedValue(reseeded(shipped()));
    const outcome = await loadDemoCase();
    expect(outcome).toEqual({ entityId: "demo-falk-holt-household", partial: null });
    const statements = useCaseStore.getState().allStatements;
    expect(statements.map((s) => [s.id, s.accountId])).toEqual(ACCOUNTS.map(([id, , , pdf]) => [pdf.slice(0, -4), id]));
    expect(saveStatement.mock.calls.map((c) => c[0])).toEqual(ACCOUNTS.map(([id]) => id));
  });

  it("names every account whose statement did not load, and loads the others", async () => {
    reseedDemo.mockResolvedValue(
      reseeded(
        shipped({
          "demo-account-joint": { status: "account_save_failed", detail: "disk full" },
          "demo-account-mira-holt": { disk_path: null },
        }),
      ),
    );
    parseStatement.mockImplementation(async (path: string) =>
      path.includes("Ruben") ? parseReply({ error: "Unreadable layout", error_code: "NO_COLUMNS" }) : parsed(path),
    );
    const outcome = await loadDemoCase();
    expect(outcome.partial).toBe(
      "Demo loaded with 0/3 statements. Ruben Falk & Mira Holt: account_save_failed — disk full; Mira Holt: statement_not_shipped; Ruben Falk: import_failed — Unreadable layout",
    );
    expect(parseStatement).toHaveBeenCalledTimes(1);
    expect(saveStatement).not.toHaveBeenCalled();
  });
});
