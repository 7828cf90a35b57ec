// The demo case as the first start leaves it: three empty accounts and a banner
// whose "Download" buttons hand over the statements that ship with the app,
// with no network, for the user to drop onto each card.
import assert from "node:assert/strict";
import { existsSync, readFileSync, rmSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { closeWelcome, fakeShell, watchErrors } from "./shell.mjs";
import { binDir, DEV_ORIGIN, DEV_PORT, launchBrowser, screenshot, startSidecar, tempDir } from "./support.mjs";

const DEMO_CASE = "Ruben Falk & Mira Holt Demo Case";

describe("the demo case's statements, from the app itself", () => {
  let sidecar, browser, page, errors, dir;
  const outside = [];

  before(async () => {
    dir = tempDir("kestrova-e2e-demo-");
    const started = await Promise.allSettled([startSidecar({ model: "tiny", demoCase: true }), launchBrowser()]);
    [sidecar, browser] = started.map((r) => r.value);
    const failed = started.find((r) => r.status === "rejected");
    if (failed) throw failed.reason;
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
    await page.getByRole("heading", { name: DEMO_CASE }).waitFor({ timeout: 30_000 });
  });

  after(async () => {
    await browser?.close();
    await sidecar?.stop();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  it("saves the shipped statement where the user chose", async () => {
    const banner = page.getByRole("region", { name: "Demo case" });
    await banner.waitFor();
    const target = path.join(dir, "TEST_Joint.pdf");
    await page.evaluate((p) => window.__shell.saveAnswers.push(p), target);
    const row = banner.locator("li", { hasText: "TEST_Joint.pdf" });
    await row.getByRole("button", { name: "Download" }).click();
    await row
      .getByText(`Saved to ${target} · now drop it onto the Ruben Falk & Mira Holt account card below`)
      .waitFor();
    const shipped = readFileSync(path.join(binDir, "data", "demo_statements", "TEST_Joint.pdf"));
    assert.ok(readFileSync(target).equals(shipped), "the copy is the shipped statement");
    // Nothing was opened in a browser: the file came from the app.
    assert.deepEqual(await page.evaluate(() => window.__shell.opened), []);
    assert.deepEqual(
      (await page.evaluate(() => window.__shell.saves)).map((s) => s.defaultPath),
      ["TEST_Joint.pdf"],
    );
    await screenshot(page, "home-demo-downloaded");
  });

  it("says why a copy could not be written, and writes none", async () => {
    const banner = page.getByRole("region", { name: "Demo case" });
    const target = path.join(dir, "no-such-folder", "TEST_Mira_Holt.pdf");
    await page.evaluate((p) => window.__shell.saveAnswers.push(p), target);
    const row = banner.locator("li", { hasText: "TEST_Mira_Holt.pdf" });
    await row.getByRole("button", { name: "Download" }).click();
    await row.getByText(/^Couldn't save TEST_Mira_Holt\.pdf: .+/).waitFor();
    assert.equal(existsSync(target), false);
    // The browser logs the refusal's HTTP 500 itself; that one is this test's own.
    const logged = errors.findIndex((e) => /status of 500/.test(e));
    assert.notEqual(logged, -1);
    errors.splice(logged, 1);
  });

  it("imports the saved copy dropped on its card", async () => {
    const target = path.join(dir, "TEST_Joint.pdf");
    await page.evaluate((p) => window.__shell.dialogAnswers.push(p), [target]);
    const card = page.locator(".account-card", { hasText: "Ruben Falk & Mira Holt" });
    await card.getByText("Drop statements here").waitFor();
    await card.getByTestId("drop-zone").click();
    await card.locator('.queue-row[data-status="done"]').waitFor({ timeout: 60_000 });
    await page.getByRole("button", { name: "Save & View" }).click();
    await page.getByTestId("statements-page").waitFor();
    await page.goto(DEV_ORIGIN + "/");
    const row = page.getByRole("region", { name: "Demo case" }).locator("li", { hasText: "Ruben Falk & Mira Holt" });
    await row.getByText("Loaded — drag-drop import successful").waitFor();
    await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== "running"));
    await screenshot(page, "home-demo-joint-loaded");
  });

  it("reached nothing beyond this machine and had no uncaught or console error", () => {
    assert.deepEqual(outside, []);
    assert.deepEqual(errors, []);
  });
});
