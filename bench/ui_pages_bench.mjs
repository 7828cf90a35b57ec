// Every page of a 480-statement case (10 accounts × 48 months, 19,200 lines)
// in Chromium against the real service: the case is stored through the
// workspace routes, then opened on Home and walked through the analysis
// screens as a user clicks them, and each page is opened afresh by its
// address. For each step: the time to the page's content, the time until the
// main thread is quiet (the end of its last task over 50 ms), the longest task,
// and how often the window read the case. Run by hand after building the
// service and the interface:
//   node bench/ui_pages_bench.mjs [accounts] [months] [lines]
import { createServer } from "node:http";
import { performance } from "node:perf_hooks";
import { forensicCase, storeCase } from "../ui/e2e/analysis-case.mjs";
import { fakeShell } from "../ui/e2e/shell.mjs";
import {
  DEV_ORIGIN,
  DEV_PORT,
  distDir,
  distFile,
  launchBrowser,
  serviceJson,
  startSidecar,
} from "../ui/e2e/support.mjs";

const [accounts, months, lines] = [2, 3, 4].map((i, k) =>
  Number(process.argv[i] ?? [10, 48, 40][k]),
);
const CASE = "entity-forensic";
// Quiet: no task over 50 ms for this long after the content shows.
const QUIET_MS = 2000;
const STEP_TIMEOUT_MS = 120_000;

// What shows that each page is drawn; `nav` is its button in the analysis bar.
const PAGES = [
  {
    name: "Analysis",
    path: "/transactions",
    ready: ".txn-table tbody tr[data-testid=txn-row]",
  },
  {
    name: "Missing",
    path: "/missing",
    ready: "[data-testid=missing-page] button:has-text('Re-scan')",
  },
  { name: "Reports", path: "/report", ready: "[data-testid=report-figures]" },
  {
    name: "Money Flow",
    path: "/money-flow",
    ready: "[aria-label='Money-flow graph']",
  },
  {
    name: "Cash Flow",
    path: "/cash-flow",
    ready: "[aria-label='Cash-flow diagram']",
  },
  {
    name: "Export",
    path: "/export",
    ready: "[data-testid=export-page] .page-body",
  },
];
const HOME_READY = "[data-account-id]";

// The interface build on the development origin's own port, as a plain server:
// a routed browser context would send the service's requests through the route.
function serveFromLoopback(root) {
  const server = createServer((req, res) => {
    const { contentType, body } = distFile(root, req.url);
    res.writeHead(200, { "Content-Type": contentType });
    res.end(body);
  });
  return new Promise((resolve, reject) => {
    server.on("error", reject);
    server.listen(DEV_PORT, "127.0.0.1", () =>
      resolve({ close: () => new Promise((r) => server.close(() => r())) }),
    );
  });
}

function watchLongTasks() {
  window.__long = [];
  new PerformanceObserver((l) =>
    l.getEntries().forEach((e) => window.__long.push(e)),
  ).observe({
    type: "longtask",
    buffered: true,
  });
}

// From `t0` (page time) until `selector` shows, then until the main thread has
// had QUIET_MS without a long task.
async function measure(page, t0, selector) {
  await page.locator(selector).first().waitFor({ timeout: STEP_TIMEOUT_MS });
  const content = (await page.evaluate(() => performance.now())) - t0;
  for (;;) {
    const { now, lastEnd } = await page.evaluate(() => ({
      now: performance.now(),
      lastEnd: Math.max(
        0,
        ...window.__long.map((e) => e.startTime + e.duration),
      ),
    }));
    if (now - Math.max(lastEnd, t0 + content) >= QUIET_MS) break;
    if (now - t0 > STEP_TIMEOUT_MS) throw new Error(`${selector}: never quiet`);
    await page.waitForTimeout(200);
  }
  const tasks = await page.evaluate(
    (t0) =>
      window.__long
        .filter((e) => e.startTime + e.duration > t0)
        .map((e) => e.duration),
    t0,
  );
  const lastEnd = await page.evaluate(
    (t0) => Math.max(t0, ...window.__long.map((e) => e.startTime + e.duration)),
    t0,
  );
  return {
    content,
    quiet: Math.max(content, lastEnd - t0),
    longest: Math.max(0, ...tasks),
    tasks,
  };
}

// When the window's read of the case ended (page time), so that the interface's own part of a
// first load shows beside the service's.
const readEnd = (page) =>
  page.evaluate(
    (id) =>
      performance
        .getEntriesByType("resource")
        .filter((e) => e.name.endsWith(`/workspace/entities/${id}`))
        .map((e) => e.responseEnd)[0] ?? 0,
    CASE,
  );

const caseReads = (page) =>
  page.evaluate(
    (id) =>
      performance
        .getEntriesByType("resource")
        .filter((e) => e.name.endsWith(`/workspace/entities/${id}`)).length,
    CASE,
  );

async function freshPage(browser, sidecar) {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 1280, height: 720 });
  await page.addInitScript(fakeShell, { port: sidecar.port });
  await page.addInitScript((entity) => {
    localStorage.setItem("kestrova.onboarding_seen_v1", "1");
    localStorage.setItem("kestrova.last_active_entity_id", entity);
  }, CASE);
  await page.addInitScript(watchLongTasks);
  page.on("pageerror", (err) => console.log(`page error: ${err.message}`));
  return page;
}

const fmt = (ms) => `${(ms / 1000).toFixed(2)} s`;
const line = (name, m, reads) =>
  `${name.padEnd(12)} content ${fmt(m.content).padStart(8)}  quiet ${fmt(m.quiet).padStart(8)}  longest task ${String(Math.round(m.longest)).padStart(5)} ms  tasks >200 ms ${m.tasks.filter((d) => d > 200).length}${reads === undefined ? "" : `  case reads ${reads}`}`;

// Home, then each analysis screen by its button, in one window.
async function walk(browser, sidecar) {
  const page = await freshPage(browser, sidecar);
  await page.goto(DEV_ORIGIN + "/");
  const home = await measure(page, 0, HOME_READY);
  console.log(
    `${line("Home", home, await caseReads(page))}  read ended at ${fmt(await readEnd(page))}`,
  );
  const steps = [
    {
      name: "Overview",
      button: () => page.getByRole("button", { name: "View Only" }),
      ready: "[data-testid=statements-page]",
    },
    {
      ...PAGES[0],
      button: () => page.getByRole("button", { name: "Analysis View" }),
    },
    ...PAGES.slice(1).map((p) => ({
      ...p,
      button: () =>
        page
          .getByRole("navigation", { name: "Analysis screens" })
          .getByRole("button", { name: p.name }),
    })),
  ];
  for (const p of steps) {
    const button = p.button();
    await button.waitFor({ timeout: STEP_TIMEOUT_MS });
    const t0 = await page.evaluate(() => performance.now());
    await button.click();
    console.log(
      line(p.name, await measure(page, t0, p.ready), await caseReads(page)),
    );
  }
  await page.close();
}

// Each page by its address in a fresh window (a reload, a deep link).
async function deepLinks(browser, sidecar) {
  for (const p of [{ name: "Home", path: "/", ready: HOME_READY }, ...PAGES]) {
    const page = await freshPage(browser, sidecar);
    await page.goto(DEV_ORIGIN + p.path);
    const m = await measure(page, 0, p.ready);
    console.log(
      `${line(p.name, m, await caseReads(page))}  read ended at ${fmt(await readEnd(page))}`,
    );
    await page.close();
  }
}

const sidecar = await startSidecar();
const site = await serveFromLoopback(distDir);
const browser = await launchBrowser({ routed: false });
try {
  const kase = forensicCase({ accounts, months, lines });
  let t = performance.now();
  const stored = await storeCase(sidecar, CASE, kase);
  const rows = stored.reduce((n, s) => n + s.transactions.length, 0);
  console.log(
    `${stored.length} statements, ${rows} lines stored in ${fmt(performance.now() - t)}`,
  );
  t = performance.now();
  await serviceJson(sidecar, "GET", `/workspace/entities/${CASE}`);
  console.log(
    `the service answers GET /workspace/entities/${CASE} in ${fmt(performance.now() - t)}`,
  );
  console.log("in one window, from Home through each screen's button:");
  await walk(browser, sidecar);
  console.log("each page opened afresh by its address:");
  await deepLinks(browser, sidecar);
} finally {
  await browser.close();
  await site.close();
  await sidecar.stop();
}
