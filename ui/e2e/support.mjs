// Shared pieces of the browser tests: the real service on a free port with a
// fresh HOME, the built interface served on the development origin, and
// Debian's Chromium driven through playwright-core.
import { execFileSync, spawn } from "node:child_process";
import {
  copyFileSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  rmSync,
  statSync,
  writeFileSync,
} from "node:fs";
import { request as httpRequest } from "node:http";
import net from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const here = path.dirname(fileURLToPath(import.meta.url));
export const uiDir = path.resolve(here, "..");
export const distDir = path.join(uiDir, "dist");
export const sidecarPath =
  process.env.KESTROVA_SIDECAR ?? path.resolve(uiDir, "..", "build", "bin", "kestrova-sidecar");
export const binDir = path.dirname(sidecarPath);
export const chromiumPath = process.env.KESTROVA_CHROMIUM ?? "/usr/bin/chromium";

// Runs an outside program (pdftotext, unzip, ...) to its end, as execFileSync
// does. One that crashes by a signal is run once more, with the crash written
// to the test's output; a second crash fails the test.
export function runTool(file, args, options = {}) {
  try {
    return execFileSync(file, args, options);
  } catch (err) {
    if (!err.signal) throw err;
    console.error(`[${file} ended by ${err.signal}; run once more] ${err.stderr ?? ""}`);
    try {
      return execFileSync(file, args, options);
    } catch (again) {
      if (again.signal) again.message = `${file} ended by ${err.signal}, then by ${again.signal}: ${again.message}`;
      throw again;
    }
  }
}

// The service allows exactly this origin besides the shell's own.
// How long a statement that no strategy verifies may take to be offered for mapping: two
// reads, each bounded by the service's budget.
export const MAPPING_OFFER_MS = 120_000;

export const DEV_PORT = 1420;
export const DEV_ORIGIN = `http://127.0.0.1:${DEV_PORT}`;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// One connection per request: a kept-alive connection that the service closed
// while a test was busy elsewhere would fail the next request at random.
export function http(method, url, body) {
  return new Promise((resolve, reject) => {
    const payload = body === undefined ? undefined : JSON.stringify(body);
    const req = httpRequest(
      url,
      {
        method,
        agent: false,
        headers:
          payload === undefined
            ? {}
            : { "Content-Type": "application/json", "Content-Length": Buffer.byteLength(payload) },
      },
      (res) => {
        const chunks = [];
        res.on("data", (c) => chunks.push(c));
        res.on("end", () => resolve({ status: res.statusCode, text: Buffer.concat(chunks).toString("utf8") }));
        res.on("error", reject);
      },
    );
    req.on("error", reject);
    req.end(payload);
  });
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.on("error", reject);
    srv.listen(0, "127.0.0.1", () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

const OUTSIDE_ENDPOINTS = [
  "KESTROVA_COMMUNITY_API",
  "KESTROVA_FETCH_PROFILES_API",
  "KESTROVA_PROFILE_API",
  "KESTROVA_RULES_API",
  "KESTROVA_SUPPORT_API",
  "KESTROVA_UPDATE_META_API",
  "KESTROVA_MODEL_MIRROR_URL",
  "KESTROVA_MODEL_HUB_URL",
];

// Starts kestrova-sidecar with its own HOME and waits for /health to say ok.
// With `model: "tiny"` the project's tiny model is made and selected, so the
// local model is ready and imports are open; without it the model stays
// unavailable (its download can only reach a closed port). `env` adds to the
// service's environment. The workspace starts empty: its settings say the demo
// case was already seeded, unless `demoCase` lets the first start seed it.
export async function startSidecar({ model = null, env = {}, demoCase = false } = {}) {
  if (!existsSync(sidecarPath)) {
    throw new Error(`service binary not found at ${sidecarPath} (build it first, or set KESTROVA_SIDECAR)`);
  }
  const home = mkdtempSync(path.join(tmpdir(), "kestrova-e2e-home-"));
  if (!demoCase) markDemoCaseSeeded(home);
  const port = await freePort();
  // Every outside endpoint goes to a loopback port where nothing listens.
  const closed = `http://127.0.0.1:${await freePort()}`;
  const outside = Object.fromEntries(OUTSIDE_ENDPOINTS.map((name) => [name, closed]));
  const child = spawn(sidecarPath, ["--port", String(port)], {
    env: { ...process.env, ...outside, ...env, HOME: home },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  const keep = (chunk) => {
    output = (output + chunk).slice(-8000);
  };
  child.stdout.on("data", keep);
  child.stderr.on("data", keep);
  let exited = null;
  child.on("exit", (code, signal) => (exited = { code, signal }));

  const stop = async () => {
    if (exited === null) {
      child.kill("SIGTERM");
      for (let i = 0; i < 50 && exited === null; i++) await sleep(100);
      if (exited === null) child.kill("SIGKILL");
    }
    rmSync(home, { recursive: true, force: true });
  };

  const deadline = Date.now() + 30_000;
  for (;;) {
    if (exited !== null) {
      await stop();
      throw new Error(`service exited early (${JSON.stringify(exited)}):\n${output}`);
    }
    try {
      const res = await http("GET", `http://127.0.0.1:${port}/health`);
      if (res.status === 200 && JSON.parse(res.text).status === "ok") break;
    } catch {
      // not listening yet
    }
    if (Date.now() > deadline) {
      await stop();
      throw new Error(`service did not answer /health on port ${port}:\n${output}`);
    }
    await sleep(100);
  }
  const base = `http://127.0.0.1:${port}`;
  const sidecar = { port, home, base, stop, output: () => output };
  if (model === "tiny") {
    try {
      await selectTinyModel(sidecar);
    } catch (err) {
      await stop();
      throw err;
    }
  }
  return sidecar;
}

function markDemoCaseSeeded(home) {
  const shipped = path.join(binDir, "data", "default_settings.json");
  const settings = JSON.parse(readFileSync(shipped, "utf8"));
  settings.demo_case_seeded = true;
  const root = path.join(home, ".kestrova");
  mkdirSync(root, { mode: 0o700 });
  writeFileSync(path.join(root, "settings.json"), `${JSON.stringify(settings, null, 2)}\n`);
}

async function selectTinyModel(sidecar) {
  const file = path.join(sidecar.home, "tiny-qwen2.gguf");
  execFileSync(path.join(binDir, "kestrova-tiny-model"), [file], { stdio: "ignore" });
  await serviceJson(sidecar, "POST", "/model/select-custom", { path: file });
  const deadline = Date.now() + 60_000;
  for (;;) {
    const status = await serviceJson(sidecar, "GET", "/model/status");
    if (status.state === "ready") return;
    if (Date.now() > deadline) throw new Error(`the tiny model did not become ready: ${JSON.stringify(status)}`);
    await sleep(100);
  }
}

// JSON from the service, for checks made beside the browser.
export async function serviceJson(sidecar, method, route, body) {
  const res = await http(method, sidecar.base + route, body);
  if (res.status < 200 || res.status > 299) throw new Error(`${method} ${route} answered ${res.status}: ${res.text}`);
  return JSON.parse(res.text);
}

// A case with accounts, stored through the workspace routes as the interface
// would store it.
export async function seedCase(sidecar, { id, holderName, accounts = [] }) {
  await serviceJson(sidecar, "POST", "/workspace/entities", { id, holderName });
  for (const a of accounts) {
    await serviceJson(sidecar, "POST", "/workspace/account", {
      id: a.id,
      entity_id: id,
      bankName: a.bankName,
      accountNumber: a.accountNumber ?? "",
      accountType: a.accountType ?? "personal",
      accountHolder: a.accountHolder ?? "",
    });
  }
}

// Statement PDFs from the project's generator: built-in layouts by name and
// layouts of one's own ({name, base, ...}); answers name -> absolute path.
export function makeStatements(dir, { names = [], layouts = [] } = {}) {
  const tool = path.join(binDir, "statement-fixtures");
  if (names.length > 0) execFileSync(tool, ["--out", dir, ...names], { stdio: "ignore" });
  for (const layout of layouts) {
    const file = path.join(dir, `${layout.name}.layout.json`);
    writeFileSync(file, JSON.stringify(layout));
    execFileSync(tool, ["--layout", file, "--out", dir], { stdio: "ignore" });
  }
  const out = {};
  for (const n of [...names, ...layouts.map((l) => l.name)]) out[n] = path.join(dir, `${n}.pdf`);
  return out;
}

// The same bytes under another name.
export function copyAs(file, name) {
  const target = path.join(path.dirname(file), name);
  copyFileSync(file, target);
  return target;
}

export function tempDir(prefix) {
  return mkdtempSync(path.join(tmpdir(), prefix));
}

const MIME = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".json": "application/json",
};

// The build the browser answers the development origin with (see
// launchBrowser): the interface build, or another build folder. The browser
// serves it itself, so no port is taken and the browser tests of several
// checkouts on one machine never collide.
let servedRoot = distDir;

export async function serveDist(root = distDir) {
  if (!existsSync(path.join(root, "index.html"))) {
    throw new Error(`no interface build in ${root} (run npm run build first)`);
  }
  servedRoot = root;
  return {
    close: async () => {
      servedRoot = distDir;
    },
  };
}

// The file of a build that answers a URL of the development origin: unknown paths get
// index.html, so path routes load.
export function distFile(root, url) {
  const urlPath = decodeURIComponent(new URL(url, DEV_ORIGIN).pathname);
  let file = path.join(root, path.normalize(urlPath));
  if (!file.startsWith(root) || !existsSync(file) || !statSync(file).isFile()) {
    file = path.join(root, "index.html");
  }
  return { contentType: MIME[path.extname(file)] ?? "application/octet-stream", body: readFileSync(file) };
}

// Every request to the development origin is answered from the served build
// inside the browser context; unknown paths get index.html so path routes load.
async function routeDist(context) {
  await context.route(
    (url) => url.origin === DEV_ORIGIN,
    (route) => {
      const { contentType, body } = distFile(servedRoot, route.request().url());
      return route.fulfill({ status: 200, contentType, body });
    },
  );
}

// A page answered from inside the browser has no address of its own, so
// Chromium would treat it as public and refuse its requests to loopback.
const ROUTED_ARGS = ["--disable-features=LocalNetworkAccessChecks"];

export async function launchBrowser({ args = [], routed = true } = {}) {
  const profile = mkdtempSync(path.join(tmpdir(), "kestrova-e2e-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      ...(routed ? ROUTED_ARGS : []),
      ...args,
    ],
  });
  if (routed) await routeDist(context);
  return {
    context,
    close: async () => {
      // A request still in flight when the test ends (a page loading its next chunk) is
      // answered by the closing context itself; its handler's late answer is no failure.
      if (routed) await context.unrouteAll({ behavior: "ignoreErrors" });
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Outside the shell the interface talks to the service's default port; a test
// sends those requests to its own service instead, so it never touches
// whatever else listens on that port.
export async function routeDefaultPort(page, sidecar) {
  await page.route(/^http:\/\/127\.0\.0\.1:8000\//, (route) =>
    route.continue({ url: route.request().url().replace("127.0.0.1:8000", `127.0.0.1:${sidecar.port}`) }),
  );
}

// Where screenshots of the journeys go (in the build folder, never in git).
export const screenshotDir =
  process.env.KESTROVA_SCREENSHOTS ?? path.resolve(uiDir, "..", "build", "test-output", "ui");

// A full-page picture is taken from the top: taken while scrolled, sticky
// headers would be drawn where the scroll left them, in mid-page.
export async function screenshot(page, name) {
  mkdirSync(screenshotDir, { recursive: true });
  const scrolled = await page.evaluate(() => {
    const at = [window.scrollX, window.scrollY];
    window.scrollTo(0, 0);
    return at;
  });
  await page.screenshot({ path: path.join(screenshotDir, `${name}.png`), fullPage: true });
  await page.evaluate(([x, y]) => window.scrollTo(x, y), scrolled);
}
