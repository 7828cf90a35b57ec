// Every page of a two-bank case at the smallest supported window (1280 × 720)
// and at 1440 × 900, in the interface inside the shell against the real
// service, with an update on offer: no text of a page header wraps, the page
// is never wider than the window, nothing covers a primary button, and the
// money-flow graph opens in view. A picture of each page is kept.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { falkCase, statementRecord, storeCase } from "./analysis-case.mjs";
import { fakeShell, watchErrors } from "./shell.mjs";
import { DEV_ORIGIN, launchBrowser, screenshot, startSidecar } from "./support.mjs";
import { openPage } from "./outputs.mjs";

const CASE = "entity-falk";

// The Falk case under a long name, with a third account whose number is of
// the longest kind.
const LONG_IBAN = "MT84MALT011000012345MTLCAST001S";
function fitCase() {
  const kase = falkCase();
  const statement = statementRecord({
    id: "bov-1",
    bank: "Bank of Valletta",
    number: LONG_IBAN,
    masked: "****001S",
    holder: "Ruben Falk",
    start: "2024-01-01",
    end: "2024-02-29",
    opening: "800.00",
    lines: [
      // A category longer than the table's column.
      {
        date: "2024-01-01",
        description: "ADVOCATENKANTOOR",
        amount: "-120.00",
        category: "Professional Services Consultancy",
      },
      { date: "2024-02-03", description: "TRANSFER FROM R FALK", amount: "400.00", category: "Transfer" },
      { date: "2024-02-17", description: "VALLETTA RENT", amount: "-650.00", category: "Housing", subcategory: "Rent" },
    ],
  });
  // A file name longer than its row.
  statement.file_name = "running_balance_en_bank_of_valletta_january_february_2024_final.pdf";
  // A case name of the length lawyers give them.
  kase.holderName = "Ruben Falk — estate and household accounts 2019–2024";
  kase.accounts.push({
    id: "acc-bov",
    bankName: "Bank of Valletta",
    accountNumber: LONG_IBAN,
    statements: [statement],
  });
  return kase;
}

// Path, what shows that the page is drawn, and the picture's name.
const PAGES = [
  { path: "/", ready: (p) => p.getByTestId("home"), name: "home" },
  { path: "/statements", ready: (p) => p.getByText("Transactions — "), name: "import-overview" },
  { path: "/transactions", ready: (p) => p.getByTestId("txn-row").first(), name: "analysis" },
  { path: "/missing", ready: (p) => p.getByTestId("missing-page"), name: "missing" },
  { path: "/money-flow", ready: (p) => p.getByRole("img", { name: "Money-flow graph" }), name: "money-flow" },
  { path: "/cash-flow", ready: (p) => p.getByRole("img", { name: "Cash-flow diagram" }), name: "cash-flow" },
  { path: "/report", ready: (p) => p.getByTestId("report-figures"), name: "report" },
  { path: "/export", ready: (p) => p.getByTestId("export-page"), name: "export" },
  { path: "/entities", ready: (p) => p.getByTestId("cases"), name: "cases" },
  { path: "/settings", ready: (p) => p.getByTestId("settings-page"), name: "settings" },
  // Signed out, the account page is the sign-in page.
  { path: "/account", ready: (p) => p.getByTestId("login-page"), name: "sign-in" },
];

const SIZES = [
  { width: 1280, height: 720 },
  { width: 1440, height: 900 },
];

// What is rough about the page as drawn: wrapped header text, a page wider
// than the window, a primary button another element covers (each button is
// brought to the middle of the window first, so a fixed notice is caught
// wherever the button sits).
function fitProblems() {
  const problems = [];
  const root = document.documentElement;
  if (root.scrollWidth > window.innerWidth + 1) problems.push(`the page is ${root.scrollWidth}px wide`);
  const walker = document.createTreeWalker(
    document.querySelector(".page-header") ?? document.body,
    NodeFilter.SHOW_TEXT,
  );
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    if (!document.querySelector(".page-header") || !n.textContent.trim()) continue;
    const range = document.createRange();
    range.selectNodeContents(n);
    const rects = [...range.getClientRects()].filter((r) => r.width > 0);
    const lines = new Set(rects.map((r) => Math.round(r.top)));
    if (lines.size > 1) problems.push(`header text "${n.textContent.trim()}" wraps over ${lines.size} lines`);
    for (const r of rects) {
      if (r.right > window.innerWidth + 1) problems.push(`header text "${n.textContent.trim()}" leaves the window`);
    }
  }
  for (const b of document.querySelectorAll("button.btn-primary")) {
    if (b.getClientRects().length === 0) continue;
    b.scrollIntoView({ block: "center", inline: "center" });
    const r = b.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    if (hit && !b.contains(hit)) {
      const by = hit.closest("[class]")?.className ?? hit.tagName;
      problems.push(`"${b.textContent.trim()}" is covered by ${by}`);
    }
  }
  // A badge is read whole: it never runs past the cell that holds it.
  for (const b of document.querySelectorAll(".badge")) {
    const cell = b.closest("td, th");
    if (!cell || b.getClientRects().length === 0) continue;
    if (b.getBoundingClientRect().right > cell.getBoundingClientRect().right + 1)
      problems.push(`badge "${b.textContent.trim()}" is cut by its cell`);
  }
  // An account number is read and compared digit by digit: never broken over lines.
  const numbers = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let n = numbers.nextNode(); n; n = numbers.nextNode()) {
    for (const m of n.textContent.matchAll(/\b[A-Z]{2}\d{2}[A-Z0-9]{10,30}\b/g)) {
      const range = document.createRange();
      range.setStart(n, m.index);
      range.setEnd(n, m.index + m[0].length);
      const lines = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
      if (lines.size > 1) problems.push(`account number ${m[0]} wraps`);
    }
  }
  // A file name on a row is one line, never broken inside a word: cut with an
  // ellipsis, it keeps its whole name in its tooltip.
  for (const el of document.querySelectorAll(".queue-row span")) {
    const name = el.textContent.trim();
    if (el.children.length > 0 || !/\.pdf$/i.test(name) || el.getClientRects().length === 0) continue;
    const range = document.createRange();
    range.selectNodeContents(el);
    const lines = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
    if (lines.size > 1) problems.push(`file name "${name}" wraps over ${lines.size} lines`);
    if (el.scrollWidth > el.clientWidth + 1 && el.title !== name)
      problems.push(`file name "${name}" is cut without its whole name in its tooltip`);
  }
  window.scrollTo(0, 0);
  return problems;
}

// Words of another language, or a number in another format, on the page: the
// service's Dutch month labels ("Maart", "Maa"), "Sept" among three-letter
// months, and euro amounts grouped with dots ("€ 53.659").
function languageProblems() {
  const text = document.body.innerText;
  const found = [];
  const foreign = /\b(Januari|Februari|Maart|Mei|Juni|Juli|Augustus|Oktober|Maa|Okt|Sept)\b/gi;
  for (const m of text.matchAll(foreign)) found.push(m[0]);
  for (const m of text.matchAll(/€\s?-?\d{1,3}(?:\.\d{3})+(?![\d.])/g)) found.push(m[0]);
  for (const m of text.matchAll(/€\s?-?[\d.]+,\d{1,2}(?!\d)/g)) found.push(m[0]);
  return [...new Set(found)];
}

// Tab stops a screen reader would announce without a name: each focusable
// element needs a label or a title, or text where its role takes its name
// from it (a chart's drawing does not).
function unnamedTabStops() {
  const NAMED_BY_CONTENT = "a, button, summary, option, [role=tab], [role=button], [role=link], [role=menuitem]";
  const focusable = "a[href], button, input, select, textarea, [tabindex]";
  const named = (el) =>
    (el.getAttribute("aria-label") ?? "").trim() ||
    (el.getAttribute("aria-labelledby") ?? "")
      .split(/\s+/)
      .some((id) => document.getElementById(id)?.textContent.trim()) ||
    (el.getAttribute("title") ?? "").trim() ||
    (el.labels && [...el.labels].some((l) => l.textContent.trim())) ||
    (el.getAttribute("placeholder") ?? "").trim() ||
    (el.matches(NAMED_BY_CONTENT) && el.textContent.trim());
  return [...document.querySelectorAll(focusable)]
    .filter((el) => el.tabIndex >= 0 && !el.disabled && el.getClientRects().length > 0 && !named(el))
    .map((el) => el.outerHTML.slice(0, 120));
}

describe("every page at 1280 × 720 and 1440 × 900", () => {
  let sidecar, browser, page, errors;

  before(async () => {
    const started = await Promise.allSettled([startSidecar(), launchBrowser()]);
    [sidecar, browser] = started.map((r) => r.value);
    const failed = started.find((r) => r.status === "rejected");
    if (failed) throw failed.reason;
    await storeCase(sidecar, CASE, fitCase());
    page = await browser.context.newPage();
    errors = watchErrors(page);
    await page.addInitScript(
      ({ entity }) => {
        localStorage.setItem("kestrova.onboarding_seen_v1", "1");
        localStorage.setItem("kestrova.last_active_entity_id", entity);
      },
      { entity: CASE },
    );
    await page.addInitScript(fakeShell, { port: sidecar.port, update: { rid: 1, version: "9.9.9" } });
    await page.setViewportSize(SIZES[0]);
    await page.goto(DEV_ORIGIN + "/");
    await page.getByRole("button", { name: "View Only" }).click();
    await page.getByTestId("statements-page").waitFor();
    // The update notice stays on every page until dismissed.
    await page.getByText("Kestrova update available").waitFor();
  });

  after(async () => {
    await browser?.close();
    await sidecar?.stop();
  });

  for (const size of SIZES) {
    for (const p of PAGES) {
      it(`${p.name} fits at ${size.width} × ${size.height}`, async () => {
        await page.setViewportSize(size);
        await openPage(page, p.path);
        await p.ready(page).waitFor();
        await page.waitForTimeout(300);
        await screenshot(page, `fit-${p.name}-${size.width}x${size.height}`);
        assert.deepEqual(await page.evaluate(fitProblems), []);
        assert.deepEqual(await page.evaluate(languageProblems), []);
        assert.deepEqual(await page.evaluate(unnamedTabStops), []);
      });
    }
  }

  it("opens the money-flow graph in view at 1280 × 720", async () => {
    await page.setViewportSize(SIZES[0]);
    await openPage(page, "/money-flow");
    const graph = page.getByRole("img", { name: "Money-flow graph" });
    await graph.waitFor();
    const box = await graph.boundingBox();
    assert.ok(box.y + box.height / 2 < SIZES[0].height, `the graph's middle is at ${box.y + box.height / 2}px`);
  });

  it("lays out the AI-content dialog at 1280 × 720", async () => {
    await page.setViewportSize(SIZES[0]);
    await openPage(page, "/");
    await page.getByRole("button", { name: "Report AI-generated content" }).click();
    const dialog = page.getByRole("dialog", { name: "Report AI-generated content" });
    await dialog.getByLabel("Describe the issue").waitFor();
    await screenshot(page, "fit-ai-content-dialog-1280x720");
    // The subtitle sits under the title; the text and the form are set apart;
    // a label is nearer its own field than the field above it.
    const layout = await dialog.evaluate((d) => {
      const box = (el) => el.getBoundingClientRect();
      const text = box(d.querySelector(".dialog-body p"));
      const labels = [...d.querySelectorAll("label.field-label")].map(box);
      const fields = [...d.querySelectorAll("select, textarea")].map(box);
      return {
        subtitle: d.querySelector(".dialog-header .dialog-subtitle")?.textContent ?? null,
        textToForm: labels[0].top - text.bottom,
        labelToField: fields[0].top - labels[0].bottom,
        fieldToLabel: labels[1].top - fields[0].bottom,
      };
    });
    assert.equal(layout.subtitle, "Flag inappropriate or incorrect AI output for review");
    assert.ok(layout.textToForm >= 20, `the form starts ${layout.textToForm}px under the text`);
    assert.ok(layout.labelToField < layout.fieldToLabel, JSON.stringify(layout));
    await page.keyboard.press("Escape");
  });

  it("tells the AI engine's state once on Home, not ready beside the banner", async () => {
    await openPage(page, "/");
    await page.getByText("Can't reach the server to download the AI engine").waitFor();
    assert.equal(await page.getByText("Engine Ready").count(), 0);
  });

  it("had no uncaught or console error", () => assert.deepEqual(errors, []));
});
