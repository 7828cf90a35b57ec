// The interface's own modules as one script for a page, so a browser test can
// call a function of the product directly in the real engine.
import path from "node:path";
import { build } from "vite";
import { uiDir } from "./support.mjs";

export async function bundleModule(relative, name) {
  const out = await build({
    configFile: false,
    logLevel: "silent",
    root: uiDir,
    build: {
      write: false,
      minify: false,
      lib: { entry: path.join(uiDir, relative), name, formats: ["iife"], fileName: () => `${name}.js` },
    },
  });
  const chunks = (Array.isArray(out) ? out : [out]).flatMap((o) => o.output);
  return chunks.find((c) => c.type === "chunk").code;
}
