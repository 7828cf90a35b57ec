// In a plain browser (no shell) the interface talks to the service's default
// port and sends picked files through /upload; deep links land on a page.
import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import { after, before, describe, it } from "node:test";
import { journeyStatements } from "./statements.mjs";
import { closeWelcome, watchErrors } from "./shell.mjs";
import {
  DEV_ORIGIN,
  launchBrowser,
  routeDefaultPort,
  seedCase,
  serveDist,
  serviceJson,
  startSidecar,
  tempDir,
} from "./support.mjs";

describe("outside the shell", () => {
  let sidecar, site, browser, dir, files;

  before(async () => {
    dir = tempDir("kestrova-e2e-upload-");
    files = journeyStatements(dir);
    const started = await Promise.allSettled([startSidecar({ model: "tiny" }), serveDist(), launchBrowser()]);
    [sidecar, site, browser] = started.map((r) => r.value);
    const failed = started.find((r) => r.status === "rejected");
    if (failed) throw failed.reason;
    await seedCase(sidecar, {
      id: "entity-1",
      holderName: "Mira Holt",
      accounts: [{ id: "acc-9", bankName: "Rabobank", accountNumber: "" }],
    });
  });

  after(async () => {
    await browser?.close();
    await site?.close();
    await sidecar?.stop();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  it("uploads picked files and imports the copies", async () => {
    const page = await browser.context.newPage();
    const errors = watchErrors(page);
    await routeDefaultPort(page, sidecar);
    const posted = [];
    page.on("request", (r) => {
      if (r.method() === "POST") posted.push([new URL(r.url()).port, new URL(r.url()).pathname, r.postData()]);
    });
    await page.goto(DEV_ORIGIN + "/");
    await closeWelcome(page);
    await page.getByRole("heading", { name: "Mira Holt" }).waitFor();

    // One at a time, so the bar counts one statement, then two.
    const bar = page.locator(".bottom-bar");
    await page.getByTestId("file-input").setInputFiles([files.two_lane_nl]);
    await bar.getByText("1 statement ready to analyse", { exact: true }).waitFor();
    await page.getByTestId("file-input").setInputFiles([files.february_nl]);
    await page.locator('.queue-row[data-status="done"]').nth(1).waitFor();
    await bar.getByText("2 statements ready to analyse", { exact: true }).waitFor();
    const uploads = posted.filter(([, p]) => p === "/upload");
    assert.equal(uploads.length, 2);
    assert.ok(
      posted.every(([port]) => port === "8000"),
      "every request goes to the default port",
    );
    const parsedPaths = posted.filter(([, p]) => p === "/parse").map(([, , body]) => JSON.parse(body).file_path);
    assert.equal(parsedPaths.length, 2);
    assert.ok(
      parsedPaths.every((p) => p !== files.two_lane_nl && p !== files.february_nl),
      parsedPaths.join(),
    );

    // A card without an account number keeps the number the statement prints;
    // a card without a holder gives none (the case's name is no holder).
    await page.getByRole("button", { name: "Save & View" }).click();
    await page.waitForURL(DEV_ORIGIN + "/statements");
    const saved = posted
      .filter(([, p]) => p === "/workspace/statement")
      .map(([, , body]) => JSON.parse(body))
      .map((b) => [b.account_id, b.statement.file_name, b.statement.account_number, b.statement.account_holder]);
    assert.deepEqual(saved, [
      ["acc-9", "two_lane_nl.pdf", "NL44RABO0123456789", ""],
      ["acc-9", "february_nl.pdf", "NL44RABO0123456789", ""],
    ]);
    const detail = await serviceJson(sidecar, "GET", "/workspace/entities/entity-1");
    assert.equal(detail.workspace.statements.length, 2);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it("answers an unknown path with the Home page in place of the history entry", async () => {
    const page = await browser.context.newPage();
    await routeDefaultPort(page, sidecar);
    await page.goto(DEV_ORIGIN + "/entities");
    await page.getByTestId("cases").waitFor();
    const before = await page.evaluate(() => history.length);
    await page.evaluate(() => {
      history.pushState({}, "", "/nope/deeper");
      dispatchEvent(new PopStateEvent("popstate"));
    });
    await page.getByTestId("home").waitFor();
    assert.equal(new URL(page.url()).pathname, "/");
    assert.equal(await page.evaluate(() => history.length), before + 1);
    await page.goto(DEV_ORIGIN + "/no/such/page");
    await page.getByTestId("home").waitFor();
    assert.equal(new URL(page.url()).pathname, "/");
    await page.close();
  });
});
