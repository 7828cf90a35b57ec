// The interface's production bundle: what the first page loads (the page, its
// style sheet, its entry script and the chunks that script imports at once),
// gzipped, and each chunk that is loaded later. Run after `npm run build` in ui/:
//   node bench/ui_bundle_size.mjs
import { readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { gzipSync } from "node:zlib";

const dist = path.resolve(
  path.dirname(fileURLToPath(import.meta.url)),
  "..",
  "ui",
  "dist",
);
const html = readFileSync(path.join(dist, "index.html"), "utf8");
const gz = (file) =>
  gzipSync(readFileSync(path.join(dist, file)), { level: 9 }).length;
const kb = (n) => `${(n / 1024).toFixed(1)} kB`;

const first = new Set(["index.html"]);
for (const m of html.matchAll(/(?:src|href)="\/([^"]+\.(?:js|css))"/g))
  first.add(m[1]);
// Static imports of the entry, followed once.
const queue = [...first].filter((f) => f.endsWith(".js"));
while (queue.length > 0) {
  const file = queue.pop();
  const text = readFileSync(path.join(dist, file), "utf8");
  for (const m of text.matchAll(
    /(?:^|[;\n])\s*import\s*(?:[^"'()]*?from\s*)?["']\.\/([^"']+\.js)["']/g,
  )) {
    const dep = path.join("assets", m[1]);
    if (!first.has(dep)) {
      first.add(dep);
      queue.push(dep);
    }
  }
}
const firstTotal = [...first].reduce((n, f) => n + gz(f), 0);
console.log(`first page: ${kb(firstTotal)} gzipped (${[...first].join(", ")})`);
for (const f of readdirSync(path.join(dist, "assets"))) {
  const rel = path.join("assets", f);
  if (!first.has(rel) && f.endsWith(".js"))
    console.log(`  later: ${f} ${kb(gz(rel))} gzipped`);
}
