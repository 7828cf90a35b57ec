import { act, cleanup, renderHook, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ParseResponse, Statement } from "../../api/types";
import { parseReply, statementRecord, transactionRecord, verificationRecord } from "../../test/records";

vi.mock("../../api/parse", () => ({ parseStatement: vi.fn(), uploadFile: vi.fn() }));
vi.mock("../../api/workspace", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../api/workspace")>()),
  saveRejectedDocument: vi.fn(async () => ({})),
  saveEntity: vi.fn(async () => ({})),
  saveAccount: vi.fn(async () => ({})),
}));

const { parseStatement } = vi.mocked(await import("../../api/parse"));
const { useCaseStore } = await import("../../store/caseStore");
const { useImportQueue } = await import("./useImportQueue");
const { runPass, CANCELLED_ACCOUNT } = await import("./importQueue");
const { accountQuestionText } = await import("./AccountPrompt");
const initial = useCaseStore.getState();

function parsed(id: string, rows: number, extra: Partial<Statement> = {}): ParseResponse {
  return parseReply({
    statement: statementRecord({
      id,
      file_name: `${id}.pdf`,
      file_hash: id,
      period_start: "2024-01-01",
      period_end: "2024-01-31",
      opening_balance: "0.00",
      closing_balance: "0.00",
      account_number: "NL00PARSED",
      transactions: Array.from({ length: rows }, (_, i) =>
        transactionRecord({
          id: `${id}-${i}`,
          date: "2024-01-02",
          description: "x",
          amount: "1.00",
          balance: "1.00",
          row_number: i + 1,
        }),
      ),
      ...extra,
    }),
    verification: verificationRecord({
      is_clean: true,
      discrepancy_count: 0,
      discrepancies: [],
      opening_balance: "0.00",
      closing_balance_printed: "0.00",
      closing_balance_calculated: "0.00",
      total_variance: "0.00",
    }),
  });
}

beforeEach(() => {
  useCaseStore.setState(initial, true);
  useCaseStore.setState({
    activeEntity: {
      id: "e1",
      holderName: "Mira Holt",
      accounts: [
        { id: "a1", bankName: "ING", accountNumber: "", accountType: "personal", accountHolder: "" },
        { id: "a2", bankName: "ABN AMRO", accountNumber: "NL02ABNA", accountType: "joint", accountHolder: "" },
      ],
    },
    activeEntityId: "e1",
  });
  parseStatement.mockReset();
});
afterEach(cleanup);

const entry = (path: string) => useCaseStore.getState().fileQueue.find((q) => q.path === path);

describe("import queue", () => {
  it("numbers rows across the case and keeps the parsed number where the card has none", async () => {
    parseStatement.mockImplementation(async (path: string) => parsed(path.slice(1, -4), path === "/jan.pdf" ? 3 : 2));
    const { result } = renderHook(() => useImportQueue());
    act(() => result.current.addPaths("a1", ["/jan.pdf", "/feb.PDF", "/notes.txt", ""]));
    await waitFor(() => expect(entry("/feb.PDF")?.status).toBe("done"));
    expect(useCaseStore.getState().fileQueue.map((q) => q.path)).toEqual(["/jan.pdf", "/feb.PDF"]);
    expect(entry("/jan.pdf")!.statement!.transactions.map((t) => t.row_number)).toEqual([1, 2, 3]);
    expect(entry("/feb.PDF")!.statement!.transactions.map((t) => t.row_number)).toEqual([4, 5]);
    // The card names no holder and the page printed none: the case's name is no holder.
    expect(entry("/jan.pdf")!.statement).toMatchObject({
      bank_name: "ING",
      account_number: "NL00PARSED",
      account_holder: null,
    });
    expect(entry("/jan.pdf")).toMatchObject({ txnCount: 3, period: "Jan 24", reviewed: true });
  });

  it("says so on the row of a second copy of a statement the queue already holds", async () => {
    parseStatement.mockImplementation(async () => parsed("same", 1));
    const log = vi.spyOn(console, "log").mockImplementation(() => {});
    const { result } = renderHook(() => useImportQueue());
    act(() => result.current.addPaths("a1", ["/one.pdf"]));
    await waitFor(() => expect(entry("/one.pdf")?.status).toBe("done"));
    act(() => result.current.addPaths("a2", ["/copy.pdf"]));
    await waitFor(() => expect(entry("/copy.pdf")?.status).toBe("error"));
    expect(entry("/copy.pdf")).toMatchObject({ error: "already in this case: same.pdf" });
    expect(entry("/copy.pdf")!.statement).toBeUndefined();
    expect(log).toHaveBeenCalledWith("[processQueue] Statement same already in workspace — not imported again");
    expect(parseStatement).toHaveBeenCalledTimes(2);
  });

  it("parses a file that needs manual mapping once more, then leaves it for the mapper", async () => {
    parseStatement.mockResolvedValue(parseReply({ manual_mapping_required: true, error_code: "NO_COLUMNS" }));
    const { result } = renderHook(() => useImportQueue());
    act(() => result.current.addPaths("a1", ["/odd.pdf"]));
    await waitFor(() => expect(parseStatement).toHaveBeenCalledTimes(2));
    await waitFor(() => expect(entry("/odd.pdf")?.status).toBe("error"));
    expect(entry("/odd.pdf")).toMatchObject({
      manualMappingRequired: true,
      error: "Manual mapping required.",
      errorCode: "NO_COLUMNS",
    });
    await new Promise((r) => setTimeout(r, 50));
    expect(parseStatement).toHaveBeenCalledTimes(2);
    // Going back to Home does not read the unchanged file again.
    cleanup();
    renderHook(() => useImportQueue());
    await new Promise((r) => setTimeout(r, 50));
    expect(parseStatement).toHaveBeenCalledTimes(2);
  });

  it.each([
    ["a scan", { error: "no text", error_code: "NO_TEXT_LAYER", authenticity: null }, "NO_TEXT_LAYER"],
    ["a corrupt file", { error: "Failed to parse statement: damaged", error_code: "PARSE_ERROR" }, "PARSE_ERROR"],
    ["a file the service could not read at all", { error: "Parse failed" }, "PARSE_ERROR"],
    [
      "a statement left for the mapper",
      { manual_mapping_required: true, error_code: "RECOGNITION_FAILED" },
      "RECOGNITION_FAILED",
    ],
  ])("records %s as a refused document of its account", async (_name, reply, code) => {
    parseStatement.mockResolvedValue(parseReply(reply));
    const { result } = renderHook(() => useImportQueue());
    act(() => result.current.addPaths("a2", ["/scan.pdf"]));
    await waitFor(() => expect(entry("/scan.pdf")?.status).toBe("error"));
    expect(useCaseStore.getState().rejectedDocuments).toEqual([
      expect.objectContaining({ id: "rej:a2:scan.pdf", account_id: "a2", file_name: "scan.pdf", error_code: code }),
    ]);
  });

  it("keeps asking for a password until it is right, or gives up on cancel", async () => {
    parseStatement.mockImplementation(async (_path, _token, password) =>
      password === "s3cret"
        ? parsed("locked", 1)
        : parseReply({ error: "locked", error_code: password ? "PASSWORD_INCORRECT" : "PASSWORD_REQUIRED" }),
    );
    const { result } = renderHook(() => useImportQueue());
    act(() => result.current.addPaths("a1", ["/locked.pdf", "/other.pdf"]));
    await waitFor(() => expect(result.current.passwordRequest).toEqual({ fileName: "locked.pdf", error: undefined }));
    act(() => result.current.answerPassword("nope"));
    await waitFor(() =>
      expect(result.current.passwordRequest).toEqual({
        fileName: "locked.pdf",
        error: "Incorrect password — please try again.",
      }),
    );
    act(() => result.current.answerPassword("s3cret"));
    await waitFor(() => expect(entry("/locked.pdf")?.status).toBe("done"));
    await waitFor(() => expect(result.current.passwordRequest?.fileName).toBe("other.pdf"));
    act(() => result.current.answerPassword(null));
    await waitFor(() => expect(entry("/other.pdf")?.status).toBe("error"));
    expect(entry("/other.pdf")!.error).toBe("Import cancelled — this PDF is password-protected.");
  });
});

describe("parses that run ahead of the queue", () => {
  const deps = { getIdToken: async () => null, askPassword: async () => null, askAccount: async () => "save" as const };
  const queue = (...paths: string[]) =>
    useCaseStore
      .getState()
      .setFileQueue(paths.map((path) => ({ path, name: path.slice(1), status: "pending" as const, accountId: "a1" })));
  const held = () => {
    const waiting = new Map<string, (reply: ParseResponse) => void>();
    parseStatement.mockImplementation((path: string) => new Promise((resolve) => waiting.set(path, resolve)));
    return waiting;
  };
  const asked = () => parseStatement.mock.calls.map((c) => c[0]);

  it("sends the next files beside the current one, four at most, and takes the answers in order", async () => {
    const waiting = held();
    queue("/a.pdf", "/b.pdf", "/c.pdf", "/d.pdf", "/e.pdf", "/f.pdf");
    const pass = runPass(useCaseStore.getState().fileQueue, deps);
    await waitFor(() => expect(asked()).toEqual(["/a.pdf", "/b.pdf", "/c.pdf", "/d.pdf"]));
    expect(entry("/a.pdf")!.status).toBe("parsing");
    expect(entry("/b.pdf")!.status).toBe("pending");
    waiting.get("/b.pdf")!(parsed("b", 2));
    await new Promise((r) => setTimeout(r, 20));
    // The second answer waits for the first: nothing is taken in out of turn,
    // and no further file goes out while the first is still on its way.
    expect(entry("/b.pdf")!.status).toBe("pending");
    expect(asked()).toEqual(["/a.pdf", "/b.pdf", "/c.pdf", "/d.pdf"]);
    waiting.get("/a.pdf")!(parsed("a", 2));
    await waitFor(() => expect(asked()).toEqual(["/a.pdf", "/b.pdf", "/c.pdf", "/d.pdf", "/e.pdf", "/f.pdf"]));
    for (const p of ["/c.pdf", "/d.pdf", "/e.pdf", "/f.pdf"]) waiting.get(p)!(parsed(p.slice(1, 2), 1));
    await pass;
    expect(useCaseStore.getState().fileQueue.map((q) => q.status)).toEqual(Array(6).fill("done"));
    expect(
      ["/a.pdf", "/b.pdf", "/c.pdf", "/f.pdf"].map((p) => entry(p)!.statement!.transactions.map((t) => t.row_number)),
    ).toEqual([[1, 2], [3, 4], [5], [8]]);
  });

  it("lets the next file go out with each answer, while the page still waits on an earlier one", async () => {
    const waiting = held();
    let answerPassword: (password: string | null) => void = () => {};
    const asking = { ...deps, askPassword: () => new Promise<string | null>((r) => (answerPassword = r)) };
    queue("/a.pdf", "/b.pdf", "/c.pdf", "/d.pdf", "/e.pdf", "/f.pdf");
    const pass = runPass(useCaseStore.getState().fileQueue, asking);
    await waitFor(() => expect(asked()).toEqual(["/a.pdf", "/b.pdf", "/c.pdf", "/d.pdf"]));
    waiting.get("/a.pdf")!(parseReply({ error: "Password required", error_code: "PASSWORD_REQUIRED" }));
    await waitFor(() => expect(asked()).toEqual(["/a.pdf", "/b.pdf", "/c.pdf", "/d.pdf", "/e.pdf"]));
    // The page asks for a's password; b's answer still sends the service its next file.
    waiting.get("/b.pdf")!(parsed("b", 1));
    await waitFor(() => expect(asked()).toEqual(["/a.pdf", "/b.pdf", "/c.pdf", "/d.pdf", "/e.pdf", "/f.pdf"]));
    answerPassword(null);
    for (const p of ["/c.pdf", "/d.pdf", "/e.pdf", "/f.pdf"]) waiting.get(p)!(parsed(p.slice(1, 2), 1));
    await pass;
    expect(useCaseStore.getState().fileQueue.map((q) => [q.path, q.status])).toEqual([
      ["/a.pdf", "error"],
      ["/b.pdf", "done"],
      ["/c.pdf", "done"],
      ["/d.pdf", "done"],
      ["/e.pdf", "done"],
      ["/f.pdf", "done"],
    ]);
  });

  it("drops a copy parsed ahead, leaves out a file removed meanwhile and reports a failed parse on its own row", async () => {
    const log = vi.spyOn(console, "log").mockImplementation(() => {});
    const waiting = held();
    queue("/one.pdf", "/copy.pdf", "/three.pdf", "/four.pdf", "/gone.pdf", "/broken.pdf", "/last.pdf");
    const pass = runPass(useCaseStore.getState().fileQueue, deps);
    await waitFor(() => expect(asked()).toEqual(["/one.pdf", "/copy.pdf", "/three.pdf", "/four.pdf"]));
    waiting.get("/copy.pdf")!(parsed("same", 1));
    useCaseStore.getState().removeQueueItem("/gone.pdf");
    waiting.get("/one.pdf")!(parsed("same", 1));
    await waitFor(() => expect(asked()).toEqual(["/one.pdf", "/copy.pdf", "/three.pdf", "/four.pdf", "/broken.pdf"]));
    waiting.get("/three.pdf")!(parsed("three", 1));
    await waitFor(() =>
      expect(asked()).toEqual(["/one.pdf", "/copy.pdf", "/three.pdf", "/four.pdf", "/broken.pdf", "/last.pdf"]),
    );
    waiting.get("/last.pdf")!(parsed("last", 1));
    waiting.get("/broken.pdf")!(parseReply({ error: "Could not read the file", error_code: "UNREADABLE" }));
    waiting.get("/four.pdf")!(parsed("four", 1));
    await pass;
    expect(log).toHaveBeenCalledWith("[processQueue] Statement same already in workspace — not imported again");
    expect(useCaseStore.getState().fileQueue.map((q) => [q.path, q.status, q.error])).toEqual([
      ["/one.pdf", "done", undefined],
      ["/copy.pdf", "error", "already in this case: same.pdf"],
      ["/three.pdf", "done", undefined],
      ["/four.pdf", "done", undefined],
      ["/broken.pdf", "error", "Could not read the file"],
      ["/last.pdf", "done", undefined],
    ]);
  });
});

describe("what the page draws during a drop", () => {
  const statuses = () => useCaseStore.getState().fileQueue.map((q) => q.status);

  it("takes each statement in with one update of the queue, in the queue's order", async () => {
    parseStatement.mockImplementation(async (path: string) => parsed(path.slice(1, 2), 1));
    useCaseStore.getState().setFileQueue(
      ["/a.pdf", "/b.pdf", "/c.pdf"].map((path) => ({
        path,
        name: path.slice(1),
        status: "pending" as const,
        accountId: "a1",
      })),
    );
    const seen: string[][] = [];
    const stop = useCaseStore.subscribe((state, previous) => {
      if (state.fileQueue !== previous.fileQueue) seen.push(statuses());
    });
    await runPass(useCaseStore.getState().fileQueue, {
      getIdToken: async () => null,
      askPassword: async () => null,
      askAccount: async () => "save",
    });
    stop();
    expect(seen).toEqual([
      ["parsing", "pending", "pending"],
      ["done", "parsing", "pending"],
      ["done", "done", "parsing"],
      ["done", "done", "done"],
    ]);
  });

  it("sends the first new file's parse before the rows a store update draws", async () => {
    parseStatement.mockImplementation(async (path: string) => parsed(path.slice(1, -4), 1));
    // The page draws in a microtask queued when the queue changes, by a listener older than the
    // queue's own; the parse must be asked for first.
    const askedWhenDrawn: number[] = [];
    const stop = useCaseStore.subscribe((state, previous) => {
      if (state.fileQueue.length > previous.fileQueue.length)
        queueMicrotask(() => askedWhenDrawn.push(parseStatement.mock.calls.length));
    });
    const { result } = renderHook(() => useImportQueue());
    act(() => result.current.addPaths("a1", ["/jan.pdf", "/feb.pdf"]));
    stop();
    await waitFor(() => expect(statuses()).toEqual(["done", "done"]));
    expect(askedWhenDrawn).toEqual([1]);
    expect(parseStatement.mock.calls.map((c) => c[0])).toEqual(["/jan.pdf", "/feb.pdf"]);
  });
});

describe("a statement dropped on another account's card", () => {
  const cards = [
    {
      id: "barclays",
      bankName: "Barclays",
      accountNumber: "GB29NWBK60161331926819",
      accountType: "personal",
      accountHolder: "",
    },
    { id: "abn", bankName: "ABN AMRO", accountNumber: "02.46.81.3579", accountType: "joint", accountHolder: "" },
  ];
  const santander = { bank_name: "Santander", account_number: "NL91SANT0417164300" };

  beforeEach(() => {
    useCaseStore.setState({ activeEntity: { id: "e1", holderName: "Mira Holt", accounts: cards } });
  });

  async function drop(card: string, extra: Partial<Statement>, answer: "save" | "new" | "cancel") {
    parseStatement.mockResolvedValue(parsed("s1", 2, extra));
    useCaseStore.getState().setFileQueue([{ path: "/s1.pdf", name: "s1.pdf", status: "pending", accountId: card }]);
    const askAccount = vi.fn(async () => answer);
    await runPass(useCaseStore.getState().fileQueue, {
      getIdToken: async () => null,
      askPassword: async () => null,
      askAccount,
    });
    return { asked: askAccount.mock.calls.map((c) => (c as unknown[])[0]), item: entry("/s1.pdf")! };
  }

  it.each([
    [
      "the same number in the card's short form",
      "abn",
      { bank_name: "ABN AMRO", account_number: "NL02ABNA0246813579" },
    ],
    ["a bank named at more length", "abn", { bank_name: "ABN AMRO Bank N.V.", account_number: null }],
    ["a statement that names neither", "barclays", { bank_name: null, account_number: null }],
    [
      "the card's own number under another spelling of the bank",
      "barclays",
      { bank_name: "Barclays Bank UK PLC Demo", account_number: "gb29 nwbk 6016 1331 9268 19" },
    ],
    [
      "the card's own number with a bank the reader did not recognise",
      "barclays",
      { bank_name: "GENERIC", account_number: "GB29NWBK60161331926819" },
    ],
    ["the card holder's own name as printed", "barclays", { account_holder: "MS M. HOLT", account_number: null }],
  ])("does not ask for %s", async (_name, card, extra) => {
    const { asked, item } = await drop(card, extra, "cancel");
    expect(asked).toEqual([]);
    expect(item.status).toBe("done");
    expect(item.accountId).toBe(card);
  });

  it("asks, naming both accounts, and saved there anyway keeps the statement's own bank and number", async () => {
    const { asked, item } = await drop("barclays", santander, "save");
    expect(asked).toHaveLength(1);
    expect(accountQuestionText(asked[0] as never)).toBe(
      "This statement is for NL91SANT0417164300 at Santander, not the Barclays account GB29NWBK60161331926819 — save it there anyway, or add a new account?",
    );
    expect(item).toMatchObject({ status: "done", accountId: "barclays" });
    expect(item.statement).toMatchObject({ ...santander, account_holder: null });
  });

  it("shows the card's bank, never a reader's placeholder, on the card's own statement", async () => {
    const { item } = await drop(
      "barclays",
      { bank_name: "User Defined", account_number: "GB29NWBK60161331926819" },
      "cancel",
    );
    expect(item.statement).toMatchObject({ bank_name: "Barclays", account_holder: null });
  });

  it("asks when the card's own number prints another holder, and saved there keeps the printed holder", async () => {
    const { asked, item } = await drop(
      "barclays",
      { bank_name: "Barclays", account_number: "GB29NWBK60161331926819", account_holder: "Ruben Falk" },
      "save",
    );
    expect(asked).toHaveLength(1);
    expect(accountQuestionText(asked[0] as never)).toBe(
      "This statement is in the name of Ruben Falk, not Mira Holt of the Barclays account GB29NWBK60161331926819 — save it there anyway, or add a new account?",
    );
    expect(item.statement).toMatchObject({ account_holder: "Ruben Falk" });
  });

  it("adds a new account of the statement's bank and number when asked to", async () => {
    const { item } = await drop("barclays", santander, "new");
    const accounts = useCaseStore.getState().activeEntity!.accounts;
    expect(accounts).toHaveLength(3);
    const added = accounts[2]!;
    expect(added).toMatchObject({ bankName: "Santander", accountNumber: "NL91SANT0417164300" });
    expect(item).toMatchObject({ status: "done", accountId: added.id });
    expect(item.statement).toMatchObject(santander);
  });

  it("saves nothing when the question is closed", async () => {
    const { item } = await drop("barclays", { bank_name: "Barclays", account_number: "GB11OTHER000" }, "cancel");
    expect(item).toMatchObject({ status: "error", error: CANCELLED_ACCOUNT });
    expect(item.statement).toBeUndefined();
  });
});
