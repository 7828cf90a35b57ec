// The Report page against the real service: its figures are those of
// /reports/full for the same statements, a period can be chosen, and a custom
// category report survives a reload and exports to a workbook.
import assert from "node:assert/strict";
import { existsSync, rmSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { caseStatements, openPage, seedParsedCase, zipEntries } from "./outputs.mjs";
import { closeWelcome, fakeShell, watchErrors } from "./shell.mjs";
import { DEV_ORIGIN, launchBrowser, screenshot, serveDist, serviceJson, startSidecar, tempDir } from "./support.mjs";

const digits = (text) => text.replace(/[^0-9]/g, "");

describe("the Report page", () => {
  let sidecar, site, browser, page, errors, dir, out, statements, full;

  before(async () => {
    dir = tempDir("kestrova-e2e-report-in-");
    out = tempDir("kestrova-e2e-report-out-");
    const started = await Promise.allSettled([startSidecar(), serveDist(), launchBrowser()]);
    [sidecar, site, browser] = started.map((r) => r.value);
    const failed = started.find((r) => r.status === "rejected");
    if (failed) throw failed.reason;
    statements = await seedParsedCase(sidecar, {
      id: "case-report",
      holderName: "Bos vs Bos",
      files: caseStatements(dir),
    });
    full = await serviceJson(sidecar, "POST", "/reports/full", { statements });
    page = await browser.context.newPage();
    errors = watchErrors(page);
    await page.addInitScript(fakeShell, { port: sidecar.port });
    await page.goto(DEV_ORIGIN + "/");
    await closeWelcome(page);
    await page.getByRole("heading", { name: "Bos vs Bos" }).waitFor();
    await openPage(page, "/report");
    await page.getByTestId("report-figures").waitFor();
  });

  after(async () => {
    await browser?.close();
    await site?.close();
    await sidecar?.stop();
    for (const d of [dir, out]) if (d) rmSync(d, { recursive: true, force: true });
  });

  const figure = (name) => page.locator(`[data-figure="${name}"]`).textContent();

  it("shows the figures of the full-period report", async () => {
    assert.ok(full.monthly_breakdown.length > 1);
    assert.equal(digits(await figure("income")), digits(full.total_credit));
    assert.equal(digits(await figure("expenses")), digits(full.total_debit));
    assert.equal(digits(await figure("net")), digits(full.net_flow));
    assert.equal(digits(await figure("opening")), digits(full.opening_balance));
    assert.equal(digits(await figure("closing")), digits(full.closing_balance));
    assert.equal(await figure("transactions"), String(full.transaction_count));
    assert.equal(await figure("flagged"), String(full.flagged_count));
    const categories = Object.keys(full.category_totals).filter((c) => c !== "Uncategorised");
    assert.ok(categories.length > 0);
    for (const c of categories) await page.locator(`[data-category="${c}"]`).waitFor();
    const heads = await page.getByTestId("monthly-matrix").locator("thead th").allTextContents();
    assert.deepEqual(heads.slice(1, 3), ["Jan '24", "Feb '24"]);

    const overview = page.getByRole("region", { name: "Monthly overview" });
    await overview.locator(".recharts-bar-rectangle").first().waitFor();
    assert.deepEqual(await overview.locator(".recharts-legend-item-text").allTextContents(), ["Income", "Expenses"]);
    const tick = overview.locator(".recharts-xAxis-tick-labels .recharts-cartesian-axis-tick-value");
    await tick.first().waitFor();
    const ticks = await tick.allTextContents();
    // The axis carries the year, and months are the interface's own words,
    // never the service's Dutch labels.
    const short = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
    assert.deepEqual(
      ticks,
      full.monthly_breakdown.map((m) => `${short[m.month - 1]} '${String(m.year % 100).padStart(2, "0")}`),
    );
    await page.getByRole("region", { name: "Net flow by month" }).locator(".recharts-line-curve").waitFor();
    const lines = statements.reduce((n, s) => n + s.transactions.length, 0);
    const insights = page.getByRole("region", { name: "Forensic insights" });
    await insights.getByText(`computed locally from ${lines} transactions`).waitFor();
    await insights.getByRole("heading", { name: "Top counterparties" }).waitFor();
    await screenshot(page, "report-full-period");
  });

  it("loads one month from the sidebar", async () => {
    const monthly = await serviceJson(sidecar, "POST", "/reports/monthly", { statements, year: 2024, month: 2 });
    await page.getByRole("navigation", { name: "Period" }).getByRole("button", { name: "February" }).click();
    await page.waitForFunction(
      (want) => document.querySelector('[data-figure="expenses"]')?.textContent.replace(/[^0-9]/g, "") === want,
      digits(monthly.total_debit),
    );
    // Neither statement prints a holder, and the case's name is no holder: the period stands alone.
    assert.equal(await page.locator(".report-subtitle").textContent(), "February 2024");
    await page.getByRole("navigation", { name: "Period" }).getByRole("button", { name: "Full period" }).click();
    await page.waitForFunction(
      (want) => document.querySelector('[data-figure="expenses"]')?.textContent.replace(/[^0-9]/g, "") === want,
      digits(full.total_debit),
    );
  });

  it("keeps a custom report across a reload and exports it", async () => {
    const [key] = Object.keys(full.subcategory_totals);
    await page.getByRole("button", { name: "Add your category report" }).click();
    const dialog = page.getByRole("dialog", { name: "Add custom report" });
    await dialog.getByLabel("Report Name").fill("Household");
    const create = dialog.getByRole("button", { name: "Create Report" });
    assert.equal(await create.isDisabled(), true);
    await dialog.locator("input[type=checkbox]").first().check();
    await create.click();
    await page.locator('[data-custom-report="Household"]').waitFor();
    await page.reload();
    await page.locator('[data-custom-report="Household"]').waitFor();
    assert.ok(key);

    const target = path.join(out, "custom.xlsx");
    await page.evaluate((p) => window.__shell.saveAnswers.push(p), target);
    page.once("dialog", (d) => d.accept());
    const custom = page.locator(".card").filter({ hasText: "Custom reports" });
    await custom.getByRole("button", { name: "Export Excel" }).click();
    await page.waitForFunction(() => window.__shell.saves.length === 1);
    const offered = await page.evaluate(() => window.__shell.saves[0]);
    assert.equal(offered.defaultPath, "Custom_Category_Reports_Full_period.xlsx");
    for (let i = 0; i < 100 && !existsSync(target); i++) await new Promise((r) => setTimeout(r, 100));
    assert.ok(zipEntries(target).includes("xl/workbook.xml"));
    await screenshot(page, "report-custom");
    assert.deepEqual(errors, []);
  });
});
