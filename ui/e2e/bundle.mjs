// The interface's own modules as one script for a page, so a browser test can
// call a function of the product directly in the real engine.
import { execFileSync } from "node:child_process";
import path from "node:path";
import { build } from "vite";
import { uiDir } from "./support.mjs";

// The module as a script that sets window[name], with the styles it imports.
export async function bundle(relative, name) {
  const out = await build({
    configFile: false,
    logLevel: "silent",
    root: uiDir,
    define: { "process.env.NODE_ENV": '"production"' },
    build: {
      write: false,
      minify: false,
      lib: { entry: path.join(uiDir, relative), name, formats: ["iife"], fileName: () => `${name}.js` },
    },
  });
  const chunks = (Array.isArray(out) ? out : [out]).flatMap((o) => o.output);
  return {
    code: chunks.find((c) => c.type === "chunk").code,
    css: chunks
      .filter((c) => c.type === "asset" && String(c.fileName).endsWith(".css"))
      .map((c) => String(c.source))
      .join("\n"),
  };
}

export async function bundleModule(relative, name) {
  return (await bundle(relative, name)).code;
}

// The whole interface built into outDir with the scripted identity backend
// (window.__identityFake) in place of the cloud's.
export function buildWithFakeIdentity(outDir) {
  execFileSync("npx", ["vite", "build", "--outDir", outDir, "--emptyOutDir", "--logLevel", "error"], {
    cwd: uiDir,
    env: { ...process.env, VITE_KESTROVA_IDENTITY: "fake" },
    stdio: "inherit",
  });
}
