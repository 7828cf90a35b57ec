// A new user's first case, in the interface inside the shell (the stand-in
// bridge) against the real service with the tiny model: create a case and an
// account, import two consecutive months, an encrypted statement, a scan and
// one file twice; reload; rename and delete the case.
import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { after, before, describe, it } from "node:test";
import { forensicCase, storeCase } from "./analysis-case.mjs";
import { journeyStatements, PASSWORD } from "./statements.mjs";
import { closeWelcome, fakeShell, watchErrors } from "./shell.mjs";
import {
  copyAs,
  DEV_ORIGIN,
  launchBrowser,
  screenshot,
  serveDist,
  serviceJson,
  startSidecar,
  tempDir,
} from "./support.mjs";

const CASE = "Holt vs Holt";

describe("a first case, imported", () => {
  let sidecar, site, browser, files, dir, page, errors;
  const consoleLines = [];

  before(async () => {
    dir = tempDir("kestrova-e2e-statements-");
    files = journeyStatements(dir);
    const started = await Promise.allSettled([startSidecar({ model: "tiny" }), serveDist(), launchBrowser()]);
    [sidecar, site, browser] = started.map((r) => r.value);
    const failed = started.find((r) => r.status === "rejected");
    if (failed) throw failed.reason;
    page = await browser.context.newPage();
    errors = watchErrors(page);
    page.on("console", (m) => consoleLines.push(m.text()));
    await page.addInitScript(fakeShell, { port: sidecar.port });
    await page.goto(DEV_ORIGIN + "/");
    await closeWelcome(page);
  });

  after(async () => {
    await browser?.close();
    await site?.close();
    await sidecar?.stop();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  const pick = (paths) => page.evaluate((p) => window.__shell.dialogAnswers.push(p), paths);
  const rows = () => page.locator(".queue-row");
  const rowFor = (text) => rows().filter({ hasText: text });
  const card = () => page.locator("[data-account-id]").first();
  const waitSettled = () =>
    page.waitForFunction(
      () =>
        document.querySelectorAll('.queue-row[data-status="pending"], .queue-row[data-status="parsing"]').length === 0,
    );

  it("creates the case with its first account", async () => {
    await page.getByLabel("Case name").fill(CASE);
    await page.getByLabel("Bank Name").fill("Rabobank");
    await page.getByLabel("Account holder").fill("M. de Vries");
    // The number is kept as typed; the account is known by its identity.
    await page.getByLabel("Account Number / IBAN").fill("nl44 rabo.0123-456789");
    assert.equal(await page.getByLabel("Account Number / IBAN").inputValue(), "nl44 rabo.0123-456789");
    await page.getByRole("button", { name: "Create Profile" }).click();
    await page.getByRole("heading", { name: CASE }).waitFor();
    await page.getByText("Drop statements here").waitFor();
    // The account is written through after the page shows it.
    let listed;
    for (const deadline = Date.now() + 15_000; ;) {
      listed = await serviceJson(sidecar, "GET", "/workspace/entities");
      if (listed.entities[0]?.accountCount === 1 || Date.now() > deadline) break;
      await new Promise((r) => setTimeout(r, 100));
    }
    assert.deepEqual(
      listed.entities.map((e) => [e.id, e.holderName, e.accountCount]),
      [[CASE, CASE, 1]],
    );
  });

  it("imports two consecutive months with rows numbered across the case", async () => {
    await pick([files.two_lane_nl, files.february_nl]);
    await card().getByTestId("drop-zone").click();
    await page.locator('.queue-row[data-status="done"]').nth(1).waitFor();
    assert.equal(
      await rowFor("two_lane_nl.pdf")
        .textContent()
        .then((t) => t.includes("Jan 24 · 9 transactions")),
      true,
    );
    assert.match(await rowFor("february_nl.pdf").textContent(), /Feb 24 · 6 transactions/);
  });

  it("asks for a password again when it is wrong, and imports with the right one", async () => {
    await pick([files.march_locked_nl]);
    await card().getByTestId("drop-zone").click();
    const dialog = page.getByRole("dialog", { name: "Password-protected PDF" });
    await dialog.waitFor();
    assert.match(await dialog.textContent(), /march_locked_nl\.pdf/);
    const unlock = dialog.getByRole("button", { name: "Unlock" });
    assert.equal(await unlock.isDisabled(), true);
    await dialog.getByPlaceholder("PDF password").fill("wrong");
    await dialog.getByPlaceholder("PDF password").press("Enter");
    await dialog.getByText("Incorrect password — please try again.").waitFor();
    assert.equal(await dialog.getByPlaceholder("PDF password").inputValue(), "");
    await dialog.getByPlaceholder("PDF password").fill(PASSWORD);
    await unlock.click();
    await rowFor("march_locked_nl.pdf").and(page.locator('[data-status="done"]')).waitFor();
    assert.match(await rowFor("march_locked_nl.pdf").textContent(), /Mar 24 · 3 transactions/);
  });

  it("leaves an encrypted statement out when the prompt is cancelled", async () => {
    const copy = copyAs(files.march_locked_nl, "locked_copy.pdf");
    await pick([copy]);
    await card().getByTestId("drop-zone").click();
    const dialog = page.getByRole("dialog", { name: "Password-protected PDF" });
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await rowFor("locked_copy.pdf").and(page.locator('[data-status="error"]')).waitFor();
    assert.match(await rowFor("locked_copy.pdf").textContent(), /Import cancelled — this PDF is password-protected\./);
    await rowFor("locked_copy.pdf").getByRole("button", { name: "Remove" }).click();
    assert.equal(await rowFor("locked_copy.pdf").count(), 0);
  });

  it("refuses a scan with its sentence and records it as a refused document", async () => {
    await pick([files.image_only_nl]);
    await card().getByTestId("drop-zone").click();
    const row = rowFor("Document authenticity: no text layer");
    await row.waitFor();
    assert.match(
      await row.textContent(),
      /Document authenticity: no text layer — likely a scan, photo, or forged statement, not an original bank export\./,
    );
  });

  it("says so when the same file is dropped twice, and imports it once", async () => {
    const twin = copyAs(files.february_nl, "february_again.pdf");
    const box = await card().getByTestId("drop-zone").boundingBox();
    await page.evaluate(({ paths, x, y }) => window.__shell.emit("file-drop", { paths, x, y }), {
      paths: [twin],
      x: box.x + box.width / 2,
      y: box.y + box.height / 2,
    });
    await rowFor("february_again.pdf").getByText("already in this case: february_nl.pdf").waitFor({ timeout: 30_000 });
    await waitSettled();
    assert.equal(await rows().filter({ hasText: "Feb 24" }).count(), 1);
    assert.ok(
      consoleLines.some((l) => /^\[processQueue\] Statement \w+ already in workspace — not imported again$/.test(l)),
      consoleLines.join("\n"),
    );
    await screenshot(page, "home-imported");
  });

  it("saves the statements into the case, and a reload brings everything back", async () => {
    await page.getByRole("button", { name: "Save & View" }).click();
    await page.waitForURL(DEV_ORIGIN + "/statements");

    const detail = await serviceJson(sidecar, "GET", `/workspace/entities/${encodeURIComponent(CASE)}`);
    const byMonth = Object.fromEntries(detail.workspace.statements.map((e) => [e.statement.period_start, e.statement]));
    const jan = byMonth["2024-01-01"].transactions.map((t) => t.row_number);
    const feb = byMonth["2024-02-01"].transactions.map((t) => t.row_number);
    assert.deepEqual(jan, [1, 2, 3, 4, 5, 6, 7, 8, 9]);
    assert.deepEqual(feb, [10, 11, 12, 13, 14, 15]);
    assert.equal(byMonth["2024-03-01"].file_name, "march_locked_nl.pdf");
    const accountId = detail.workspace.activeEntity.accounts[0].id;
    assert.deepEqual(
      detail.workspace.rejectedDocuments.map((d) => [d.id, d.error_code]),
      [[`rej:${accountId}:image_only_nl.pdf`, "NO_TEXT_LAYER"]],
    );
    const listed = await serviceJson(sidecar, "GET", "/workspace/entities");
    assert.deepEqual(
      listed.entities.map((e) => [e.holderName, e.accountCount, e.statementCount, e.transactionCount]),
      [[CASE, 1, 3, 18]],
    );

    await page.goto(DEV_ORIGIN + "/");
    await page.getByRole("heading", { name: CASE }).waitFor();
    await page.locator('.queue-row[data-status="done"]').nth(2).waitFor();
    // The three statements, and the refused scan with its reason.
    assert.equal(await rows().count(), 4);
    assert.match(await rowFor("image_only_nl.pdf").textContent(), /no text layer/);
    assert.match(await page.locator(".case-pill").textContent(), /Holt vs Holt · 3 stmt/);
  });

  it("renames and deletes the case on the Cases page", async () => {
    await page.locator(".case-pill").click();
    await page.getByRole("button", { name: "Manage cases…" }).click();
    await page.waitForURL(DEV_ORIGIN + "/entities");
    await page.getByText("Transactions", { exact: true }).first().waitFor();
    await screenshot(page, "cases");
    const row = page.locator("tr", { hasText: CASE });
    await row.getByRole("button", { name: "Rename" }).click();
    await page.getByLabel("Case name").fill("   ");
    await page.getByRole("button", { name: "Save" }).click();
    await page.getByText("Case name cannot be empty").waitFor();
    await page.getByLabel("Case name").fill("Holt estate");
    await page.getByLabel("Case name").press("Enter");
    await page.locator("tr", { hasText: "Holt estate" }).waitFor();
    let listed = await serviceJson(sidecar, "GET", "/workspace/entities");
    assert.deepEqual(
      listed.entities.map((e) => e.holderName),
      ["Holt estate"],
    );

    await page.locator("tr", { hasText: "Holt estate" }).getByRole("button", { name: "Delete" }).click();
    await page.getByRole("button", { name: "Confirm delete" }).click();
    await page.getByText("No cases yet").waitFor();
    listed = await serviceJson(sidecar, "GET", "/workspace/entities");
    assert.deepEqual(listed.entities, []);
  });

  it("had no uncaught error and no console error", () => {
    assert.deepEqual(errors, []);
  });
});

// A case of years of several accounts, stored through the service: every page opens it, the
// window reads it once, and the Analysis table draws only the rows in view.
describe("a case of 480 statements", () => {
  const ID = "entity-forensic";
  const LONG = { timeout: 120_000 };
  let sidecar, browser, page, errors, lines;

  before(async () => {
    const started = await Promise.allSettled([startSidecar(), serveDist(), launchBrowser()]);
    [sidecar, , browser] = started.map((r) => r.value);
    const failed = started.find((r) => r.status === "rejected");
    if (failed) throw failed.reason;
    const stored = await storeCase(sidecar, ID, forensicCase());
    lines = stored.reduce((n, s) => n + s.transactions.length, 0);
    page = await browser.context.newPage();
    errors = watchErrors(page);
    await page.setViewportSize({ width: 1280, height: 720 });
    await page.addInitScript(fakeShell, { port: sidecar.port });
    await page.addInitScript((entity) => {
      localStorage.setItem("kestrova.onboarding_seen_v1", "1");
      localStorage.setItem("kestrova.last_active_entity_id", entity);
    }, ID);
  });

  after(async () => {
    await browser?.close();
    await sidecar?.stop();
  });

  const screen = (name) =>
    page.getByRole("navigation", { name: "Analysis screens" }).getByRole("button", { name, exact: true });
  const caseReads = () =>
    page.evaluate(
      (id) =>
        performance.getEntriesByType("resource").filter((e) => e.name.endsWith(`/workspace/entities/${id}`)).length,
      ID,
    );

  it("opens on Home with its ten accounts", async () => {
    assert.equal(lines, 19_200);
    await page.goto(DEV_ORIGIN + "/");
    await page.getByRole("heading", { name: "Forensic Case" }).waitFor(LONG);
    assert.equal(await page.locator("[data-account-id]").count(), 10);
    assert.match(await page.locator(".case-pill").textContent(), /480 stmt/);
    await screenshot(page, "case-480-home");
  });

  it("draws only the Analysis rows in view", async () => {
    await page.getByRole("button", { name: "View Only" }).click();
    await page.getByTestId("statements-page").waitFor(LONG);
    await page.getByRole("button", { name: "Analysis View" }).click();
    await page.getByTestId("txn-row").first().waitFor(LONG);
    assert.equal(await page.locator(".txn-table").getAttribute("aria-rowcount"), "19200");
    const drawn = await page.getByTestId("txn-row").count();
    assert.ok(drawn > 0 && drawn < 100, `${drawn} rows drawn`);
    await page.locator(".txn-scroll").evaluate((el) => (el.scrollTop = el.scrollHeight));
    await page.locator('[data-testid="txn-row"][data-id="acc-10-2024-12-t40"]').waitFor();
    await screenshot(page, "case-480-analysis");
  });

  const PAGES = [
    { name: "Missing", ready: () => page.getByRole("button", { name: "Re-scan", exact: true }), shot: "missing" },
    { name: "Reports", ready: () => page.getByTestId("report-figures"), shot: "report" },
    { name: "Money Flow", ready: () => page.getByRole("img", { name: "Money-flow graph" }), shot: "money-flow" },
    { name: "Cash Flow", ready: () => page.getByRole("img", { name: "Cash-flow diagram" }), shot: "cash-flow" },
    { name: "Export", ready: () => page.getByTestId("export-page"), shot: "export" },
  ];
  for (const p of PAGES) {
    it(`opens ${p.name} inside the window`, async () => {
      await screen(p.name).click();
      await p.ready().waitFor(LONG);
      await page.waitForTimeout(300);
      await screenshot(page, `case-480-${p.shot}`);
    });
  }

  it("shows each of the Reports page's headline figures on one line", async () => {
    await screen("Reports").click();
    const figures = page.getByTestId("report-figures").locator("[data-figure]");
    await figures.first().waitFor(LONG);
    // The lines a figure's text takes: its currency alone above the amount is two.
    const lineTops = await figures.evaluateAll((els) =>
      els.map((el) => {
        const range = document.createRange();
        range.selectNodeContents(el);
        const tops = new Set([...range.getClientRects()].map((r) => Math.round(r.top)));
        return `${el.textContent}: ${tops.size}`;
      }),
    );
    assert.deepEqual(
      lineTops.filter((t) => !t.endsWith(": 1")),
      [],
      lineTops.join(", "),
    );
  });

  it("shows the money-flow graph on the first screen, beside a side column of ten accounts", async () => {
    await screen("Money Flow").click();
    const graph = page.getByRole("img", { name: "Money-flow graph" });
    await graph.waitFor(LONG);
    const centre = graph.locator("text", { hasText: "Forensic" }).first();
    await centre.waitFor(LONG);
    const box = await centre.boundingBox();
    assert.ok(box && box.y + box.height <= 720, `the case's node stands at ${JSON.stringify(box)}`);
  });

  it("read the case once for all its pages", async () => {
    assert.equal(await caseReads(), 1);
  });

  it("had no uncaught error and no console error", () => {
    assert.deepEqual(errors, []);
  });
});
