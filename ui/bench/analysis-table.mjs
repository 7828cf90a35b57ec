// How long the Analysis page takes to sort and to filter a case of 5,000
// transactions in the browser, against the real service: from the click (or
// the keystroke) to the next painted frame with the new rows. Prints the
// median and the slowest of several runs; it asserts nothing.
//   npm run build && node bench/analysis-table.mjs
import { makeStatement, seedStatements } from "../e2e/review-fixtures.mjs";
import { fakeShell } from "../e2e/shell.mjs";
import { DEV_ORIGIN, launchBrowser, serviceJson, startSidecar } from "../e2e/support.mjs";

const STATEMENTS = 10;
const PER_STATEMENT = 500;
const RUNS = 7;
const WORDS = ["Albert Heijn", "Jumbo", "NS Reizigers", "Eneco", "Ziggo", "Kruidvat", "Bol.com", "Huur", "Salaris"];
const CATEGORIES = [
  ["Groceries", "Supermarket"],
  ["Transport", "Public Transport"],
  ["Utilities", "Internet & TV"],
  [null, null],
];

function statements() {
  const out = [];
  let seed = 7;
  const rand = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  for (let s = 0; s < STATEMENTS; s++) {
    const mm = String((s % 12) + 1).padStart(2, "0");
    const lines = Array.from({ length: PER_STATEMENT }, (_, i) => ({
      date: `2023-${mm}-${String((i % 28) + 1).padStart(2, "0")}`,
      description: `${WORDS[Math.floor(rand() * WORDS.length)]} ${1000 + Math.floor(rand() * 9000)}`,
      amount: `${rand() < 0.8 ? "-" : ""}${Math.floor(rand() * 500)}.${String(Math.floor(rand() * 100)).padStart(2, "0")}`,
    }));
    const st = makeStatement({
      id: `bench-${s}`,
      account: "NL44RABO0123456789",
      holder: "Bench",
      lines,
      start: `2023-${mm}-01`,
      end: `2023-${mm}-28`,
    });
    // Categorised already, so the page does not categorise them first.
    st.statement.transactions.forEach((t, i) => ([t.category, t.subcategory] = CATEGORIES[i % CATEGORIES.length]));
    st.statement.transactions[0].category = "Income";
    out.push(st);
  }
  return out;
}

// Runs `act` in the page and answers the milliseconds until `changed()` holds
// and one more frame has been painted.
async function timed(page, act, arg) {
  return page.evaluate(
    ([act, arg]) =>
      new Promise((resolve) => {
        const before = document.querySelector('[data-testid="txn-row"]')?.getAttribute("data-id");
        const count = document.querySelector(".txn-table")?.getAttribute("aria-rowcount");
        const changed = () =>
          document.querySelector('[data-testid="txn-row"]')?.getAttribute("data-id") !== before ||
          document.querySelector(".txn-table")?.getAttribute("aria-rowcount") !== count;
        const t0 = performance.now();
        if (act === "sort") {
          [...document.querySelectorAll(".sort-btn")].find((b) => b.textContent.startsWith(arg)).click();
        } else {
          const input = document.querySelector('input[aria-label="Search transactions"]');
          const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
          set.call(input, arg);
          input.dispatchEvent(new Event("input", { bubbles: true }));
        }
        // The new rows may already be in place when the event returns.
        let committed = null;
        const wait = () => {
          if (!changed()) return requestAnimationFrame(wait);
          committed ??= performance.now() - t0;
          requestAnimationFrame(() => resolve({ committed, painted: performance.now() - t0 }));
        };
        if (changed()) committed = performance.now() - t0;
        wait();
      }),
    [act, arg],
  );
}

const stat = (ms) => {
  const s = [...ms].sort((a, b) => a - b);
  return `median ${s[Math.floor(s.length / 2)].toFixed(1)} ms, slowest ${s[s.length - 1].toFixed(1)} ms`;
};
const summary = (runs) =>
  `to new rows ${stat(runs.map((r) => r.committed))}; to the painted frame ${stat(runs.map((r) => r.painted))} (${runs.length} runs)`;

const sidecar = await startSidecar();
const browser = await launchBrowser();
try {
  await seedStatements(sidecar, { id: "bench-case", holderName: "Bench", statements: statements() });
  let t = Date.now();
  await serviceJson(sidecar, "GET", "/workspace/entities/bench-case");
  console.log(`the service answers the case in ${Date.now() - t} ms`);
  const page = await browser.context.newPage();
  await page.addInitScript(fakeShell, { port: sidecar.port });
  await page.addInitScript(() => window.localStorage.setItem("kestrova_welcome_seen", "true"));
  await page.goto(DEV_ORIGIN + "/");
  await page
    .getByRole("button", { name: "Get started →" })
    .click({ timeout: 5000 })
    .catch(() => {});
  const t0 = Date.now();
  await page.goto(DEV_ORIGIN + "/transactions");
  await page.locator('.txn-table[aria-rowcount="5000"]').waitFor({ timeout: 60_000 });
  console.log(`5,000 rows shown ${Date.now() - t0} ms after opening /transactions`);

  const sorts = [];
  for (let i = 0; i < RUNS; i++) {
    sorts.push(await timed(page, "sort", "Amount"));
    sorts.push(await timed(page, "sort", "Description"));
  }
  const filters = [];
  for (let i = 0; i < RUNS; i++) {
    filters.push(await timed(page, "filter", i % 2 ? "jumbo" : "heijn"));
    filters.push(await timed(page, "filter", ""));
  }
  console.log(`sort:   ${summary(sorts)}`);
  console.log(`filter: ${summary(filters)}`);
} finally {
  await browser.close();
  await sidecar.stop();
}
