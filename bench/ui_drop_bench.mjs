// How much the interface's import queue adds to parsing: ten statements
// dropped on one account card at once, from the drop to all ten done, against
// the sum of the same ten /parse calls made directly. Run by hand after
// building the service and the interface:
//   node bench/ui_drop_bench.mjs
import { rmSync } from "node:fs";
import { createServer } from "node:http";
import { performance } from "node:perf_hooks";
import { closeWelcome, fakeShell } from "../ui/e2e/shell.mjs";
import { tenStatements } from "../ui/e2e/statements.mjs";
import {
  DEV_ORIGIN,
  DEV_PORT,
  distDir,
  distFile,
  launchBrowser,
  seedCase,
  serviceJson,
  startSidecar,
  tempDir,
} from "../ui/e2e/support.mjs";

// Seven rounds: on a machine others use, single drops swing by half their time.
const ROUNDS = 7;

const dir = tempDir("kestrova-bench-drop-");
const files = Object.values(tenStatements(dir));
const sidecar = await startSidecar({ model: "tiny" });
const site = await serveFromLoopback(distDir);
// Not routed: a context with a route of Playwright's sends every request of the page through
// it, the service's CORS preflights included, uncached; the desktop window talks to the
// service directly.
const browser = await launchBrowser({ routed: false });

// The interface build on the development origin's own port, as a plain server.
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

async function directParses() {
  let total = 0;
  for (const file of files) {
    const t0 = performance.now();
    const reply = await serviceJson(sidecar, "POST", "/parse", {
      file_path: file,
      auth_token: null,
      pdf_password: null,
    });
    total += performance.now() - t0;
    if (!reply.statement)
      throw new Error(`${file} did not parse: ${reply.error}`);
  }
  return total;
}

async function dropRound(round) {
  const id = `bench-${round}`;
  await seedCase(sidecar, {
    id,
    holderName: `Bench ${round}`,
    accounts: [{ id: `acc-${round}`, bankName: "Rabobank" }],
  });
  const page = await browser.context.newPage();
  await page.addInitScript(fakeShell, { port: sidecar.port });
  await page.addInitScript(
    (entity) => localStorage.setItem("kestrova.last_active_entity_id", entity),
    id,
  );
  await page.addInitScript(() => {
    window.__long = [];
    new PerformanceObserver((l) =>
      l.getEntries().forEach((e) => window.__long.push(e)),
    ).observe({ entryTypes: ["longtask"] });
  });
  await page.goto(DEV_ORIGIN + "/");
  if (round === 0) await closeWelcome(page);
  await page.getByText("Drop statements here").waitFor();
  const box = await page.getByTestId("drop-zone").boundingBox();
  const elapsed = await page.evaluate(
    ({ paths, x, y }) =>
      new Promise((resolve) => {
        const t0 = performance.now();
        window.__dropAt = t0;
        const done = () =>
          document.querySelectorAll('.queue-row[data-status="done"]').length ===
          paths.length;
        new MutationObserver((_, observer) => {
          if (!done()) return;
          observer.disconnect();
          resolve(performance.now() - t0);
        }).observe(document.body, {
          subtree: true,
          childList: true,
          attributes: true,
        });
        window.__shell.emit("file-drop", { paths, x, y });
      }),
    { paths: files, x: box.x + box.width / 2, y: box.y + box.height / 2 },
  );
  if (process.env.DROP_TRACE) {
    const trace = await page.evaluate(() =>
      performance
        .getEntriesByType("resource")
        .filter((e) => e.name.includes("127.0.0.1"))
        .map(
          (e) =>
            `${e.name.split("/").slice(3).join("/")} ${e.startTime.toFixed(0)} +${e.duration.toFixed(0)}`,
        ),
    );
    console.log(
      `drop at ${(await page.evaluate(() => window.__dropAt)).toFixed(0)}`,
    );
    console.log(trace.join("\n"));
  }
  // Tasks of the page's main thread over 50 ms while the drop was taken in.
  const long = await page.evaluate(() =>
    window.__long
      .filter((e) => e.startTime + e.duration >= window.__dropAt)
      .map((e) => e.duration),
  );
  if (process.env.DROP_TRACE)
    console.log("long tasks", long.map((d) => d.toFixed(0)).join(" "));
  await page.close();
  return { elapsed, longest: Math.max(0, ...long), long: long.length };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

try {
  await directParses(); // warm-up
  const direct = [];
  const dropped = [];
  const longTasks = [];
  for (let round = 0; round < ROUNDS; round++) {
    direct.push(await directParses());
    const { elapsed, longest, long } = await dropRound(round);
    dropped.push(elapsed);
    longTasks.push(`${long} (longest ${longest.toFixed(0)} ms)`);
  }
  const d = median(direct);
  const q = median(dropped);
  console.log(
    `sum of ten /parse calls: median ${d.toFixed(0)} ms (${direct.map((x) => x.toFixed(0)).join(", ")})`,
  );
  console.log(
    `drop of ten to all done: median ${q.toFixed(0)} ms (${dropped.map((x) => x.toFixed(0)).join(", ")})`,
  );
  console.log(`long tasks during each drop: ${longTasks.join(", ")}`);
  console.log(`ratio: ${(q / d).toFixed(2)}x`);
} finally {
  await browser.close();
  await site.close();
  await sidecar.stop();
  rmSync(dir, { recursive: true, force: true });
}
