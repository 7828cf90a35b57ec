// The forensic insights panel in Chromium, and its figures beside the ones
// the service prints in the forensic report for the same case.
import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { falkCase, statementRecord, storeCase } from "./analysis-case.mjs";
import { openView } from "./analysis-view.mjs";
import { bundle } from "./bundle.mjs";
import { launchBrowser, runTool, screenshot, serveDist, serviceJson, startSidecar, tempDir } from "./support.mjs";

describe("forensic insights", () => {
  let sidecar, site, browser, dir, statements, page;
  const errors = [];

  before(async () => {
    dir = tempDir("kestrova-e2e-insights-");
    const started = await Promise.allSettled([startSidecar(), serveDist(), launchBrowser()]);
    [sidecar, site, browser] = started.map((r) => r.value);
    const failed = started.find((r) => r.status === "rejected");
    if (failed) throw failed.reason;
    statements = await storeCase(sidecar, "entity-falk", falkCase());
    page = await openView(browser, sidecar, "/cash-flow", errors, "entity-falk");
    await page.getByRole("img", { name: "Cash-flow diagram" }).waitFor();
    const harness = await bundle("tools/insights-harness.tsx", "Insights");
    await page.addStyleTag({ content: harness.css });
    await page.addScriptTag({ content: harness.code });
  });

  after(async () => {
    await browser?.close();
    await site?.close();
    await sidecar?.stop();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  const mount = (props) =>
    page.evaluate((p) => {
      document.getElementById("insights-host")?.remove();
      const host = document.createElement("div");
      host.id = "insights-host";
      host.style.cssText = "position:fixed;inset:0;overflow:auto;background:#f1f5f9;padding:24px;z-index:100";
      document.body.append(host);
      window.Insights.mount(host, p);
    }, props);

  it("shows the panel with its verdict, and nothing for a period without lines", async () => {
    const n = statements.reduce((c, s) => c + s.transactions.length, 0);
    await mount({
      statements,
      periodStart: null,
      periodEnd: null,
      currencyConfig: { symbol: "€", position: "prefix" },
    });
    const panel = page.getByRole("region", { name: "Forensic insights" });
    await panel.getByText(`computed locally from ${n} transactions`).waitFor();
    const verdicts = [
      "Conforms to Benford",
      "Acceptable conformity",
      "Marginal — worth a look",
      "Deviates — review",
      "Too few transactions for a verdict",
    ];
    const shown = await panel.locator(".fi-verdict").textContent();
    assert.ok(verdicts.includes(shown), shown);
    assert.match(await panel.textContent(), /MAD \d\.\d{4}/);
    await panel.getByText("Balance timeline").waitFor();
    await panel.locator(".recharts-line").first().waitFor();
    await panel.getByRole("cell", { name: "Huur Woning" }).first().waitFor();
    await screenshot(page, "forensic-insights");

    await mount({
      statements,
      periodStart: "2030-01-01",
      periodEnd: "2030-12-31",
      currencyConfig: { symbol: "€", position: "prefix" },
    });
    await page.waitForFunction(() => document.getElementById("insights-host")?.childElementCount === 0);
  });

  it("agrees with the forensic report on first digits and recurring payments", async () => {
    const mine = await page.evaluate((list) => {
      const lines = window.Insights.periodTransactions(list, null, null);
      return { digits: window.Insights.benford(lines), recurring: window.Insights.recurring(lines) };
    }, statements);
    const pdf = path.join(dir, "forensic.pdf");
    const reply = await serviceJson(sidecar, "POST", "/export/forensic-report-pdf", {
      statements,
      verifications: [],
      output_path: pdf,
      use_ai_narrative: false,
      language: "en",
    });
    assert.equal(reply.success, true, JSON.stringify(reply));
    const text = runTool("pdftotext", ["-layout", pdf, "-"], { encoding: "utf8" }).replace(/\s+/g, " ");
    assert.ok(text.includes(`(MAD ${mine.digits.mad.toFixed(4)})`), "the printed deviation differs");
    assert.ok(
      text.includes(`${(mine.digits.roundRate * 100).toFixed(1)}% of ${mine.digits.roundBase} amounts`),
      "the printed round amounts differ",
    );
    // The chart prints each digit's share with one decimal; with the same n that fixes each count.
    for (const row of mine.digits.rows) assert.ok(text.includes(row.actual.toFixed(1)), `digit ${row.digit}`);
    assert.ok(mine.recurring.length >= 2, JSON.stringify(mine.recurring));
    for (const r of mine.recurring) {
      assert.match(text, new RegExp(`${r.merchant} ${r.cadence} .{0,30}${r.count}× ${r.lastDate}`), r.merchant);
    }
    assert.equal(text.match(/\d+× \d{4}-\d{2}-\d{2}/g)?.length ?? 0, Math.min(10, mine.recurring.length));
  });

  it("counts 150 amounts the same way the service does", async () => {
    // Counts 53, 26, 19, 15, 12, 10, 7, 5, 3 of the digits 1 to 9.
    const counts = [53, 26, 19, 15, 12, 10, 7, 5, 3];
    const lines = counts.flatMap((c, i) =>
      Array.from({ length: c }, (_, k) => ({
        date: `2024-05-${String(1 + (k % 28)).padStart(2, "0")}`,
        description: `LINE ${k}`,
        amount: `-${i + 1}${k % 10}.${String(k).padStart(2, "0").slice(-2)}`,
      })),
    );
    const s = statementRecord({
      id: "digits-1",
      bank: "ING",
      number: "NL11INGB0001112223",
      masked: "****2223",
      holder: "Ruben Falk",
      start: "2024-05-01",
      end: "2024-05-31",
      opening: "100000.00",
      lines,
    });
    const mine = await page.evaluate(
      (list) => window.Insights.benford(window.Insights.periodTransactions(list, null, null)),
      [s],
    );
    assert.deepEqual(
      mine.rows.map((r) => r.count),
      counts,
    );
    assert.equal(mine.verdict, "marginal");
    const pdf = path.join(dir, "digits.pdf");
    await serviceJson(sidecar, "POST", "/export/forensic-report-pdf", {
      statements: [s],
      verifications: [],
      output_path: pdf,
      use_ai_narrative: false,
      language: "en",
    });
    const text = runTool("pdftotext", ["-layout", pdf, "-"], { encoding: "utf8" }).replace(/\s+/g, " ");
    // The same raw deviation; the printed verdict is judged after the sampling-noise allowance.
    assert.ok(text.includes(`Conforms to Benford's Law (MAD ${mine.mad.toFixed(4)})`), "printed verdict");
  });

  it("logged no error", () => {
    assert.deepEqual(errors.flat(), []);
  });
});
