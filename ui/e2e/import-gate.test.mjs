// Without a ready local model the Home page says why and imports wait: the
// service here has no model and its download can only reach a closed port.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { closeWelcome, fakeShell, watchErrors } from "./shell.mjs";
import { DEV_ORIGIN, launchBrowser, screenshot, seedCase, serveDist, startSidecar } from "./support.mjs";

const NOT_INSTALLED =
  "The local AI engine isn't installed yet, so statements can't be analysed. Retrying the download now — you'll be able to import as soon as it finishes.";

describe("imports before the model is ready", () => {
  let sidecar, site, browser;

  before(async () => {
    const started = await Promise.allSettled([startSidecar(), serveDist(), launchBrowser()]);
    [sidecar, site, browser] = started.map((r) => r.value);
    const failed = started.find((r) => r.status === "rejected");
    if (failed) throw failed.reason;
    await seedCase(sidecar, {
      id: "case-1",
      holderName: "Ruben Falk",
      accounts: [{ id: "acc-1", bankName: "ING", accountNumber: "NL01INGB0001234567" }],
    });
  });

  after(async () => {
    await browser?.close();
    await site?.close();
    await sidecar?.stop();
  });

  it("shows the banner and blocks the import with the alert", async () => {
    const page = await browser.context.newPage();
    const errors = watchErrors(page);
    const requests = [];
    page.on("request", (r) => requests.push(`${r.method()} ${new URL(r.url()).pathname}`));
    const alerts = [];
    page.on("dialog", async (d) => {
      alerts.push([d.type(), d.message()]);
      await d.accept();
    });
    await page.addInitScript(fakeShell, { port: sidecar.port });
    await page.goto(DEV_ORIGIN + "/");
    await closeWelcome(page);

    const banner = page.locator(".model-banner-problem");
    await banner.waitFor();
    const title = await banner.locator("strong").textContent();
    assert.ok(
      ["Can't reach the server to download the AI engine", "AI engine setup failed"].includes(title),
      `banner title: ${title}`,
    );
    assert.match(
      await banner.textContent(),
      /Kestrova can't analyse statements until the local AI engine is installed — categorisation and forensic checks all run on it\./,
    );
    const zone = page.getByTestId("drop-zone");
    assert.match(await zone.textContent(), /AI engine not installed/);
    await screenshot(page, "home-model-missing");

    const retried = page.waitForRequest((r) => r.url().endsWith("/model/retry") && r.method() === "POST");
    await zone.click();
    await retried;
    assert.deepEqual(alerts, [["alert", NOT_INSTALLED]]);
    assert.equal(
      requests.filter((r) => r === "POST /parse").length + requests.filter((r) => r === "POST /upload").length,
      0,
    );
    assert.deepEqual(await page.evaluate(() => window.__shell.dialogs), [], "no file dialog opened");
    assert.deepEqual(errors, []);
    await page.close();
  });
});
