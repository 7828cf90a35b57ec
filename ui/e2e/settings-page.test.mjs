// The Settings page against the real service: each section saves on its own
// and what it saves is what /settings and the keyword-rule routes hold after.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { openPage } from "./outputs.mjs";
import { closeWelcome, fakeShell, watchErrors } from "./shell.mjs";
import { DEV_ORIGIN, launchBrowser, screenshot, serveDist, serviceJson, startSidecar, tempDir } from "./support.mjs";

// A one-pixel PNG.
const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==",
  "base64",
);

describe("the Settings page", () => {
  let sidecar, site, browser, page, errors, dir;

  before(async () => {
    dir = tempDir("kestrova-e2e-settings-");
    const started = await Promise.allSettled([startSidecar(), serveDist(), launchBrowser()]);
    [sidecar, site, browser] = started.map((r) => r.value);
    const failed = started.find((r) => r.status === "rejected");
    if (failed) throw failed.reason;
    // One rule made through a correction, two generic ones left from an
    // older version, which the categoriser now ignores.
    await serviceJson(sidecar, "POST", "/categorise/override", {
      description_clean: "IKEA DELFT",
      category: "Shopping",
      subcategory: null,
      allow_community_sync: false,
      keyword: "IKEA",
    });
    const db = path.join(sidecar.home, ".kestrova", "cache.db");
    execFileSync("sqlite3", [
      db,
      "INSERT INTO keyword_rules VALUES ('Sepa ', 'Shopping', ''), ('sepa', 'Transfer', '')",
    ]);
    page = await browser.context.newPage();
    errors = watchErrors(page);
    await page.addInitScript(fakeShell, { port: sidecar.port });
    await page.goto(DEV_ORIGIN + "/");
    await closeWelcome(page);
    await openPage(page, "/settings");
    await page.getByTestId("settings-page").waitFor();
  });

  after(async () => {
    await browser?.close();
    await site?.close();
    await sidecar?.stop();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  const section = (name) => page.getByRole("region", { name });
  const settings = () => serviceJson(sidecar, "GET", "/settings");

  it("refuses a negative threshold without saving and saves 0", async () => {
    const rules = section("Forensic Rules");
    const field = rules.getByLabel("Large cash withdrawal threshold");
    await page.waitForFunction(() => !document.getElementById("large-cash").disabled);
    assert.equal(await field.inputValue(), "500");
    let posts = 0;
    page.on("request", (r) => r.method() === "POST" && r.url().endsWith("/settings") && posts++);
    await field.fill("-1");
    await rules.getByRole("button", { name: "Save" }).click();
    await rules.getByText("Threshold must be a positive number (or 0 to flag every cash withdrawal).").waitFor();
    assert.equal(posts, 0);
    await field.fill("0");
    await rules.getByRole("button", { name: "Save" }).click();
    await rules.getByText(/^Saved at /).waitFor();
    assert.equal((await settings()).large_cash_threshold, 0);
  });

  it("saves the branding with the accent colour normalised, and refuses five characters", async () => {
    const branding = section("Report Branding");
    await branding.getByLabel("Use my firm's branding on every report").check();
    await branding.getByLabel("Firm name").fill("  Jansen Advocaten ");
    const accent = branding.getByLabel("Accent colour", { exact: true });
    await accent.fill("#1e3a5f");
    assert.equal(await accent.inputValue(), "1E3A5F");
    await branding.getByRole("button", { name: "Save branding" }).click();
    await branding.getByText(/^Saved at /).waitFor();
    const saved = (await settings()).report_branding;
    assert.equal(saved.use_custom, true);
    assert.equal(saved.firm_name, "Jansen Advocaten");
    assert.equal(saved.accent_color, "1E3A5F");
    assert.match(await page.getByTestId("branding-preview").textContent(), /JANSEN ADVOCATEN/);

    await accent.fill("1E3A5");
    await branding.getByRole("button", { name: "Save branding" }).click();
    await branding.getByText("Accent colour must be a 6-digit hex code (e.g. 1E3A5F).").waitFor();
    assert.equal((await settings()).report_branding.accent_color, "1E3A5F");
  });

  it("stores an uploaded logo in the branding folder and removes it again", async () => {
    const logo = path.join(dir, "firm.png");
    writeFileSync(logo, PNG);
    const branding = section("Report Branding");
    await page.evaluate((p) => window.__shell.dialogAnswers.push(p), logo);
    await branding.getByRole("button", { name: "Upload logo (PNG / JPG)" }).click();
    await branding.getByRole("button", { name: "Replace logo" }).waitFor();
    const stored = (await settings()).report_branding.logo_path;
    assert.ok(stored.startsWith(path.join(sidecar.home, ".kestrova", "branding") + path.sep), stored);
    const dialog = await page.evaluate(() => window.__shell.dialogs.at(-1));
    assert.deepEqual(dialog.filters, [{ name: "Logo (PNG / JPG)", extensions: ["png", "jpg", "jpeg"] }]);
    await screenshot(page, "settings-branding");
    await branding.getByRole("button", { name: "Remove custom logo (use Kestrova default)" }).click();
    await branding.getByRole("button", { name: "Upload logo (PNG / JPG)" }).waitFor();
    assert.equal((await settings()).report_branding.logo_path, "");
  });

  it("deletes both ignored keyword rules with one press and keeps the others", async () => {
    const rules = section("Category Keyword Rules");
    await rules.locator(".badge", { hasText: "IGNORED" }).first().waitFor();
    await rules.getByRole("button", { name: "Delete 2 ignored rules" }).click();
    await page.waitForFunction(() => !document.querySelector('[data-rule="sepa"]'));
    const left = await serviceJson(sidecar, "GET", "/categorise/keyword-rules");
    assert.deepEqual(
      left.rules.map((r) => r.keyword),
      ["IKEA"],
    );
    assert.equal(await rules.locator(".badge", { hasText: "IGNORED" }).count(), 0);
  });

  it("changes a rule's category", async () => {
    const row = page.locator('[data-rule="IKEA"]');
    await row.getByRole("button", { name: 'Change the category assigned to "IKEA"' }).click();
    await row.getByLabel("Category", { exact: true }).selectOption("Groceries");
    await row.getByRole("button", { name: "Save changes" }).click();
    await row.getByText("Groceries").waitFor();
    const rules = await serviceJson(sidecar, "GET", "/categorise/keyword-rules");
    assert.equal(rules.rules[0].category, "Groceries");
    assert.deepEqual(errors, []);
  });
});
