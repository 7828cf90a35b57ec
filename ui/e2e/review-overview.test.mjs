// The Import Overview of a case with a signed statement and an unsigned one,
// in the interface inside the shell against the real service: tabs in period
// order, each named by its bank, one categorisation per uncategorised
// statement and none on a revisit, and the signed file's verified signature in
// its authenticity panel.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { rmSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { closeWelcome, fakeShell, watchErrors } from "./shell.mjs";
import {
  binDir,
  DEV_ORIGIN,
  launchBrowser,
  makeStatements,
  screenshot,
  seedCase,
  serviceJson,
  startSidecar,
  tempDir,
} from "./support.mjs";

const CASE = "case-overview";

const MARCH = [
  { date: "2024-03-02", description: "Coffee Corner", amount: "-4.50" },
  { date: "2024-03-05", description: "Payroll ACME Corp", amount: "2100.00" },
  { date: "2024-03-09", description: "Rent March", amount: "-1450.00" },
];

describe("the Import Overview", () => {
  let sidecar, browser, dir, page, errors;
  const categoriseCalls = [];

  before(async () => {
    dir = tempDir("kestrova-e2e-overview-");
    const files = makeStatements(dir, {
      names: ["two_lane_nl"],
      layouts: [
        {
          name: "march_en",
          base: "running_balance_en",
          statement: { period_start: "2024-03-01", period_end: "2024-03-31", transactions: MARCH },
        },
      ],
    });
    const signed = path.join(dir, "signed_march.pdf");
    const roots = path.join(dir, "roots.pem");
    execFileSync(path.join(binDir, "kestrova-signed-statement"), [files.march_en, signed, roots]);
    const started = await Promise.allSettled([
      startSidecar({ model: "tiny", env: { SSL_CERT_FILE: roots } }),
      launchBrowser(),
    ]);
    [sidecar, browser] = started.map((r) => r.value);
    const failed = started.find((r) => r.status === "rejected");
    if (failed) throw failed.reason;

    await seedCase(sidecar, {
      id: CASE,
      holderName: "Jordan Lee",
      accounts: [{ id: "acct-1", bankName: "Harbor Federal", accountNumber: "GB29NWBK60161331926819" }],
    });
    // Saved out of period order: March first.
    for (const file of [signed, files.two_lane_nl]) {
      const parsed = await serviceJson(sidecar, "POST", "/parse", { file_path: file });
      assert.ok(parsed.statement, JSON.stringify(parsed).slice(0, 400));
      await serviceJson(sidecar, "POST", "/workspace/statement", {
        account_id: "acct-1",
        statement: parsed.statement,
        verification: parsed.verification,
      });
    }

    page = await browser.context.newPage();
    errors = watchErrors(page);
    page.on("request", (r) => {
      if (new URL(r.url()).pathname === "/categorise") categoriseCalls.push(r.postDataJSON().statement.file_name);
    });
    await page.addInitScript(fakeShell, { port: sidecar.port });
    await page.goto(DEV_ORIGIN + "/");
    await closeWelcome(page);
  });

  after(async () => {
    await browser?.close();
    await sidecar?.stop();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  const tabs = () => page.getByRole("tab");
  const openOverview = async () => {
    await page.getByRole("button", { name: "View Only" }).click();
    await page.getByTestId("statements-page").waitFor();
  };

  it("shows the statements as tabs in period order and categorises each once", async () => {
    await openOverview();
    await page.waitForFunction(() => document.querySelectorAll('[role="tab"]').length === 2);
    // Each tab names its bank, and its file in the tooltip.
    assert.deepEqual(await tabs().allTextContents(), ["Jan 24 · Rabobank", "Mar 24 · NatWest"]);
    const tips = await tabs().evaluateAll((all) => all.map((t) => t.getAttribute("title")));
    assert.deepEqual(tips, ["two_lane_nl.pdf", "signed_march.pdf"]);
    await page.waitForFunction(() => !document.querySelector(".overview-progress"));
    assert.deepEqual(categoriseCalls.sort(), ["signed_march.pdf", "two_lane_nl.pdf"]);

    // The categories reach the workspace.
    const deadline = Date.now() + 15_000;
    for (;;) {
      const detail = await serviceJson(sidecar, "GET", `/workspace/entities/${CASE}`);
      const categorised = detail.workspace.statements.map((e) => e.statement.transactions.some((t) => t.category));
      if (categorised.every(Boolean)) break;
      assert.ok(Date.now() < deadline, "categories were not saved");
      await new Promise((r) => setTimeout(r, 200));
    }
  });

  it("shows the signed statement's verified signature", async () => {
    await tabs().filter({ hasText: "Mar 24" }).click();
    const panel = page.getByTestId("authenticity-panel");
    await panel.locator(".badge-emerald", { hasText: "Cryptographically verified" }).waitFor();
    await panel.getByText("Genuine, unaltered statement — confirmed by the issuer's digital signature").waitFor();
    assert.match(await panel.textContent(), /Issued toExample Bank N\.V\..*Verified viaTest Root CA.*Signed on/);
    assert.equal(await tabs().filter({ hasText: "Mar 24" }).locator(".rv-dot-emerald").count(), 1);
    await screenshot(page, "review-overview-signed");

    await tabs().filter({ hasText: "Jan 24" }).click();
    await panel.getByText("Not cryptographically certified — no digital signature").waitFor();
    await page.getByText("Transactions — 9 rows").waitFor();
    await screenshot(page, "review-overview-unsigned");
  });

  it("does not categorise again on a revisit", async () => {
    await page.getByRole("button", { name: "Upload" }).click();
    await page.getByTestId("home").waitFor();
    await openOverview();
    await page.getByText("Transactions — ").waitFor();
    await page.waitForTimeout(500);
    assert.equal(categoriseCalls.length, 2);
  });

  it("had no uncaught or console error", () => assert.deepEqual(errors, []));
});
