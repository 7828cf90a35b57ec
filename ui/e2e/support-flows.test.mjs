// The support flows against the real service: an unreadable statement's
// anonymised copy is previewed and sent to a support endpoint on loopback, a
// send that cannot reach it ends in the error step, and the ticket form files
// its ticket through the scripted identity backend, or fails within its
// time-out when the cloud does not answer.
import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { buildWithFakeIdentity } from "./bundle.mjs";
import { openPage } from "./outputs.mjs";
import { closeWelcome, fakeShell, watchErrors } from "./shell.mjs";
import {
  DEV_ORIGIN,
  launchBrowser,
  makeStatements,
  MAPPING_OFFER_MS,
  screenshot,
  seedCase,
  serveDist,
  startSidecar,
  tempDir,
} from "./support.mjs";

const HELP = "Can't read this statement? Send us an anonymised copy and we'll add support — usually within 48 hours.";

// The maker's support service as the service reaches it: every upload is
// kept and answered with an id.
function startMockSupport() {
  const uploads = [];
  const server = createServer((req, res) => {
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", () => {
      uploads.push({ method: req.method, headers: req.headers, body: Buffer.concat(chunks) });
      res.writeHead(200, { "Content-Type": "application/json", Connection: "close" });
      res.end(JSON.stringify({ id: `sample-${uploads.length}` }));
    });
  });
  return new Promise((resolve, reject) => {
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      resolve({
        url: `http://127.0.0.1:${server.address().port}/support/samples`,
        uploads,
        // Afterwards nothing listens on the port: the service finds it closed.
        close: () => new Promise((r) => server.close(() => r())),
      });
    });
  });
}

describe("the support flows", () => {
  let sidecar, site, browser, page, errors, dir, mock, file, build, opened;

  before(async () => {
    dir = tempDir("kestrova-e2e-support-");
    build = path.join(dir, "dist");
    buildWithFakeIdentity(build);
    // A layout the engine does not know, so the import asks for a mapping.
    file = makeStatements(dir, { names: ["cf_year_end_unprinted"] }).cf_year_end_unprinted;
    // A viewer that only notes what it was asked to open.
    const bin = path.join(dir, "bin");
    opened = path.join(dir, "opened");
    mkdirSync(bin);
    writeFileSync(path.join(bin, "xdg-open"), `#!/bin/sh\necho "$1" >> "${opened}"\n`);
    chmodSync(path.join(bin, "xdg-open"), 0o755);
    mock = await startMockSupport();
    const env = { KESTROVA_SUPPORT_API: mock.url, PATH: `${bin}:${process.env.PATH}` };
    const started = await Promise.allSettled([startSidecar({ model: "tiny", env }), serveDist(build), launchBrowser()]);
    [sidecar, site, browser] = started.map((r) => r.value);
    const failed = started.find((r) => r.status === "rejected");
    if (failed) throw failed.reason;
    await seedCase(sidecar, {
      id: "case-support",
      holderName: "Visser vs Visser",
      accounts: [{ id: "acct-support", bankName: "Demo Bank N.V.", accountNumber: "NL91ABNA0417164300" }],
    });
    page = await browser.context.newPage();
    errors = watchErrors(page);
    await page.addInitScript(fakeShell, { port: sidecar.port });
    await page.goto(DEV_ORIGIN + "/");
    await closeWelcome(page);
    await page.getByRole("heading", { name: "Visser vs Visser" }).waitFor();
    await page.evaluate((p) => window.__shell.dialogAnswers.push(p), [file]);
    // Before the page has the model's first status a click only says the engine is being set
    // up; a user clicks once the card says it takes statements.
    const card = page.locator("[data-account-id]").first();
    await card.getByText("Drop statements here").waitFor();
    await card.getByTestId("drop-zone").click();
    // Each of the two reads runs the model's steps up to the end of the request's time budget.
    await page.getByRole("button", { name: "MAP" }).waitFor({ timeout: MAPPING_OFFER_MS });
  });

  after(async () => {
    await browser?.close();
    await site?.close();
    await sidecar?.stop();
    await mock?.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  const flow = () => page.getByRole("dialog", { name: "Help us support this statement" });
  const step = (name) => flow().locator(`[data-step="${name}"]`);

  // From the queue row's help button to the review of a fresh copy; answers
  // the service's reply about the copy.
  const toReview = async () => {
    await page.getByRole("button", { name: HELP }).click();
    await step("intro").getByText("cf_year_end_unprinted.pdf").waitFor();
    const reply = page.waitForResponse((r) => r.url().endsWith("/support/anonymise"));
    await flow().getByRole("button", { name: "Yes, obfuscate & show me first" }).click();
    const copy = await (await reply).json();
    await step("review").waitFor();
    return copy;
  };

  it("previews the anonymised copy and sends only it to support", async () => {
    const copy = await toReview();
    assert.equal(copy.ok, true);
    const kb = Math.max(1, Math.round(copy.size_bytes / 1024));
    assert.match(await step("review").textContent(), new RegExp(`· ${copy.page_count} pages · ${kb} KB`));
    await flow()
      .getByRole("button", { name: /^Open the anonymised copy/ })
      .click();
    for (let i = 0; i < 100 && !existsSync(opened); i++) await new Promise((r) => setTimeout(r, 50));
    assert.equal(readFileSync(opened, "utf8").trim(), copy.preview_path);
    await screenshot(page, "support-review");

    await flow()
      .getByLabel(/^Your email/)
      .fill("  visser@example.com ");
    await flow()
      .getByLabel(/^Anything else\?/)
      .fill("Year-end statement of Demo Bank");
    await flow().getByRole("button", { name: "Approve & send to support" }).click();
    await step("done").waitFor();
    assert.match(await step("done").textContent(), /and reply to visser@example\.com, usually within 48 hours\./);

    assert.equal(mock.uploads.length, 1);
    const [upload] = mock.uploads;
    assert.equal(upload.method, "POST");
    assert.equal(upload.headers["content-type"], "application/pdf");
    assert.equal(upload.body.subarray(0, 5).toString("latin1"), "%PDF-");
    assert.notDeepEqual(upload.body, readFileSync(file), "the original statement left the machine");
    const meta = JSON.parse(Buffer.from(upload.headers["x-meta"], "base64").toString("utf8"));
    assert.equal(meta.original_filename, "cf_year_end_unprinted.pdf");
    assert.equal(meta.contact_email, "visser@example.com");
    assert.equal(meta.note, "Year-end statement of Demo Bank");
    assert.equal(meta.app_version, "0.3.85");
    assert.equal(meta.uid ?? null, null);
    assert.ok(meta.parser_error, JSON.stringify(meta));
    // Sent, the copy is gone from the private folder.
    assert.equal(existsSync(copy.preview_path), false);
    await flow().getByRole("button", { name: "Done" }).click();
    await flow().waitFor({ state: "detached" });
  });

  it("ends in the error step when support cannot be reached, and comes back to the review", async () => {
    await mock.close();
    await toReview();
    await flow().getByRole("button", { name: "Approve & send to support" }).click();
    await step("error").waitFor({ timeout: 40_000 });
    const text = await step("error").textContent();
    assert.match(text, /Something went wrong/);
    assert.match(text, /network error — please try again/);
    await screenshot(page, "support-error");
    await flow().getByRole("button", { name: "Try again" }).click();
    await step("review").waitFor();
    await flow().getByRole("button", { name: "Cancel" }).click();
    await flow().waitFor({ state: "detached" });
    assert.equal(mock.uploads.length, 1);
  });

  it("says the file cannot be found once it is deleted", async () => {
    rmSync(file);
    await page.getByRole("button", { name: HELP }).click();
    await flow().getByRole("button", { name: "Yes, obfuscate & show me first" }).click();
    await step("cannot").getByText("We can't find this file").waitFor();
    await flow().getByRole("button", { name: "Close" }).first().click();
    await flow().waitFor({ state: "detached" });
  });

  it("files a support ticket from Settings, and fails within the time-out offline", async () => {
    await openPage(page, "/settings");
    const form = page.getByRole("region", { name: "AI Content Feedback" });
    const submit = form.getByRole("button", { name: "Submit report" });
    await form.getByLabel("Describe the issue").fill("   ");
    assert.equal(await submit.isDisabled(), true);
    await form.getByLabel("Category").selectOption("bug");
    await form.getByLabel("Describe the issue").fill("  The narrative names the wrong landlord.  ");
    await form.getByText("43/5000").waitFor();
    await form.getByLabel(/^Your email/).fill("visser@example.com");
    await submit.click();
    await form.getByText("Report submitted — thank you.").waitFor();
    await form.getByText("Our support team will review it and may follow up at visser@example.com.").waitFor();
    const tickets = await page.evaluate(() => window.__identityFake.tickets);
    assert.deepEqual(tickets, [
      {
        type: "bug",
        message: "The narrative names the wrong landlord.",
        uid: null,
        email: "visser@example.com",
        app_version: "0.3.85",
        platform: "unknown",
        status: "open",
        source: "desktop-settings",
      },
    ]);

    await form.getByRole("button", { name: "Submit another report" }).click();
    await page.evaluate(() => (window.__identityFake.offline = true));
    await form.getByLabel("Describe the issue").fill("Offline report");
    await submit.click();
    await form.getByRole("button", { name: "Submitting…" }).waitFor();
    await form
      .getByText("Could not submit your report. Please check your connection and try again.")
      .waitFor({ timeout: 30_000 });
    assert.equal(await form.getByRole("button", { name: "Submit report" }).isDisabled(), false);
    await screenshot(page, "support-ticket-offline");
    // The one console error is the failure's own log line.
    assert.deepEqual(
      errors.filter((e) => !e.startsWith("console: Failed to submit support ticket:")),
      [],
    );
  });
});
