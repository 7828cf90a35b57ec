// Sign-in with the scripted identity backend, in a build made for it: the
// workspace scope follows the signed-in user, once per change, and signing
// out leaves nothing of the user's case behind.
import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { buildWithFakeIdentity } from "./bundle.mjs";
import { caseStatements, openPage, seedParsedCase } from "./outputs.mjs";
import { closeWelcome, fakeShell, watchErrors } from "./shell.mjs";
import {
  DEV_ORIGIN,
  launchBrowser,
  screenshot,
  seedCase,
  serveDist,
  serviceJson,
  startSidecar,
  tempDir,
} from "./support.mjs";

describe("cloud identity", () => {
  let sidecar, site, browser, page, errors, dir, build;
  const scopes = [];
  const exports = [];

  before(async () => {
    dir = tempDir("kestrova-e2e-identity-");
    build = path.join(dir, "dist");
    buildWithFakeIdentity(build);
    const started = await Promise.allSettled([startSidecar(), serveDist(build), launchBrowser()]);
    [sidecar, site, browser] = started.map((r) => r.value);
    const failed = started.find((r) => r.status === "rejected");
    if (failed) throw failed.reason;
    // The signed-in user's own case with a refused document, then the
    // anonymous workspace's case.
    await serviceJson(sidecar, "POST", "/workspace/scope", { uid: "uid-u1" });
    await seedCase(sidecar, {
      id: "case-u1",
      holderName: "Smit vs Smit",
      accounts: [{ id: "acc-u1", bankName: "ASN", accountNumber: "NL11ASNB0123456789" }],
    });
    await serviceJson(sidecar, "POST", "/workspace/rejected", {
      account_id: "acc-u1",
      document: { id: "rej-u1", file_name: "scan_smit.pdf", error_code: "NO_TEXT_LAYER" },
    });
    await serviceJson(sidecar, "POST", "/workspace/scope", { uid: "anonymous" });
    await seedParsedCase(sidecar, {
      id: "case-anon",
      holderName: "Kok vs Kok",
      files: caseStatements(dir).slice(0, 1),
    });

    page = await browser.context.newPage();
    errors = watchErrors(page);
    page.on("request", (r) => {
      if (r.url().endsWith("/workspace/scope")) scopes.push(r.postDataJSON().uid);
      if (r.url().endsWith("/export/forensic-report-pdf")) exports.push(r.postDataJSON());
    });
    await page.addInitScript(fakeShell, { port: sidecar.port });
    await page.goto(DEV_ORIGIN + "/");
    await closeWelcome(page);
    await page.getByRole("heading", { name: "Kok vs Kok" }).waitFor();
  });

  after(async () => {
    await browser?.close();
    await site?.close();
    await sidecar?.stop();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  it("sends a visitor of the account page to sign-in, and back home after it", async () => {
    assert.deepEqual(scopes, ["anonymous"]);
    await page.getByRole("button", { name: "My Account" }).click();
    await page.getByTestId("login-page").waitFor();
    await page.getByLabel("Email Address").fill("u1@example.com");
    await page.getByLabel("Password").fill("wrong");
    await page.getByRole("button", { name: "Sign In", exact: true }).click();
    await page.getByText("Invalid email or password").waitFor();
    await screenshot(page, "login-refused");
    await page.getByLabel("Password").fill("secret");
    await page.getByRole("button", { name: "Sign In", exact: true }).click();
    await page.getByRole("heading", { name: "Smit vs Smit" }).waitFor();
    assert.equal(new URL(page.url()).pathname, "/");
    assert.deepEqual(scopes, ["anonymous", "uid-u1"]);
  });

  it("signs out after the confirmation and opens the anonymous workspace without the user's data", async () => {
    await page.getByRole("button", { name: "My Account" }).click();
    await page.getByTestId("account-page").waitFor();
    assert.match(await page.getByTestId("account-page").textContent(), /u1@example\.com/);
    await screenshot(page, "account");
    page.once("dialog", (d) => d.dismiss());
    await page.getByRole("button", { name: "Sign out" }).click();
    assert.deepEqual(scopes, ["anonymous", "uid-u1"]);
    page.once("dialog", (d) => {
      assert.equal(d.message(), "Sign out of Kestrova? Your locally-stored case data stays on this device.");
      void d.accept();
    });
    await page.getByRole("button", { name: "Sign out" }).click();
    await page.getByTestId("login-page").waitFor();
    await page.getByRole("button", { name: "Close login" }).click();
    await page.getByRole("heading", { name: "Kok vs Kok" }).waitFor();
    assert.deepEqual(scopes, ["anonymous", "uid-u1", "anonymous"]);

    await openPage(page, "/export");
    await page.evaluate((p) => window.__shell.saveAnswers.push(p), path.join(dir, "anon.pdf"));
    await page.locator('[data-export="Forensic Analysis Report"]').getByRole("button", { name: "Save as PDF" }).click();
    await page.locator('[data-export="Forensic Analysis Report"] .export-ok').waitFor({ timeout: 120_000 });
    assert.deepEqual(exports.at(-1).rejected_documents, []);
    assert.deepEqual(errors, []);
  });
});
