// The Export page against the real service: every card writes its file in the
// chosen report language, a statement without a verification still exports,
// and one card's failure stays on that card.
import assert from "node:assert/strict";
import { existsSync, rmSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { caseStatements, linesEndInCrLf, openPage, seedParsedCase, startsWith, zipEntries } from "./outputs.mjs";
import { closeWelcome, fakeShell, watchErrors } from "./shell.mjs";
import { DEV_ORIGIN, launchBrowser, runTool, screenshot, serveDist, startSidecar, tempDir } from "./support.mjs";

const pdf = (f) => assert.ok(startsWith(f, "%PDF-"), `${f} is no PDF`);
const workbook = (f) => assert.ok(zipEntries(f).includes("xl/workbook.xml"), `${f} is no workbook`);
const csv = (f) => assert.ok(linesEndInCrLf(f), `${f} has lines without CR LF`);

// Card, button, file suffix, check of the written file.
const EXPORTS = [
  ["Forensic Analysis Report", "Save as PDF", "_forensic.pdf", pdf],
  ["Forensic Analysis Report", "Save as Excel", "_forensic.xlsx", workbook],
  ["Personal Financial Advisor Report", "Save as PDF", "_advisor.pdf", pdf],
  ["Personal Financial Advisor Report", "Save as Excel", "_advisor.xlsx", workbook],
  ["Expenses Report", "Save as PDF", "_expenses.pdf", pdf],
  ["Expenses Report", "Save as Excel", "_expenses.xlsx", workbook],
  ["Statement Integrity Certificate", "Save as PDF", "_integrity_certificate.pdf", pdf],
  ["Excel Workbook (.xlsx)", "Save Excel", "_kestrova.xlsx", workbook],
  ["CSV Spreadsheet (.csv)", "Save CSV", "_transactions.csv", csv],
];

describe("the Export page", () => {
  let sidecar, site, browser, page, errors, dir, out, statements;
  const requests = [];
  // When set, the ING account comes back with this type, as one a case holds from elsewhere.
  let ingType = null;

  before(async () => {
    dir = tempDir("kestrova-e2e-export-in-");
    out = tempDir("kestrova-e2e-export-out-");
    const started = await Promise.allSettled([startSidecar(), serveDist(), launchBrowser()]);
    [sidecar, site, browser] = started.map((r) => r.value);
    const failed = started.find((r) => r.status === "rejected");
    if (failed) throw failed.reason;
    const files = caseStatements(dir);
    statements = await seedParsedCase(sidecar, { id: "case-export", holderName: "Vos vs Vos", files });
    page = await browser.context.newPage();
    errors = watchErrors(page);
    // The ING statement comes back without its verification, as one saved
    // before verifications were kept does.
    await page.route(/\/workspace\/entities\/case-export$/, async (route) => {
      const res = await route.fetch();
      const body = await res.json();
      for (const e of body.workspace.statements) if (e.accountId === "acc-ing") e.verification = null;
      for (const a of body.workspace.activeEntity.accounts) if (ingType && a.id === "acc-ing") a.accountType = ingType;
      await route.fulfill({ response: res, json: body });
    });
    page.on("request", (r) => {
      if (r.url().includes("/export/")) requests.push({ url: r.url(), body: r.postDataJSON() });
    });
    await page.addInitScript(fakeShell, { port: sidecar.port });
    await page.goto(DEV_ORIGIN + "/");
    await closeWelcome(page);
    await page.getByRole("heading", { name: "Vos vs Vos" }).waitFor();
    await openPage(page, "/export");
    await page.getByTestId("export-page").waitFor();
  });

  after(async () => {
    await browser?.close();
    await site?.close();
    await sidecar?.stop();
    for (const d of [dir, out]) if (d) rmSync(d, { recursive: true, force: true });
  });

  const card = (title) => page.locator(`[data-export="${title}"]`);
  const answerSave = (p) => page.evaluate((x) => window.__shell.saveAnswers.push(x), p);

  it("sums up the case and keeps the chosen language across a reload", async () => {
    assert.match(
      await page.getByTestId("export-page").textContent(),
      /All exports include every uploaded statement \(3 statements across Rabobank, ING\)/,
    );
    await page.getByLabel("Report language").selectOption("de");
    await page.reload();
    await page.getByTestId("export-page").waitFor();
    assert.equal(await page.getByLabel("Report language").inputValue(), "de");
  });

  for (const [title, button, suffix, check] of EXPORTS) {
    it(`${title}: ${button} writes its file`, async () => {
      const target = path.join(out, `case${suffix}`);
      await answerSave(target);
      await card(title).getByRole("button", { name: button }).click();
      await card(title).getByText(target).waitFor({ timeout: 120_000 });
      assert.ok(existsSync(target));
      check(target);
      const offered = await page.evaluate(() => window.__shell.saves.at(-1));
      assert.equal(offered.defaultPath, `kestrova_export_3_statements${suffix}`);
    });
  }

  it("sends the forensic report in German, with every statement and its verification or stand-in", () => {
    const body = requests.find((r) => r.url.endsWith("/export/forensic-report-pdf")).body;
    assert.equal(body.language, "de");
    // The case's name ("Vos vs Vos") is not sent as the preparer.
    assert.equal(body.prepared_by, null);
    assert.equal(body.statements.length, 3);
    assert.equal(body.verifications.length, 3);
    // Exported straight from this page: the missing-statement result was asked for, not left out.
    assert.ok(Array.isArray(body.missing_result?.missing_months), "sent without a missing-statement result");
    assert.ok(body.sankey_image === null || !body.sankey_image.startsWith("data:"));
    assert.deepEqual(
      body.account_types,
      Object.fromEntries(statements.map((s, i) => [s.id, i < 2 ? "personal" : "business"])),
    );
    const certificate = requests.find((r) => r.url.endsWith("/export/integrity-certificate")).body;
    assert.equal(certificate.verifications[2], null);
    const text = runTool("pdftotext", [path.join(out, "case_forensic.pdf"), "-"], { encoding: "utf8" });
    assert.match(text, /Zusammenfassung/);
    const sheets = runTool("unzip", ["-p", path.join(out, "case_forensic.xlsx"), "xl/workbook.xml"], {
      encoding: "utf8",
    });
    assert.match(sheets, /name="Zusammenfassung"/);
  });

  it("shows a refused export under its own card and keeps the others' results", async () => {
    await answerSave("relative/report.pdf");
    await card("Statement Integrity Certificate").getByRole("button", { name: "Save PDF again" }).click();
    const failure = card("Statement Integrity Certificate").locator(".export-error");
    await failure.waitFor();
    assert.match(await failure.textContent(), /absolute/i);
    assert.equal(await card("Forensic Analysis Report").locator(".export-ok").count(), 2);
    await screenshot(page, "export-page");
  });

  it("does nothing when the save dialog is cancelled", async () => {
    const before = requests.length;
    await card("CSV Spreadsheet (.csv)").getByRole("button", { name: "Save again" }).click();
    await page.waitForFunction(() => window.__shell.saves.length >= 11);
    assert.equal(requests.length, before);
    // The refused export's reply is the only failed request.
    assert.deepEqual(
      errors.filter((e) => !e.includes("status of 500")),
      [],
    );
    assert.equal(errors.length, 1);
  });

  it("writes the reports of a case whose account has a type the reports do not know, as an account without one", async () => {
    ingType = "checking";
    await page.reload();
    await page.getByTestId("export-page").waitFor();
    for (const [title, button, suffix] of EXPORTS.slice(0, 6)) {
      const target = path.join(out, `checking${suffix}`);
      await answerSave(target);
      await card(title).getByRole("button", { name: button }).click();
      const failure = card(title).locator(".export-error");
      await card(title).getByText(target).or(failure).waitFor({ timeout: 120_000 });
      assert.equal(await failure.count(), 0, `${title}: ${await card(title).textContent()}`);
      assert.ok(existsSync(target));
    }
    const body = requests.findLast((r) => r.url.endsWith("/export/forensic-report-pdf")).body;
    assert.deepEqual(body.account_types, Object.fromEntries(statements.slice(0, 2).map((s) => [s.id, "personal"])));
  });
});
