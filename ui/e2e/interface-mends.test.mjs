// Journeys through the places where the interface used to lose or hide what
// the user gave it: a statement dropped on another account's card, a logo
// upload beside typed firm details, the Report AI dialog of the Analysis page,
// and the demo case, whose statements ship with the service.
import assert from "node:assert/strict";
import { rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { openPage } from "./outputs.mjs";
import { closeWelcome, fakeShell, watchErrors } from "./shell.mjs";
import {
  DEV_ORIGIN,
  DEV_PORT,
  launchBrowser,
  makeStatements,
  screenshot,
  seedCase,
  serveDist,
  serviceJson,
  startSidecar,
  tempDir,
} from "./support.mjs";

const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==",
  "base64",
);

describe("what the user gives is kept", () => {
  let sidecar, site, browser, page, errors, dir, files;
  const outside = [];

  before(async () => {
    dir = tempDir("kestrova-e2e-mends-");
    files = makeStatements(dir, {
      layouts: [
        {
          name: "ing_march",
          base: "running_balance_en",
          currency_in_rows: "€",
          statement: {
            bank_name: "ING",
            account_holder: "Jordan Lee",
            iban: "NL20INGB0001234567",
            currency: "EUR",
            period_start: "2024-03-01",
            period_end: "2024-03-31",
            opening_balance: "800.00",
            transactions: [
              { date: "2024-03-04", description: "Albert Heijn", amount: "-61.20" },
              { date: "2024-03-08", description: "Salaris maart", amount: "2500.00" },
            ],
          },
        },
      ],
    });
    const started = await Promise.allSettled([startSidecar({ model: "tiny" }), serveDist(), launchBrowser()]);
    [sidecar, site, browser] = started.map((r) => r.value);
    const failed = started.find((r) => r.status === "rejected");
    if (failed) throw failed.reason;
    await seedCase(sidecar, {
      id: "case-lee",
      holderName: "Lee vs Lee",
      accounts: [{ id: "acc-barclays", bankName: "Barclays", accountNumber: "GB29NWBK60161331926819" }],
    });
    page = await browser.context.newPage();
    errors = watchErrors(page);
    page.on("request", (r) => {
      const url = new URL(r.url());
      const local = url.hostname === "127.0.0.1" && [String(DEV_PORT), String(sidecar.port)].includes(url.port);
      if (!local && !["blob:", "data:"].includes(url.protocol)) outside.push(r.url());
    });
    await page.addInitScript(fakeShell, { port: sidecar.port });
    await page.goto(DEV_ORIGIN + "/");
    await closeWelcome(page);
    await page.getByRole("heading", { name: "Lee vs Lee" }).waitFor();
  });

  after(async () => {
    await browser?.close();
    await site?.close();
    await sidecar?.stop();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  const pick = (paths) => page.evaluate((p) => window.__shell.dialogAnswers.push(p), paths);

  it("asks before saving a statement on another account's card, and can add its own account", async () => {
    await page.getByText("Drop statements here").waitFor();
    await pick([files.ing_march]);
    await page.locator('[data-account-id="acc-barclays"]').getByTestId("drop-zone").click();
    const dialog = page.getByRole("dialog", { name: "Another account's statement?" });
    await dialog.waitFor();
    assert.equal(
      await dialog.getByTestId("account-question").textContent(),
      "This statement is for NL20INGB0001234567 at ING, not the Barclays account GB29NWBK60161331926819 — save it there anyway, or add a new account?",
    );
    await screenshot(page, "home-account-question");
    await dialog.getByRole("button", { name: "Add a new account" }).click();
    const ing = page.getByRole("region", { name: "ING account" });
    await ing.locator('.queue-row[data-status="done"]').waitFor();
    assert.match(await ing.textContent(), /NL20INGB0001234567/);
    assert.equal(await page.getByRole("region", { name: "Barclays account" }).locator(".queue-row").count(), 0);
  });

  it("Report AI on the Analysis page opens the dialog for reporting AI content", async () => {
    await page.getByRole("button", { name: "Save & View" }).click();
    await page.waitForURL(/\/statements$/);
    await openPage(page, "/transactions");
    const button = page.getByRole("button", { name: "Report AI" });
    await button.waitFor();
    assert.equal(await button.getAttribute("title"), "Report AI-generated content");
    await button.click();
    const dialog = page.getByRole("dialog", { name: "Report AI-generated content" });
    await dialog.getByText("Flag inappropriate or incorrect AI output for review").waitFor();
    await dialog.getByRole("button", { name: "Submit report" }).waitFor();
    await screenshot(page, "analysis-report-ai");
    await dialog.getByRole("button", { name: "Close" }).click();
    await dialog.waitFor({ state: "detached" });
  });

  it("a logo upload keeps the firm details just typed, and Save branding stores them", async () => {
    await openPage(page, "/settings");
    const branding = page.getByRole("region", { name: "Report Branding" });
    await branding.getByLabel("Use my firm's branding on every report").check();
    await branding.getByLabel("Firm name").fill("Vos & Partners");
    await branding.getByLabel("Tagline").fill("Asset tracing");
    const logo = path.join(dir, "firm.png");
    writeFileSync(logo, PNG);
    await pick(logo);
    await branding.getByRole("button", { name: "Upload logo (PNG / JPG)" }).click();
    await branding.getByRole("button", { name: "Replace logo" }).waitFor();
    assert.equal(await branding.getByLabel("Firm name").inputValue(), "Vos & Partners");
    assert.equal(await branding.getByLabel("Tagline").inputValue(), "Asset tracing");
    await branding.getByRole("button", { name: "Save branding" }).click();
    await branding
      .getByText(/^Saved at /)
      .last()
      .waitFor();
    const stored = (await serviceJson(sidecar, "GET", "/settings")).report_branding;
    assert.equal(stored.firm_name, "Vos & Partners");
    assert.equal(stored.firm_tagline, "Asset tracing");
    assert.match(stored.logo_path, /firm\.png$|branding/);
  });

  it("Load demo case imports its three shipped statements without the network", async () => {
    await openPage(page, "/entities");
    await page.getByRole("button", { name: "Load demo case" }).first().click();
    await page.getByRole("heading", { name: "Ruben Falk & Mira Holt Demo Case" }).waitFor({ timeout: 60_000 });
    await page.waitForFunction(() => document.querySelectorAll('.queue-row[data-status="done"]').length === 3, null, {
      timeout: 60_000,
    });
    for (const [holder, file] of [
      ["Ruben Falk & Mira Holt", "TEST_Joint.pdf"],
      ["Mira Holt", "TEST_Mira_Holt.pdf"],
      ["Ruben Falk", "TEST_Ruben_Falk.pdf"],
    ]) {
      const card = page.locator(".account-card", { hasText: holder }).filter({ hasText: file });
      await card.locator('.queue-row[data-status="done"]').waitFor();
    }
    // Loaded and saved: the banner's imports are done, and the case holds them.
    assert.equal(await page.getByRole("region", { name: "Demo case" }).count(), 0);
    const demo = await serviceJson(sidecar, "GET", "/workspace/entities/demo-falk-holt-household");
    assert.equal(demo.workspace.statements.length, 3);
    assert.deepEqual(demo.workspace.statements.map((e) => e.accountId).sort(), [
      "demo-account-joint",
      "demo-account-mira-holt",
      "demo-account-ruben-falk",
    ]);
    await screenshot(page, "home-demo-case");
  });

  it("reached nothing beyond this machine and had no uncaught or console error", () => {
    assert.deepEqual(outside, []);
    assert.deepEqual(errors, []);
  });
});
