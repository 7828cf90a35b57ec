// Shared pieces of the browser tests: the real service on a free port with a
// fresh HOME, the built interface served on the development origin, and
// Debian's Chromium driven through playwright-core.
import { spawn } from "node:child_process";
import { createReadStream, existsSync, mkdtempSync, rmSync, statSync } from "node:fs";
import { createServer } from "node:http";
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
export const chromiumPath = process.env.KESTROVA_CHROMIUM ?? "/usr/bin/chromium";

// The service allows exactly this origin besides the shell's own.
export const DEV_PORT = 1420;
export const DEV_ORIGIN = `http://127.0.0.1:${DEV_PORT}`;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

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
export async function startSidecar() {
  if (!existsSync(sidecarPath)) {
    throw new Error(`service binary not found at ${sidecarPath} (build it first, or set KESTROVA_SIDECAR)`);
  }
  const home = mkdtempSync(path.join(tmpdir(), "kestrova-e2e-home-"));
  const port = await freePort();
  // Every outside endpoint goes to a loopback port where nothing listens.
  const closed = `http://127.0.0.1:${await freePort()}`;
  const outside = Object.fromEntries(OUTSIDE_ENDPOINTS.map((name) => [name, closed]));
  const child = spawn(sidecarPath, ["--port", String(port)], {
    env: { ...process.env, ...outside, HOME: home },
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
      const res = await fetch(`http://127.0.0.1:${port}/health`);
      if (res.ok && (await res.json()).status === "ok") break;
    } catch {
      // not listening yet
    }
    if (Date.now() > deadline) {
      await stop();
      throw new Error(`service did not answer /health on port ${port}:\n${output}`);
    }
    await sleep(100);
  }
  return { port, home, stop, output: () => output };
}

const MIME = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".json": "application/json",
};

// Serves the interface build on the development origin; unknown paths get
// index.html so path routes load.
export async function serveDist() {
  if (!existsSync(path.join(distDir, "index.html"))) {
    throw new Error(`no interface build in ${distDir} (run npm run build first)`);
  }
  const server = createServer((req, res) => {
    const urlPath = decodeURIComponent(new URL(req.url, DEV_ORIGIN).pathname);
    let file = path.join(distDir, path.normalize(urlPath));
    if (!file.startsWith(distDir) || !existsSync(file) || !statSync(file).isFile()) {
      file = path.join(distDir, "index.html");
    }
    res.writeHead(200, { "Content-Type": MIME[path.extname(file)] ?? "application/octet-stream" });
    createReadStream(file).pipe(res);
  });
  await new Promise((resolve, reject) => {
    server.once("error", (err) =>
      reject(
        err.code === "EADDRINUSE"
          ? new Error(`port ${DEV_PORT} is taken; the browser tests need the development origin ${DEV_ORIGIN}`)
          : err,
      ),
    );
    server.listen(DEV_PORT, "127.0.0.1", resolve);
  });
  return {
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}

export async function launchBrowser() {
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
    ],
  });
  return {
    context,
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}
