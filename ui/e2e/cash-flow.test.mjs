// The cash-flow page and the report image, in Chromium against the real
// service with the Falk case stored through the workspace routes.
import assert from "node:assert/strict";
import { existsSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { falkCase, storeCase } from "./analysis-case.mjs";
import { bundleModule } from "./bundle.mjs";
import { openView } from "./analysis-view.mjs";
import { launchBrowser, runTool, screenshot, serveDist, serviceJson, startSidecar, tempDir } from "./support.mjs";

function pngSize(buffer) {
  assert.equal(buffer.subarray(1, 4).toString("latin1"), "PNG");
  return { width: buffer.readUInt32BE(16), height: buffer.readUInt32BE(20) };
}

describe("cash-flow page", () => {
  let sidecar, site, browser, dir, statements;
  const errors = [];

  before(async () => {
    dir = tempDir("kestrova-e2e-cashflow-");
    const started = await Promise.allSettled([startSidecar(), serveDist(), launchBrowser()]);
    [sidecar, site, browser] = started.map((r) => r.value);
    const failed = started.find((r) => r.status === "rejected");
    if (failed) throw failed.reason;
    statements = await storeCase(sidecar, "entity-falk", falkCase());
  });

  after(async () => {
    await browser?.close();
    await site?.close();
    await sidecar?.stop();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  it("shows the headings and categories, and unfolds a category", async () => {
    const page = await openView(browser, sidecar, "/cash-flow", errors, "entity-falk");
    const diagram = page.getByRole("img", { name: "Cash-flow diagram" });
    await diagram.waitFor();
    await page.getByText("Cash Flow", { exact: true }).waitFor();
    await page.getByText("Ruben Falk · click a category to break it down").waitFor();
    for (const text of ["MONEY IN", "MONEY OUT"]) await diagram.getByText(text, { exact: true }).waitFor();
    for (const label of ["Groceries", "Housing", "Income"]) {
      await diagram
        .getByText(new RegExp(`^${label}€`))
        .first()
        .waitFor();
    }
    await screenshot(page, "cash-flow");

    const groceries = diagram.locator('[data-id="out:cat:Groceries"]');
    await groceries.locator(".cf-toggle").waitFor();
    await groceries.click();
    await diagram.getByText(/^Supermarket · €/).waitFor();
    await diagram.getByText(/^Bakery · €/).waitFor();
    assert.match(await diagram.getByText(/^Groceries · /).textContent(), /^Groceries · €/);
    await screenshot(page, "cash-flow-expanded");
    await groceries.click();
    await diagram.getByText(/^Supermarket · €/).waitFor({ state: "detached" });

    // A month without lines.
    await page.getByRole("radio", { name: "Month" }).click();
    await page.getByLabel("Select year").selectOption("2024");
    await page.getByLabel("Select month").selectOption({ label: "March 2024" });
    await diagram.waitFor();
    await page.close();
  });

  it("draws the report image at 2000 × 1200 and the forensic PDF carries it", async () => {
    const page = await openView(browser, sidecar, "/cash-flow", errors, "entity-falk");
    await page.getByRole("img", { name: "Cash-flow diagram" }).waitFor();
    await page.addScriptTag({ content: await bundleModule("src/pages/cashflow/reportImage.ts", "CashFlowImage") });
    const drawn = await page.evaluate(async (list) => {
      const image = await window.CashFlowImage.cashFlowReportImage(list);
      const ampersand = await window.CashFlowImage.cashFlowReportImage([
        {
          ...list[0],
          account_holder: "Bob & <Co>",
          transactions: list[0].transactions.map((t) => ({ ...t, category: "Food & Drink <Home>" })),
        },
      ]);
      // Pixels of the PNG itself, read back through a canvas.
      const img = new Image();
      img.src = "data:image/png;base64," + image;
      await img.decode();
      const canvas = document.createElement("canvas");
      canvas.width = img.width;
      canvas.height = img.height;
      const ctx = canvas.getContext("2d");
      ctx.drawImage(img, 0, 0);
      const at = (x, y) => Array.from(ctx.getImageData(x, y, 1, 1).data);
      return { image, ampersand: ampersand !== null, corner: at(2, 2), account: at(1000, 632) };
    }, statements);
    const image = drawn.image;
    assert.deepEqual(drawn.corner, [255, 255, 255, 255]);
    const [r, g, b] = drawn.account;
    assert.ok(
      Math.abs(r - 0x63) < 12 && Math.abs(g - 0x66) < 12 && Math.abs(b - 0xf1) < 12,
      `account bar ${drawn.account}`,
    );
    assert.equal(drawn.ampersand, true);
    const png = Buffer.from(image, "base64");
    assert.deepEqual(pngSize(png), { width: 2000, height: 1200 });
    writeFileSync(path.join(dir, "out.png"), png);

    const pdf = path.join(dir, "forensic.pdf");
    const reply = await serviceJson(sidecar, "POST", "/export/forensic-report-pdf", {
      statements,
      verifications: [],
      output_path: pdf,
      sankey_image: image,
      use_ai_narrative: false,
      language: "en",
    });
    assert.equal(reply.success, true, JSON.stringify(reply));
    assert.ok(existsSync(pdf));
    const list = runTool("pdfimages", ["-list", pdf], { encoding: "utf8" });
    const sizes = list
      .split("\n")
      .slice(2)
      .map((l) => l.trim().split(/\s+/))
      .filter((c) => c.length > 4)
      .map((c) => [Number(c[3]), Number(c[4])]);
    assert.ok(
      sizes.some(([w, h]) => w * 3 === h * 5),
      `no 5:3 image in the PDF:\n${list}`,
    );
    assert.ok(readFileSync(pdf).length > 0);
    await page.close();
  });

  it("says so when the case holds no statements", async () => {
    await serviceJson(sidecar, "POST", "/workspace/entities", { id: "entity-empty", holderName: "Nobody" });
    const page = await openView(browser, sidecar, "/cash-flow", errors, "entity-empty");
    await page.getByText("No statements loaded.").waitFor();
    await page.getByRole("button", { name: "Upload statements" }).waitFor();
    await page.close();
  });

  it("logged no error", () => {
    assert.deepEqual(errors.flat(), []);
  });
});
