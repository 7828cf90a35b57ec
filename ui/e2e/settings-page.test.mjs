// The Settings page against the real service: each section saves on its own
// and what it saves is what /settings and the keyword-rule routes hold after.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { openPage } from "./outputs.mjs";
import { closeWelcome, fakeShell, watchErrors } from "./shell.mjs";
import {
  binDir,
  DEV_ORIGIN,
  distDir,
  launchBrowser,
  runTool,
  screenshot,
  serveDist,
  serviceJson,
  startSidecar,
  tempDir,
  uiDir,
} from "./support.mjs";

// A one-pixel PNG, and one of three by two pixels.
const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==",
  "base64",
);
const WIDE_PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAMAAAACCAIAAAASFvFNAAAAEElEQVR4nGM4IScHQQxwFgBBAAYZPEVBlgAAAABJRU5ErkJggg==",
  "base64",
);

// The window's content policy as the shell sends it with its pages, so that
// anything the page loads against it shows as a console error here too.
function shellCsp() {
  const config = JSON.parse(readFileSync(path.join(uiDir, "app.config.json"), "utf8"));
  return Object.entries(config.app.security.csp)
    .map(([name, sources]) => [name, ...sources].join(" "))
    .join("; ");
}

async function serveWithCsp(page) {
  const csp = shellCsp();
  await page.route(
    (url) => url.origin === DEV_ORIGIN && path.extname(url.pathname) === "",
    (route) =>
      route.fulfill({
        status: 200,
        contentType: "text/html; charset=utf-8",
        headers: { "Content-Security-Policy": csp },
        body: readFileSync(path.join(distDir, "index.html")),
      }),
  );
}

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
    runTool("sqlite3", [db, "INSERT INTO keyword_rules VALUES ('Sepa ', 'Shopping', ''), ('sepa', 'Transfer', '')"]);
    page = await browser.context.newPage();
    errors = watchErrors(page);
    await serveWithCsp(page);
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

  it("stores an uploaded logo, previews it afresh after a new upload at the same path, and removes it", async () => {
    const logo = path.join(dir, "firm.png");
    writeFileSync(logo, PNG);
    const branding = section("Report Branding");
    const upload = async () => {
      await page.evaluate((p) => window.__shell.dialogAnswers.push(p), logo);
      await branding.getByRole("button", { name: /^(Upload|Replace) logo/ }).click();
    };
    // The preview in the logo box, once its picture has loaded: its width and
    // the counter of logo changes it was fetched for.
    const shown = (version) =>
      page.waitForFunction((v) => {
        const img = document.querySelector(`.branding-logo-box img[data-logo-version="${v}"]`);
        return img?.complete && img.naturalWidth > 0 ? img.naturalWidth : null;
      }, version);
    const logoRequests = [];
    page.on("request", (r) => {
      const url = new URL(r.url());
      if (url.pathname === "/settings/branding/logo" && r.method() === "GET") logoRequests.push(url.search);
    });

    await upload();
    await branding.getByRole("button", { name: "Replace logo" }).waitFor();
    assert.equal(await (await shown("1")).jsonValue(), 1);
    const stored = (await settings()).report_branding.logo_path;
    assert.ok(stored.startsWith(path.join(sidecar.home, ".kestrova", "branding") + path.sep), stored);
    const dialog = await page.evaluate(() => window.__shell.dialogs.at(-1));
    assert.deepEqual(dialog.filters, [{ name: "Logo (PNG / JPG)", extensions: ["png", "jpg", "jpeg"] }]);
    assert.match(await branding.locator(".branding-logo-box img").getAttribute("src"), /^blob:/);
    await page.getByTestId("branding-preview").locator('img[alt="Firm logo"]').waitFor();

    // Another picture under the same name and path.
    writeFileSync(logo, WIDE_PNG);
    await upload();
    assert.equal(await (await shown("2")).jsonValue(), 3);
    assert.equal((await settings()).report_branding.logo_path, stored);
    assert.deepEqual(logoRequests.slice(-2), ["?v=1", "?v=2"]);
    await screenshot(page, "settings-branding");

    await branding.getByRole("button", { name: "Remove custom logo (use Kestrova default)" }).click();
    await branding.getByRole("button", { name: "Upload logo (PNG / JPG)" }).waitFor();
    assert.equal(await branding.locator(".branding-logo-box img").count(), 0);
    assert.equal((await settings()).report_branding.logo_path, "");
  });

  it("refuses a model file that does not load and keeps the custom model chosen after a reload", async () => {
    const models = section("AI Model");
    const custom = models.locator('[data-model="custom"]');
    const choose = async (file) => {
      await page.evaluate((p) => window.__shell.dialogAnswers.push(p), file);
      await custom.getByRole("button", { name: "Choose .gguf file…" }).click();
    };
    await custom.waitFor();
    const before = await settings();

    const dummy = path.join(dir, "dummy.gguf");
    writeFileSync(dummy, "not a model");
    const catalogs = [];
    page.on("request", (r) => new URL(r.url()).pathname === "/model/catalog" && catalogs.push(r.url()));
    await choose(dummy);
    await models
      .getByText(
        "That model couldn't be loaded (it may be incompatible or too large for this computer). Your previous model is still active.",
      )
      .waitFor({ timeout: 60_000 });
    await page.waitForFunction(() => !document.querySelector('[data-model="custom"] button[disabled]'));
    assert.ok(catalogs.length >= 1, "the catalogue was not reloaded after the refusal");
    const refused = await settings();
    assert.equal(refused.ai_model ?? "", before.ai_model ?? "");
    assert.equal(refused.ai_model_custom_path ?? "", before.ai_model_custom_path ?? "");
    const dialog = await page.evaluate(() => window.__shell.dialogs.at(-1));
    assert.deepEqual(dialog.filters, [{ name: "GGUF model", extensions: ["gguf"] }]);

    const tiny = path.join(dir, "tiny.gguf");
    execFileSync(path.join(binDir, "kestrova-tiny-model"), [tiny], { stdio: "ignore" });
    await choose(tiny);
    await custom.getByText(tiny).waitFor({ timeout: 60_000 });
    assert.match(await custom.textContent(), /Active/);
    const chosen = await settings();
    assert.equal(chosen.ai_model, "custom");
    assert.equal(chosen.ai_model_custom_path, tiny);
    await screenshot(page, "settings-model");

    await page.goto(DEV_ORIGIN + "/");
    await openPage(page, "/settings");
    await section("AI Model").locator('[data-model="custom"]').getByText(tiny).waitFor();
    const status = await serviceJson(sidecar, "GET", "/model/status");
    assert.equal(status.state, "ready");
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
