import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import * as client from "./index";
import * as reportImage from "../pages/cashflow/reportImage";
import { FakeBridge } from "../test/fakeBridge";
import { only } from "../test/records";
import { onServiceLost, resetServiceLost, serviceLost } from "./serviceLost";
import { blobText } from "../test/blobText";

type Reply = { status?: number; body?: string; unreadable?: boolean };

// A reply whose text() can be made to fail, as a broken stream would.
function reply({ status = 200, body = "{}", unreadable = false }: Reply): Response {
  const res = new Response(status === 204 ? null : body, { status });
  if (unreadable) {
    Object.defineProperty(res, "text", { value: () => Promise.reject(new TypeError("stream broken")) });
  }
  return res;
}

let fetchMock: ReturnType<typeof vi.fn>;

function answer(r: Reply) {
  fetchMock.mockImplementation(async () => reply(r));
}

async function lastCall(): Promise<{ url: string; method: string; body: unknown; headers: Record<string, string> }> {
  const [url, init] = fetchMock.mock.calls.at(-1)! as [string, RequestInit];
  const body = init.body;
  return {
    url,
    method: init.method ?? "GET",
    body: body instanceof Blob ? JSON.parse(await blobText(body)) : body,
    headers: (init.headers ?? {}) as Record<string, string>,
  };
}

beforeEach(() => {
  fetchMock = vi.fn();
  vi.stubGlobal("fetch", fetchMock);
  answer({ body: "{}" });
  client.setSidecarPortForClient(null);
  delete window.__KESTROVA__;
});

afterEach(() => {
  vi.unstubAllGlobals();
  delete window.__KESTROVA__;
  client.setSidecarPortForClient(null);
});

describe("base URL", () => {
  it("uses port 8000 outside the shell until a port is known", async () => {
    await client.getSettings();
    expect((await lastCall()).url).toBe("http://127.0.0.1:8000/settings");
  });

  it("refuses to guess a port inside the shell", async () => {
    window.__KESTROVA__ = new FakeBridge();
    await expect(client.getSettings()).rejects.toThrow("Sidecar not ready — port not set");
    await expect(client.deleteStatement("s1")).rejects.toThrow("Sidecar not ready — port not set");
    await expect(client.uploadFile(new Blob(["x"]))).rejects.toThrow("Sidecar not ready — port not set");
    expect(fetchMock).not.toHaveBeenCalled();
  });

  it("follows the port learnt after start, request by request", async () => {
    window.__KESTROVA__ = new FakeBridge();
    client.setSidecarPortForClient(49152);
    await client.getSettings();
    expect((await lastCall()).url).toBe("http://127.0.0.1:49152/settings");
    client.setSidecarPortForClient(50001);
    await client.getModelStatus();
    expect((await lastCall()).url).toBe("http://127.0.0.1:50001/model/status");
  });
});

describe("launch secret", () => {
  const calls: Array<{ name: string; call: () => Promise<unknown> }> = [
    { name: "GET", call: () => client.getSettings() },
    { name: "POST", call: () => client.selectModel("x") },
    { name: "DELETE", call: () => client.deleteStatement("s1") },
    { name: "PATCH", call: () => client.renameEntity("e1", "A") },
    { name: "upload", call: () => client.uploadFile(new Blob(["x"]), "a.pdf") },
  ];

  it.each(calls)("$name carries the secret the shell hands over", async ({ call }) => {
    const bridge = new FakeBridge();
    bridge.secret = "c0ffee";
    window.__KESTROVA__ = bridge;
    client.setSidecarPortForClient(49152);
    await call();
    expect((await lastCall()).headers[client.SECRET_HEADER]).toBe("c0ffee");
  });

  it("keeps the JSON content type beside the secret", async () => {
    const bridge = new FakeBridge();
    bridge.secret = "c0ffee";
    window.__KESTROVA__ = bridge;
    client.setSidecarPortForClient(49152);
    await client.selectModel("x");
    expect((await lastCall()).headers["Content-Type"]).toBe("application/json");
  });

  it("sends none outside the shell", async () => {
    await client.getSettings();
    expect((await lastCall()).headers[client.SECRET_HEADER]).toBeUndefined();
  });

  it("once the shell has answered, sends a request in the call that makes it", async () => {
    const bridge = new FakeBridge();
    bridge.secret = "c0ffee";
    window.__KESTROVA__ = bridge;
    client.setSidecarPortForClient(49152);
    await client.getSettings();
    fetchMock.mockClear();
    const pending = client.getSettings();
    // No turn of the event loop yet: the page's drawing cannot have come first.
    expect(fetchMock).toHaveBeenCalledTimes(1);
    expect((await lastCall()).headers[client.SECRET_HEADER]).toBe("c0ffee");
    await pending;
  });

  it("sends none when the shell has none, and asks again next time", async () => {
    const bridge = new FakeBridge();
    window.__KESTROVA__ = bridge;
    client.setSidecarPortForClient(49152);
    await client.getSettings();
    expect((await lastCall()).headers[client.SECRET_HEADER]).toBeUndefined();
    bridge.secret = "later";
    await client.getSettings();
    expect((await lastCall()).headers[client.SECRET_HEADER]).toBe("later");
  });
});

describe("community consent", () => {
  it.each([
    { name: "given", settings: { status: 200, body: '{"allow_community_sync":true}' }, sent: true },
    { name: "withdrawn", settings: { status: 200, body: '{"allow_community_sync":false}' }, sent: false },
    { name: "unreadable", settings: { status: 500, body: "boom" }, sent: false },
  ])("a correction carries the stored consent when it is $name", async ({ settings, sent }) => {
    fetchMock.mockImplementation(async (url: string) =>
      url.endsWith("/settings") ? reply(settings) : reply({ body: '{"success":true}' }),
    );
    await client.overrideCategory({ descriptionClean: "ALBERT HEIJN", category: "Groceries" });
    const override = await lastCall();
    expect(override.url).toBe("http://127.0.0.1:8000/categorise/override");
    expect((override.body as { allow_community_sync: boolean }).allow_community_sync).toBe(sent);
  });
});

describe("a lost service", () => {
  afterEach(() => resetServiceLost());

  function inShell() {
    const bridge = new FakeBridge();
    bridge.secret = "c0ffee";
    window.__KESTROVA__ = bridge;
    client.setSidecarPortForClient(49152);
  }

  it.each([
    { name: "refuses the window's secret", reply: () => Promise.resolve(reply({ status: 401, body: "no" })) },
    { name: "stops answering", reply: () => Promise.reject(new TypeError("Failed to fetch")) },
  ])("is reported when the shell's service $name", async ({ reply: answerWith }) => {
    inShell();
    const seen = vi.fn();
    const unsubscribe = onServiceLost(seen);
    fetchMock.mockImplementation(answerWith);
    await expect(client.getSettings()).rejects.toThrow();
    expect(seen).toHaveBeenCalledTimes(1);
    expect(serviceLost()).toBe(true);
    unsubscribe();
  });

  it("is not reported for other failures, nor outside the shell", async () => {
    inShell();
    answer({ status: 500, body: "boom" });
    await expect(client.getSettings()).rejects.toThrow();
    delete window.__KESTROVA__;
    answer({ status: 401, body: "no" });
    await expect(client.getSettings()).rejects.toThrow();
    expect(serviceLost()).toBe(false);
  });
});

describe("failure texts", () => {
  const cases: Array<{ name: string; call: () => Promise<unknown>; reply: Reply; message: string }> = [
    {
      name: "GET with a body",
      call: () => client.getSettings(),
      reply: { status: 500, body: '{"detail":"boom"}' },
      message: 'Sidecar request failed (500): {"detail":"boom"}',
    },
    {
      name: "GET unreadable",
      call: () => client.getSettings(),
      reply: { status: 503, unreadable: true },
      message: "Sidecar request failed (503): Unknown error",
    },
    {
      name: "POST 422",
      call: () => client.selectModel("x"),
      reply: { status: 422, body: "bad" },
      message: "Sidecar request failed (422): bad",
    },
    {
      name: "POST empty body",
      call: () => client.reseedDemo(),
      reply: { status: 404, body: "" },
      message: "Sidecar request failed (404): ",
    },
    {
      name: "statement delete 500",
      call: () => client.deleteStatement("s1"),
      reply: { status: 500, body: "locked" },
      message: "Failed to delete statement: locked",
    },
    {
      name: "statement delete unreadable",
      call: () => client.deleteStatement("s1"),
      reply: { status: 500, unreadable: true },
      message: "Failed to delete statement: unknown error",
    },
    {
      name: "entity delete 404",
      call: () => client.deleteEntity("e 1"),
      reply: { status: 404, body: "x" },
      message: "Entity 'e 1' not found",
    },
    {
      name: "entity delete 500",
      call: () => client.deleteEntity("e1"),
      reply: { status: 500, body: "disk full" },
      message: "Failed to delete entity: disk full",
    },
    {
      name: "entity delete unreadable",
      call: () => client.deleteEntity("e1"),
      reply: { status: 500, unreadable: true },
      message: "Failed to delete entity: unknown error",
    },
    {
      name: "entity rename 404",
      call: () => client.renameEntity("e/1", "A"),
      reply: { status: 404 },
      message: "Entity 'e/1' not found",
    },
    {
      name: "entity rename 400",
      call: () => client.renameEntity("e1", "A"),
      reply: { status: 400, body: "empty" },
      message: "Failed to rename entity: empty",
    },
    {
      name: "entity rename unreadable",
      call: () => client.renameEntity("e1", "A"),
      reply: { status: 500, unreadable: true },
      message: "Failed to rename entity: unknown error",
    },
    {
      name: "account delete",
      call: () => client.deleteAccount("a1"),
      reply: { status: 500, body: "why" },
      message: "Failed to delete bank account",
    },
    {
      name: "rejected delete",
      call: () => client.deleteRejectedDocument("r1"),
      reply: { status: 404, body: "why" },
      message: "Failed to delete rejected document",
    },
    {
      name: "upload",
      call: () => client.uploadFile(new Blob(["%PDF"]), "a.pdf"),
      reply: { status: 413, body: "too large" },
      message: "Upload failed (413): too large",
    },
    {
      name: "upload unreadable",
      call: () => client.uploadFile(new Blob(["%PDF"])),
      reply: { status: 500, unreadable: true },
      message: "Upload failed (500): Unknown error",
    },
  ];

  it.each(cases)("$name", async ({ call, reply: r, message }) => {
    answer(r);
    const err = await call().then(
      () => null,
      (e: unknown) => e,
    );
    expect(err).toBeInstanceOf(Error);
    expect((err as Error).message).toBe(message);
    expect(err).not.toBeInstanceOf(client.StatementNotFoundError);
  });

  it("tells a statement that is already gone from a failed deletion", async () => {
    answer({ status: 404, body: '{"detail":"Statement not found"}' });
    const err = await client.deleteStatement("st-9").catch((e: unknown) => e);
    expect(err).toBeInstanceOf(client.StatementNotFoundError);
    expect((err as Error).message).toBe("Statement 'st-9' not found in database");
  });

  it("does not read a JSON reply from DELETE and PATCH", async () => {
    answer({ status: 204, body: "" });
    await expect(client.deleteStatement("s1")).resolves.toBeUndefined();
    answer({ status: 200, body: "not json" });
    await expect(client.renameEntity("e1", "B")).resolves.toBeUndefined();
    await expect(client.deleteEntity("e1")).resolves.toBeUndefined();
  });

  it("passes on the parse error of a 2xx reply that is not JSON", async () => {
    answer({ status: 200, body: "<html>" });
    await expect(client.getSettings()).rejects.toBeInstanceOf(SyntaxError);
  });
});

describe("requests", () => {
  const s1 = only<client.Statement>({ id: "s1" });
  const statements = [s1];
  const verifications = [only<client.VerificationResult>({ is_clean: true })];
  const refused = {
    id: "r1",
    account_id: "a1",
    file_name: "scan.pdf",
    error_code: "NO_TEXT_LAYER",
    authenticity: null,
    created_at: null,
  };
  const cases: Array<{ name: string; call: () => Promise<unknown>; method: string; path: string; body?: unknown }> = [
    {
      name: "entity ids are encoded",
      call: () => client.getEntity("a/b c?d#e"),
      method: "GET",
      path: "/workspace/entities/a%2Fb%20c%3Fd%23e",
    },
    {
      name: "rename encodes and sends the name",
      call: () => client.renameEntity("Holt vs Holt", "New"),
      method: "PATCH",
      path: "/workspace/entities/Holt%20vs%20Holt",
      body: { holderName: "New" },
    },
    {
      name: "entity delete encodes",
      call: () => client.deleteEntity("x/y"),
      method: "DELETE",
      path: "/workspace/entities/x%2Fy",
    },
    {
      name: "account delete encodes",
      call: () => client.deleteAccount("../entities/e1"),
      method: "DELETE",
      path: "/workspace/account/..%2Fentities%2Fe1",
    },
    {
      name: "statement delete encodes",
      call: () => client.deleteStatement("s?x=1"),
      method: "DELETE",
      path: "/workspace/statement/s%3Fx%3D1",
    },
    {
      name: "rejected delete encodes",
      call: () => client.deleteRejectedDocument("r#1"),
      method: "DELETE",
      path: "/workspace/rejected/r%231",
    },
    {
      name: "account holder defaults to empty text",
      call: () =>
        client.saveAccount({
          id: "a1",
          entity_id: "e1",
          bankName: "B",
          accountNumber: "NL01",
          accountType: "personal",
        }),
      method: "POST",
      path: "/workspace/account",
      body: {
        id: "a1",
        entity_id: "e1",
        bankName: "B",
        accountNumber: "NL01",
        accountType: "personal",
        accountHolder: "",
      },
    },
    {
      name: "parse sends nulls for token and password",
      call: () => client.parseStatement("/tmp/a.pdf", null),
      method: "POST",
      path: "/parse",
      body: { file_path: "/tmp/a.pdf", auth_token: null, pdf_password: null },
    },
    {
      name: "parse-interactive keeps the mapping keys",
      call: () => client.parseInteractive({ file_path: "/f.pdf", v_offset: 0 }, "tok"),
      method: "POST",
      path: "/parse-interactive",
      body: { file_path: "/f.pdf", v_offset: 0, auth_token: "tok" },
    },
    {
      name: "excel sends a null missing result",
      call: () => client.exportExcel({ statements, verifications, outputPath: "/o.xlsx" }),
      method: "POST",
      path: "/export/excel",
      body: { statements, verifications, output_path: "/o.xlsx", missing_result: null },
    },
    {
      name: "forensic report defaults",
      call: () => client.exportForensicReportPdf({ statements: [], verifications: [], outputPath: "/r.pdf" }),
      method: "POST",
      path: "/export/forensic-report-pdf",
      body: {
        statements: [],
        sankey_image: null,
        verifications: [],
        output_path: "/r.pdf",
        scope: "generic",
        missing_result: null,
        account_types: {},
        case_label: null,
        prepared_by: null,
        use_ai_narrative: true,
        language: "en",
        rejected_documents: [],
      },
    },
    {
      name: "forensic report sends a refused document read back without a name or code as the report reads it",
      call: () =>
        client.exportForensicReport({
          statements: [],
          verifications: [],
          outputPath: "/r.xlsx",
          rejectedDocuments: [
            { ...refused, file_name: null, error_code: null },
            { ...refused, id: "r2", error_code: "ENCRYPTED" },
          ],
        }),
      method: "POST",
      path: "/export/forensic-report",
      body: expect.objectContaining({
        rejected_documents: [
          { id: "r1", account_id: "a1", file_name: "", authenticity: null, created_at: null },
          {
            id: "r2",
            account_id: "a1",
            file_name: "scan.pdf",
            error_code: "ENCRYPTED",
            authenticity: null,
            created_at: null,
          },
        ],
      }),
    },
    {
      name: "advisor report defaults",
      call: () => client.exportAdvisorReport({ statements: [], verifications: [], outputPath: "/r.xlsx" }),
      method: "POST",
      path: "/export/advisor-report",
      body: {
        statements: [],
        sankey_image: null,
        verifications: [],
        output_path: "/r.xlsx",
        missing_result: null,
        account_types: {},
        holder_name: null,
        savings_goal_annual: null,
        use_ai_narrative: true,
        language: "en",
      },
    },
    {
      name: "expenses report has no image",
      call: () => client.exportExpensesReportPdf({ statements, outputPath: "/e.pdf", language: "nl" }),
      method: "POST",
      path: "/export/expenses-report-pdf",
      body: {
        statements,
        verifications: [],
        output_path: "/e.pdf",
        account_types: {},
        holder_name: null,
        language: "nl",
      },
    },
    {
      name: "override defaults",
      call: () => client.overrideCategory({ descriptionClean: "ALBERT HEIJN", category: "Groceries" }),
      method: "POST",
      path: "/categorise/override",
      body: {
        description_clean: "ALBERT HEIJN",
        category: "Groceries",
        subcategory: null,
        allow_community_sync: true,
        keyword: "",
        auth_token: null,
        counterparty_iban: null,
      },
    },
    {
      name: "an undo forgets the merchant and names the exact correction to remove",
      call: () => client.forgetMerchant("SPAR UTRECHT 1234", null, { category: "Pets", subcategory: null }),
      method: "POST",
      path: "/categorise/forget-merchant",
      body: {
        description_clean: "SPAR UTRECHT 1234",
        counterparty_iban: null,
        override_category: "Pets",
        override_subcategory: null,
      },
    },
    {
      name: "categorise defaults",
      call: () => client.categorise(s1),
      method: "POST",
      path: "/categorise",
      body: { statement: { id: "s1" }, ai_consent: false, skip_merchants: [] },
    },
    {
      name: "missing detection has no identity",
      call: () => client.detectMissing(statements),
      method: "POST",
      path: "/missing/detect",
      body: { statements, identity: null },
    },
    {
      name: "family validation sends the held result with the IBAN",
      call: () =>
        client.validateFamily({ gaps: [], iban: "old" } as unknown as client.MissingStatementResult, {
          iban: "NL02",
          counterparty_name: "J",
          validated: true,
        }),
      method: "POST",
      path: "/missing/validate-family",
      body: { result: { gaps: [], iban: "old" }, iban: "NL02", validated: true },
    },
    {
      name: "a family transfer without IBAN is named by its counterparty",
      call: () =>
        client.validateFamily({ gaps: [] } as unknown as client.MissingStatementResult, {
          iban: null,
          counterparty_name: "M J Falk",
          validated: false,
        }),
      method: "POST",
      path: "/missing/validate-family",
      body: { result: { gaps: [] }, counterparty_name: "M J Falk", validated: false },
    },
    {
      name: "settings go unchanged, absent keys dropped",
      call: () => client.saveSettings({ language: "nl", unset: undefined, cleared: null }),
      method: "POST",
      path: "/settings",
      body: { language: "nl", cleared: null },
    },
    {
      name: "model retry posts an empty object",
      call: () => client.retryModel(),
      method: "POST",
      path: "/model/retry",
      body: {},
    },
    {
      name: "support anonymise without password",
      call: () => client.anonymiseForSupport("/s.pdf"),
      method: "POST",
      path: "/support/anonymise",
      body: { file_path: "/s.pdf", password: null },
    },
  ];

  it.each(cases)("$name", async ({ call, method, path, body }) => {
    await call();
    const c = await lastCall();
    expect(c.method).toBe(method);
    expect(c.url).toBe("http://127.0.0.1:8000" + path);
    if (body !== undefined) {
      expect(c.body).toEqual(body);
      expect(c.headers["Content-Type"]).toBe("application/json");
    }
  });

  it("gives an empty case list when the reply has none", async () => {
    answer({ body: "{}" });
    await expect(client.listEntities()).resolves.toEqual([]);
    answer({ body: '{"entities":[{"id":"e1"}]}' });
    await expect(client.listEntities()).resolves.toEqual([{ id: "e1" }]);
  });

  it("uploads a multipart form and leaves its header to the browser", async () => {
    answer({ body: '{"file_path":"/tmp/up/a.pdf"}' });
    const result = await client.uploadFile(new Blob(["%PDF-1.7"], { type: "application/pdf" }), "a.pdf");
    expect(result).toEqual({ file_path: "/tmp/up/a.pdf" });
    const [url, init] = fetchMock.mock.calls[0] as [string, RequestInit];
    expect(url).toBe("http://127.0.0.1:8000/upload");
    expect((init.headers as Record<string, string>)["Content-Type"]).toBeUndefined();
    const form = init.body as FormData;
    expect(form).toBeInstanceOf(FormData);
    expect([...form.keys()]).toEqual(["file"]);
    expect((form.get("file") as File).name).toBe("a.pdf");
  });

  it("sends the cash-flow image with branded reports, or null when it cannot be drawn", async () => {
    const draw = vi.spyOn(reportImage, "cashFlowReportImage");
    draw.mockResolvedValueOnce("iVBORw0KGgo=");
    await client.exportForensicReport({ statements, verifications, outputPath: "/r.xlsx" });
    expect(((await lastCall()).body as { sankey_image: unknown }).sankey_image).toBe("iVBORw0KGgo=");

    draw.mockRejectedValueOnce(new Error("canvas unavailable"));
    await client.exportAdvisorReportPdf({ statements, verifications, outputPath: "/r.pdf" });
    expect(((await lastCall()).body as { sankey_image: unknown }).sankey_image).toBeNull();
    expect(fetchMock).toHaveBeenCalledTimes(2);
  });
});

describe("JSON bodies", () => {
  const record = { id: "s1", amount: "-12.50", nested: { list: [1, null, "x"] } };
  it.each([
    { name: "an object with lists of records", value: { statements: [record, record], year: 2024 } },
    { name: "keys without a value", value: { a: undefined, b: null, c: [undefined, null, 1, "t"], d: () => 1 } },
    { name: "an empty list", value: { statements: [] } },
    { name: "a list at the top", value: [record] },
    { name: "a value with its own JSON", value: { when: new Date(Date.UTC(2024, 0, 2)) } },
    { name: "no object", value: "text" },
  ])("are the text JSON.stringify writes: $name", async ({ value }) => {
    expect(await blobText(client.jsonBody(value))).toBe(JSON.stringify(value));
  });

  it("write a changed record anew: a record of the store is replaced, never changed in place", async () => {
    const first = { id: "s1", category: null as string | null };
    await blobText(client.jsonBody({ statements: [first] }));
    const changed = { ...first, category: "Groceries" };
    expect(JSON.parse(await blobText(client.jsonBody({ statements: [first, changed] })))).toEqual({
      statements: [first, changed],
    });
  });
});
