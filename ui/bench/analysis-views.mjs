// Times the analysis views on a large case in Chromium against the real
// service: how long the cash-flow diagram takes to draw and the money-flow
// layout to come to rest. Prints the figures; asserts nothing.
//   npm run build && node bench/analysis-views.mjs [transactions]
import { largeCase, storeCase } from "../e2e/analysis-case.mjs";
import { openView } from "../e2e/analysis-view.mjs";
import { launchBrowser, serveDist, startSidecar } from "../e2e/support.mjs";

const count = Number(process.argv[2] ?? 10_000);
const RUNS = 3;

const sidecar = await startSidecar();
const site = await serveDist();
const browser = await launchBrowser();
try {
  await storeCase(sidecar, "entity-large", largeCase(count));
  const errors = [];
  const cash = [];
  const flow = [];
  for (let run = 0; run < RUNS; run++) {
    const page = await openView(browser, sidecar, "/", errors, "entity-large");
    await page.getByRole("heading", { name: "Large Case" }).waitFor({ timeout: 120_000 });
    // From the click on the view to its drawing on screen.
    await page.evaluate(() => window.history.pushState({}, "", "/transactions"));
    const t0 = await page.evaluate(() => {
      const start = performance.now();
      window.history.pushState({}, "", "/cash-flow");
      window.dispatchEvent(new PopStateEvent("popstate"));
      return start;
    });
    await page.locator('.cf-node[data-id="account"]').waitFor({ timeout: 60_000 });
    cash.push((await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r(performance.now()))))) - t0);

    const t1 = await page.evaluate(() => {
      const start = performance.now();
      window.history.pushState({}, "", "/money-flow");
      window.dispatchEvent(new PopStateEvent("popstate"));
      return start;
    });
    await page.waitForFunction(() => performance.getEntriesByName("money-flow-layout").length > 0, null, {
      timeout: 60_000,
    });
    const [layout] = await page.evaluate(() =>
      performance.getEntriesByName("money-flow-layout").map((e) => [e.duration, e.startTime + e.duration]),
    );
    flow.push({ layout: layout[0], total: layout[1] - t1 });
    await page.close();
  }
  const fmt = (ms) => `${Math.round(ms)} ms`;
  console.log(`${count} transactions, ${RUNS} runs`);
  console.log(`cash-flow diagram drawn after: ${cash.map(fmt).join(", ")}`);
  console.log(`money-flow layout at rest after: ${flow.map((f) => fmt(f.layout)).join(", ")} (simulation)`);
  console.log(`money-flow from navigation to rest: ${flow.map((f) => fmt(f.total)).join(", ")}`);
  if (errors.flat().length > 0) console.log("errors:", errors.flat());
} finally {
  await browser.close();
  await site.close();
  await sidecar.stop();
}
