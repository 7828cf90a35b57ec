// The built interface in Chromium, loaded from the development origin, against
// the real service: start-up inside the shell (a stand-in bridge hands over the
// service's port), outside it, and a service that never starts.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { DEV_ORIGIN, launchBrowser, routeDefaultPort, serveDist, startSidecar } from "./support.mjs";

// Installed before the page's own scripts, with the shell bridge's surface:
// `get_sidecar_port` answers null for the first `nullReplies` calls, then the
// port; `sidecar-error` is sent once when `error` is given. It also records
// when the port was handed over and when the splash and the landing view were
// first seen.
function fakeShell({ port, nullReplies, error }) {
  const handlers = new Map();
  const seen = { portAt: null, splashAt: null, landingAt: null, polls: 0 };
  window.__seen = seen;
  window.__KESTROVA__ = Object.freeze({
    invoke: async (command) => {
      if (command !== "get_sidecar_port") throw new Error(`Unknown command: ${command}`);
      seen.polls += 1;
      if (port === null || seen.polls <= nullReplies) return null;
      if (seen.portAt === null) seen.portAt = performance.now();
      return port;
    },
    listen: (event, handler) => {
      if (!handlers.has(event)) handlers.set(event, new Set());
      handlers.get(event).add(handler);
      if (event === "sidecar-error" && error) setTimeout(() => handler(error), 300);
      return () => handlers.get(event).delete(handler);
    },
  });
  new MutationObserver(() => {
    const now = performance.now();
    if (seen.splashAt === null && document.querySelector('[data-testid="splash"]')) seen.splashAt = now;
    if (seen.landingAt === null && document.querySelector('[data-testid="home"]')) seen.landingAt = now;
  }).observe(document, { childList: true, subtree: true });
}

function watchOnly() {
  const seen = { splashAt: null, landingAt: null };
  window.__seen = seen;
  new MutationObserver(() => {
    const now = performance.now();
    if (seen.splashAt === null && document.querySelector('[data-testid="splash"]')) seen.splashAt = now;
    if (seen.landingAt === null && document.querySelector('[data-testid="home"]')) seen.landingAt = now;
  }).observe(document, { childList: true, subtree: true });
}

describe("interface start-up in a browser", () => {
  let sidecar;
  let site;
  let browser;

  // Whatever did start is kept, so that `after` ends it when another part failed.
  before(async () => {
    // With the model ready, the header reads "Engine Ready" once the port is known.
    const [s, d, b] = await Promise.allSettled([startSidecar({ model: "tiny" }), serveDist(), launchBrowser()]);
    sidecar = s.value;
    site = d.value;
    browser = b.value;
    const failed = [s, d, b].find((r) => r.status === "rejected");
    if (failed) throw failed.reason;
  });

  after(async () => {
    await browser?.close();
    await site?.close();
    await sidecar?.stop();
  });

  it("leaves the splash once the shell hands over the service's port", async () => {
    const page = await browser.context.newPage();
    const requests = [];
    page.on("request", (r) => requests.push(r.url()));
    await page.addInitScript(fakeShell, { port: sidecar.port, nullReplies: 3, error: null });
    await page.goto(DEV_ORIGIN + "/");

    await page.getByText("Starting secure local engine...").waitFor();
    assert.equal(await page.getByTestId("home").count(), 0);
    await page.getByTestId("home").waitFor({ timeout: 15_000 });
    assert.equal(await page.getByTestId("splash").count(), 0);
    await page.getByText("Engine Ready").waitFor();

    const seen = await page.evaluate(() => window.__seen);
    assert.ok(seen.polls >= 4, `asked for the port ${seen.polls} times`);
    assert.ok(seen.landingAt - seen.portAt >= 1150, `revealed ${seen.landingAt - seen.portAt} ms after the port`);

    // The page's own origin reaches the service on that port.
    const health = await page.evaluate(async (port) => {
      const res = await fetch(`http://127.0.0.1:${port}/health`);
      return { status: res.status, body: await res.json() };
    }, sidecar.port);
    assert.equal(health.status, 200);
    assert.equal(health.body.status, "ok");
    assert.equal(health.body.version, "v16.0-NATIVE-TEXT-ALPHA");

    const strays = requests.filter(
      (u) => !u.startsWith(DEV_ORIGIN) && !u.startsWith(`http://127.0.0.1:${sidecar.port}/`),
    );
    assert.deepEqual(strays, []);
    await page.close();
  });

  it("shows the interface at once outside the shell", async () => {
    const page = await browser.context.newPage();
    await routeDefaultPort(page, sidecar);
    await page.addInitScript(watchOnly);
    await page.goto(DEV_ORIGIN + "/");
    await page.getByTestId("home").waitFor();
    const seen = await page.evaluate(() => window.__seen);
    assert.equal(seen.splashAt, null);
    assert.equal(await page.title(), "Kestrova");
    assert.equal(await page.evaluate(() => document.documentElement.lang), "en");
    await page.close();
  });

  it("says why when the shell cannot start the service", async () => {
    const page = await browser.context.newPage();
    const message = "Sidecar not found: /opt/kestrova/kestrova-sidecar";
    await page.addInitScript(fakeShell, { port: null, nullReplies: 0, error: message });
    await page.goto(DEV_ORIGIN + "/");
    const alert = page.getByRole("alert");
    await alert.waitFor();
    const text = await alert.textContent();
    assert.match(text, /The local engine could not be started\./);
    assert.ok(text.includes(message), text);
    assert.equal(await page.getByText("Starting secure local engine...").count(), 0);
    assert.equal(await page.getByTestId("home").count(), 0);
    await page.close();
  });
});
