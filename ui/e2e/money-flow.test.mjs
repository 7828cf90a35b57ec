// The money-flow page in Chromium against the real service, and the
// interface's graph beside the service's /reports/money-flow for one case.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { falkCase, storeCase } from "./analysis-case.mjs";
import { openView } from "./analysis-view.mjs";
import { bundleModule } from "./bundle.mjs";
import { launchBrowser, screenshot, serveDist, serviceJson, startSidecar } from "./support.mjs";

const cents = (text) => Math.round(Number(text) * 100);

// Waits until the layout has come to rest `count` times in all.
async function settled(page, count) {
  await page.waitForFunction((n) => performance.getEntriesByName("money-flow-layout").length >= n, count);
}

async function discCount(page) {
  return page.locator(".mf-node").count();
}

async function clickNode(page, id) {
  await page.locator(`.mf-node[data-id="${id}"] .mf-disc`).click();
}

describe("money-flow page", () => {
  let sidecar, site, browser, statements, page;
  const errors = [];

  before(async () => {
    const started = await Promise.allSettled([startSidecar(), serveDist(), launchBrowser()]);
    [sidecar, site, browser] = started.map((r) => r.value);
    const failed = started.find((r) => r.status === "rejected");
    if (failed) throw failed.reason;
    statements = await storeCase(sidecar, "entity-falk", falkCase());
    page = await openView(browser, sidecar, "/money-flow", errors, "entity-falk");
    await page.getByRole("img", { name: "Money-flow graph" }).waitFor();
    await settled(page, 1);
  });

  after(async () => {
    await browser?.close();
    await site?.close();
    await sidecar?.stop();
  });

  it("agrees with the service's graph on counts and totals to the cent", async () => {
    const service = await serviceJson(sidecar, "POST", "/reports/money-flow", { statements });
    await page.addScriptTag({ content: await bundleModule("src/pages/moneyflow/graph.ts", "FlowGraph") });
    const mine = await page.evaluate((list) => window.FlowGraph.buildMoneyFlowGraph(list), statements);
    for (const field of ["transaction_count", "period_start", "period_end", "period_label", "account_holder"]) {
      assert.equal(mine[field], service[field], field);
    }
    for (const field of ["total_debit", "total_credit", "total_flagged", "total_untraced", "missing_total_flow"]) {
      assert.equal(cents(mine[field]), cents(service[field]), field);
    }
    // Per account and category: the same lines and the same money.
    const categories = (g) => {
      const byId = new Map(g.nodes.map((n) => [n.id, n]));
      return g.nodes
        .filter((n) => n.node_type === "account")
        .flatMap((a, i) =>
          a.children.map((c) => {
            const n = byId.get(c);
            return `${i}|${n.label}|${n.transaction_count}|${cents(n.total_flow)}|${cents(n.net_flow)}`;
          }),
        )
        .sort();
    };
    assert.deepEqual(categories(mine), categories(service));
    assert.equal(mine.nodes.filter((n) => n.node_type === "account").length, 2);
  });

  it("shows the central node with its children, and follows expand and collapse", async () => {
    assert.equal(await discCount(page), 3);
    await screenshot(page, "money-flow");
    await clickNode(page, "acct_2223");
    await settled(page, 2);
    const withCategories = await discCount(page);
    assert.ok(withCategories > 3, `${withCategories}`);
    await clickNode(page, "cat_Groceries_2223");
    await settled(page, 3);
    assert.equal(await discCount(page), withCategories + 2);
    await screenshot(page, "money-flow-expanded");
    // Folding the account closes its open category too.
    await clickNode(page, "acct_2223");
    await settled(page, 4);
    assert.equal(await discCount(page), 3);
    await clickNode(page, "acct_2223");
    await settled(page, 5);
    assert.equal(await discCount(page), withCategories);
  });

  it("takes a drag for no click", async () => {
    // A click on the background clears the selection.
    const area = await page.getByRole("img", { name: "Money-flow graph" }).boundingBox();
    await page.mouse.click(area.x + 20, area.y + 160);
    await page.getByRole("complementary", { name: "Node details" }).waitFor({ state: "detached" });
    const before = await discCount(page);
    const box = await page.locator('.mf-node[data-id="acct_5556"] .mf-disc').boundingBox();
    const x = box.x + box.width / 2;
    const y = box.y + box.height / 2;
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + 5, y, { steps: 2 });
    await page.mouse.move(x + 10, y, { steps: 2 });
    await page.mouse.up();
    await settled(page, 6);
    assert.equal(await discCount(page), before);
    assert.equal(await page.getByRole("complementary", { name: "Node details" }).count(), 0);
  });

  it("zooms no further than its limits, and fit returns to 1", async () => {
    const svg = page.getByRole("img", { name: "Money-flow graph" });
    const box = await svg.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    for (let i = 0; i < 40; i++) await page.mouse.wheel(0, -100);
    await page.waitForFunction(() => document.querySelector(".mf-svg")?.getAttribute("data-scale") === "5");
    await page.getByRole("button", { name: "Fit" }).click();
    assert.equal(await svg.getAttribute("data-scale"), "1");
    for (let i = 0; i < 40; i++) await page.getByRole("button", { name: "Zoom out" }).click();
    assert.equal(await svg.getAttribute("data-scale"), "0.25");
    await page.getByRole("button", { name: "Fit" }).click();
    assert.equal(await page.evaluate(() => window.scrollY), 0);
  });

  it("opens a node's lines in the drawer, found by id across statements", async () => {
    await clickNode(page, "acct_2223");
    const panel = page.getByRole("complementary", { name: "Node details" });
    await panel.getByText("Total flow").waitFor();
    await panel.getByText("Net Flow").waitFor();
    const rows = panel.locator(".mf-row");
    const ing = statements.filter((s) => s.account_number_masked === "****2223");
    assert.equal(
      await rows.count(),
      ing.reduce((n, s) => n + s.transactions.length, 0),
    );
    await rows.first().click();
    const drawer = page.getByRole("dialog", { name: "Transaction" });
    await drawer.waitFor();
    assert.equal(await drawer.getByTitle("Previous transaction in this node").isDisabled(), true);
    assert.match(await drawer.textContent(), new RegExp(ing[0].transactions[0].description));
    // The first line of February has the same row number as January's first.
    const february = ing[1].transactions[0];
    await rows.nth(ing[0].transactions.length).click();
    assert.match(await drawer.locator("header").textContent(), new RegExp(`#${february.row_number}${february.date}`));
    assert.match(await drawer.textContent(), new RegExp(february.description));
    await screenshot(page, "money-flow-drawer");
    await drawer.getByTitle("Next transaction in this node").click();
    assert.match(await drawer.textContent(), new RegExp(ing[1].transactions[1].description));
  });

  it("logged no error", () => {
    assert.deepEqual(errors.flat(), []);
  });
});
