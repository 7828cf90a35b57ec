// A case as a new user imports it, without a restart: a Dutch statement that
// prints no currency sign beside two US statements in dollars, one of them
// with printed balances its rows do not explain. Every total is of one
// currency, a statement that does not reconcile never looks verified, and the
// flag count is one number everywhere.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { rmSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { openCaseHome } from "./case-home.mjs";
import { openPage } from "./outputs.mjs";
import { DEV_ORIGIN, makeStatements, screenshot, serviceJson, tempDir } from "./support.mjs";

const ACCOUNTS = [
  { id: "acc-rabo", bankName: "Rabobank", accountNumber: "NL44RABO0123456789", accountHolder: "M. de Vries" },
  {
    id: "acc-harbor",
    bankName: "Harbor Federal",
    accountNumber: "GB29NWBK60161331926819",
    accountHolder: "Jordan Lee",
  },
];

// May: two deposits the page leaves out (158.00 and 200.00), so its printed
// balances run 358.00 above its rows from the second row on.
const MAY = [
  { date: "2024-05-02", description: "Coffee Corner", amount: "-4.50" },
  { date: "2024-05-06", description: "Refund Grocery Mart", amount: "100.00", printed_balance: "1683.56" },
  { date: "2024-05-10", description: "Book Store", amount: "-20.00" },
  { date: "2024-05-14", description: "Pharmacy", amount: "-15.00" },
  { date: "2024-05-20", description: "Bakery", amount: "-6.00" },
  { date: "2024-05-28", description: "Cinema", amount: "-12.00" },
];

function statements(dir) {
  return makeStatements(dir, {
    names: ["two_lane_nl", "running_balance_en"],
    layouts: [
      {
        name: "may_unexplained",
        base: "running_balance_en",
        statement: {
          period_start: "2024-05-01",
          period_end: "2024-05-31",
          opening_balance: "1230.06",
          transactions: MAY,
        },
      },
    ],
  });
}

// The figure a report's tile prints above its label, as the layout text sets it.
function tileValue(text, label) {
  const lines = text.split("\n");
  const at = lines.findIndex((l) => l.includes(label));
  assert.ok(at > 0, `no tile "${label}"`);
  const from = lines[at].indexOf(label);
  for (let i = at - 1; i >= Math.max(0, at - 4); i--) {
    for (const m of lines[i].matchAll(/\S+/g)) {
      if (m.index + m[0].length > from && m.index < from + label.length) return m[0];
    }
  }
  return null;
}

const pdfText = (file) => execFileSync("pdftotext", ["-layout", file, "-"], { encoding: "utf8" });

describe("a new case of euros and dollars, before any restart", () => {
  let session, sidecar, page, errors, out, files, row, drop;
  const exports = [];

  before(async () => {
    session = await openCaseHome({
      prefix: "kestrova-e2e-figures-in-",
      kase: { id: "case-figures", holderName: "De Vries vs Lee", accounts: ACCOUNTS },
      watch: (p) =>
        p.on("request", (r) => {
          if (r.url().includes("/export/")) exports.push({ url: r.url(), body: r.postDataJSON() });
        }),
    });
    ({ sidecar, page, errors, row, drop } = session);
    out = tempDir("kestrova-e2e-figures-out-");
    files = statements(session.dir);
  });

  after(async () => {
    await session?.close();
    if (out && !process.env.KEEP) rmSync(out, { recursive: true, force: true });
  });
  const notice = () => page.getByTestId("currency-notice");
  const pick = (code) => notice().getByRole("radio", { name: code }).click();

  it("imports the three, and the statement that does not reconcile says so on Home", async () => {
    await drop("acc-rabo", [files.two_lane_nl]);
    await row("two_lane_nl.pdf").and(page.locator('[data-status="done"]')).waitFor({ timeout: 120_000 });
    await drop("acc-harbor", [files.running_balance_en, files.may_unexplained]);
    await row("may_unexplained.pdf").and(page.locator('[data-status="done"]')).waitFor({ timeout: 120_000 });
    await row("running_balance_en.pdf").and(page.locator('[data-status="done"]')).waitFor({ timeout: 120_000 });
    assert.equal(await row("two_lane_nl.pdf").getAttribute("data-verified"), "true");
    assert.equal(await row("running_balance_en.pdf").getAttribute("data-verified"), "true");
    const may = row("may_unexplained.pdf");
    assert.equal(await may.getAttribute("data-verified"), "false");
    assert.match(await may.textContent(), /May 24 · 6 transactions · \d+ discrepanc(y|ies)/);
    assert.equal(await may.locator(".lucide-circle-check").count(), 0, "a check mark beside an unverified statement");
    await screenshot(page, "figures-home");
  });

  it("shows the state on its Import Overview tab, and no verification beside a variance", async () => {
    await page.getByRole("button", { name: /Save & View/ }).click();
    await page.waitForURL(DEV_ORIGIN + "/statements");
    const tab = page.locator(".statement-tab").filter({ hasText: "May 24" });
    assert.match(await tab.getByTestId("tab-state").textContent(), /\d+ discrepanc(y|ies)/);
    assert.equal(
      await page.locator(".statement-tab").filter({ hasText: "Jan 24" }).getByTestId("tab-state").count(),
      0,
    );
    await tab.getByRole("tab").click();
    const integrity = page.locator(".card", { hasText: "Forensic Integrity" });
    await integrity.getByText("Reconciliation Variance").waitFor();
    assert.doesNotMatch(await integrity.textContent(), /Verified/);
    await screenshot(page, "figures-overview");
  });

  it("gives the Dutch statement the euro of its IBAN, and the dollars their own totals", async () => {
    const listed = await serviceJson(sidecar, "GET", "/workspace/entities/case-figures");
    const symbols = Object.fromEntries(
      listed.workspace.statements.map((e) => [e.statement.file_name, e.statement.currency_symbol]),
    );
    assert.deepEqual(symbols, { "two_lane_nl.pdf": "€", "running_balance_en.pdf": "$", "may_unexplained.pdf": "$" });

    await openPage(page, "/cash-flow");
    await notice().waitFor();
    const value = (label) => page.locator(".cf-figure", { hasText: label }).locator(".cf-figure-value");
    await pick("EUR");
    await notice().getByText("every total here is in EUR (1 statement); USD is left out").waitFor();
    assert.equal(await value("Total income").textContent(), "€ 500");
    await pick("USD");
    await notice().getByText("every total here is in USD (2 statements); EUR is left out").waitFor();
    assert.equal(await value("Total income").textContent(), "$2,500");
    await screenshot(page, "figures-cash-flow");

    await openPage(page, "/money-flow");
    await notice().waitFor();
    await pick("EUR");
    const income = page.locator(".mf-kv dt", { hasText: "Total income" }).locator("xpath=following-sibling::dd[1]");
    await page.waitForFunction(() => document.querySelector(".mf-kv dd")?.textContent.includes("500"));
    assert.doesNotMatch(await income.textContent(), /\$|2,900|3,000/);
    await screenshot(page, "figures-money-flow");
  });

  it("counts the flagged lines as the forensic report does, per currency", async () => {
    await openPage(page, "/report");
    await page.getByTestId("report-figures").waitFor();
    await pick("USD");
    await page.waitForFunction(() => document.querySelector('[data-figure="income"]')?.textContent === "$2,500.00");
    const flagged = Number(await page.locator('[data-figure="flagged"]').textContent());
    assert.ok(flagged > 0, "the unexplained balances flag their rows");
    await screenshot(page, "figures-report");

    await openPage(page, "/export");
    await page.getByTestId("export-page").waitFor();
    await pick("USD");
    const target = path.join(out, "usd_forensic.pdf");
    await page.evaluate((x) => window.__shell.saveAnswers.push(x), target);
    const forensic = page.locator('[data-export="Forensic Analysis Report"]');
    await forensic.getByRole("button", { name: "Save as PDF" }).click();
    await forensic.getByText(target).waitFor({ timeout: 120_000 });
    const sent = exports.filter((e) => e.url.includes("/export/forensic-report")).at(-1).body;
    assert.deepEqual(
      sent.statements.map((s) => s.currency_symbol),
      ["$", "$"],
    );
    const text = pdfText(target);
    assert.doesNotMatch(text, /€|11,769|2,900\.00/);
    assert.match(text, /2,500\.00/);
    assert.equal(tileValue(text, "Flagged transactions"), String(flagged));
    await screenshot(page, "figures-export");
  });

  it("says on the Cases page how many of the case's statements are not verified", async () => {
    await openPage(page, "/entities");
    await page.getByTestId("cases").waitFor();
    const statements = page.locator("tr", { hasText: "De Vries vs Lee" }).locator("td").nth(2);
    const badge = statements.getByText("1 not verified", { exact: true });
    await badge.waitFor();
    // Under the count: beside it, "1 not verified 3" read as a label of the count.
    const count = await statements.getByText("3", { exact: true }).boundingBox();
    assert.ok((await badge.boundingBox()).y >= count.y + count.height - 1, "the badge stands beside the count");
    await screenshot(page, "figures-cases");
  });

  it("had no uncaught or console error", () => {
    assert.deepEqual(errors, []);
  });
});
