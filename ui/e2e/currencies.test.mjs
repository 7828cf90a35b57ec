// A case of EUR, USD and GBP statements, read by the real service: every view
// and the exported forensic report total one currency at a time and name the
// others as left out; nothing adds amounts of different currencies.
import assert from "node:assert/strict";
import { rmSync } from "node:fs";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { openPage } from "./outputs.mjs";
import { closeWelcome, fakeShell, watchErrors } from "./shell.mjs";
import {
  DEV_ORIGIN,
  launchBrowser,
  makeStatements,
  runTool,
  screenshot,
  seedCase,
  serveDist,
  serviceJson,
  startSidecar,
  tempDir,
} from "./support.mjs";

const ACCOUNTS = [
  { id: "acc-eur", bankName: "ING", accountNumber: "NL20INGB0001234567" },
  { id: "acc-usd", bankName: "NatWest", accountNumber: "GB29NWBK60161331926819" },
  { id: "acc-gbp", bankName: "Barclays", accountNumber: "GB33BUKB20201555555555" },
];

// An account in the holder's name that only the euro statement pays into.
const UNDISCLOSED = "DE89370400440532013000";

// Money in and out of each statement, as its lines add up.
const TOTALS = {
  EUR: { in: "2,500", out: "1,261", cashIn: "€ 2,500", cashOut: "€ 1,261", file: "eur_running" },
  USD: { in: "2,400.00", out: "1,660.84", cashIn: "$2,400", cashOut: "$1,661", file: "running_balance_en" },
  GBP: { in: "3,000.00", out: "192.10", cashIn: "£ 3,000", cashOut: "£ 192", file: "gbp_running" },
};

function threeCurrencies(dir) {
  const running = (name, symbol, statement) => ({
    name,
    base: "running_balance_en",
    currency_in_rows: symbol,
    statement: { account_holder: "Jordan Lee", ...statement },
  });
  return makeStatements(dir, {
    names: ["running_balance_en"],
    layouts: [
      running("eur_running", "€", {
        bank_name: "ING",
        iban: "NL20INGB0001234567",
        currency: "EUR",
        period_start: "2024-03-01",
        period_end: "2024-03-31",
        opening_balance: "800.00",
        transactions: [
          { date: "2024-03-04", description: "Albert Heijn", amount: "-61.20" },
          { date: "2024-03-08", description: "Salaris maart", amount: "2500.00" },
          { date: "2024-03-15", description: "Huur maart", amount: "-950.00" },
          { date: "2024-03-20", description: `Naam: J Lee IBAN: ${UNDISCLOSED}`, amount: "-250.00" },
        ],
      }),
      running("gbp_running", "£", {
        bank_name: "Barclays",
        iban: "GB33BUKB20201555555555",
        currency: "GBP",
        period_start: "2024-02-01",
        period_end: "2024-02-29",
        opening_balance: "500.00",
        transactions: [
          { date: "2024-02-02", description: "Tesco Stores", amount: "-42.10" },
          { date: "2024-02-06", description: "Salary Northwind Ltd", amount: "3000.00" },
          { date: "2024-02-12", description: "Council Tax", amount: "-150.00" },
        ],
      }),
    ],
  });
}

describe("a case in three currencies", () => {
  let sidecar, site, browser, page, errors, dir, out;
  const exports = [];
  const allStatements = [];

  before(async () => {
    dir = tempDir("kestrova-e2e-currency-in-");
    out = tempDir("kestrova-e2e-currency-out-");
    const started = await Promise.allSettled([startSidecar(), serveDist(), launchBrowser()]);
    [sidecar, site, browser] = started.map((r) => r.value);
    const failed = started.find((r) => r.status === "rejected");
    if (failed) throw failed.reason;
    const files = threeCurrencies(dir);
    await seedCase(sidecar, { id: "case-fx", holderName: "Lee vs Lee", accounts: ACCOUNTS });
    for (const [code, account] of [
      ["EUR", "acc-eur"],
      ["USD", "acc-usd"],
      ["GBP", "acc-gbp"],
    ]) {
      const parsed = await serviceJson(sidecar, "POST", "/parse", { file_path: files[TOTALS[code].file] });
      assert.ok(parsed.statement, `${code} statement did not parse`);
      // The layout prints no holder; the detection needs one to know own accounts.
      parsed.statement.account_holder ||= "Jordan Lee";
      allStatements.push(parsed.statement);
      await serviceJson(sidecar, "POST", "/workspace/statement", {
        account_id: account,
        statement: parsed.statement,
        verification: parsed.verification,
      });
    }
    page = await browser.context.newPage();
    errors = watchErrors(page);
    page.on("request", (r) => {
      if (r.url().includes("/export/forensic-report")) exports.push(r.postDataJSON());
    });
    await page.addInitScript(fakeShell, { port: sidecar.port });
    await page.goto(DEV_ORIGIN + "/");
    await closeWelcome(page);
    await page.getByRole("heading", { name: "Lee vs Lee" }).waitFor();
  });

  after(async () => {
    await browser?.close();
    await site?.close();
    await sidecar?.stop();
    for (const d of [dir, out]) if (d) rmSync(d, { recursive: true, force: true });
  });

  const notice = () => page.getByTestId("currency-notice");
  const pick = (code) => notice().getByRole("radio", { name: code }).click();
  const leftOut = (code) =>
    Object.keys(TOTALS)
      .filter((c) => c !== code)
      .join(" and ");

  it("Cash Flow shows each currency's own totals and names the others as left out", async () => {
    await openPage(page, "/cash-flow");
    await notice().waitFor();
    const value = (label) => page.locator(".cf-figure", { hasText: label }).locator(".cf-figure-value");
    for (const code of ["EUR", "USD", "GBP"]) {
      await pick(code);
      await notice()
        .getByText(`every total here is in ${code} (1 statement); ${leftOut(code)} are left out`)
        .waitFor();
      assert.equal(await value("Total income").textContent(), TOTALS[code].cashIn);
      assert.equal(await value("Total outgoings").textContent(), TOTALS[code].cashOut);
    }
    await screenshot(page, "currency-cash-flow");
  });

  it("Money Flow and the Report total the chosen currency only", async () => {
    await openPage(page, "/money-flow");
    await notice().waitFor();
    const income = page.locator(".mf-kv dt", { hasText: "Total income" }).locator("xpath=following-sibling::dd[1]");
    for (const code of ["USD", "GBP"]) {
      await pick(code);
      await page.waitForFunction(
        ([sel, want]) => document.querySelector(sel)?.textContent.includes(want),
        [".mf-kv dd", TOTALS[code].in],
      );
      assert.match(await income.textContent(), new RegExp(TOTALS[code].in.replace(/[.,]/g, "\\$&")));
    }
    await screenshot(page, "currency-money-flow");

    await openPage(page, "/report");
    await page.getByTestId("report-figures").waitFor();
    await pick("USD");
    await page.waitForFunction(() => document.querySelector('[data-figure="income"]')?.textContent === "$2,400.00");
    assert.equal(await page.locator('[data-figure="expenses"]').textContent(), "$1,660.84");
    await pick("GBP");
    await page.waitForFunction(() => document.querySelector('[data-figure="income"]')?.textContent === "£ 3,000.00");
    assert.equal(await page.locator('[data-figure="expenses"]').textContent(), "£ 192.10");
    await screenshot(page, "currency-report");
  });

  it("the Report lists the missing months of the chosen currency's accounts only", async () => {
    const detail = await serviceJson(sidecar, "GET", "/workspace/entities/case-fx");
    const stored = detail.workspace.statements.map((e) => e.statement);
    const found = await serviceJson(sidecar, "POST", "/missing/detect", { statements: stored });
    const banks = new Set(found.missing_months.map((m) => m.bank_name));
    assert.ok(banks.size > 1, "the case should have missing months in more than one account");
    await openPage(page, "/report");
    await page.getByTestId("report-figures").waitFor();
    const gaps = page.getByRole("alert").filter({ hasText: "Missing Statements Detected" });
    for (const [code, bank] of [
      ["EUR", "ING"],
      ["USD", "NatWest"],
      ["GBP", "Barclays"],
    ]) {
      await pick(code);
      await page.waitForFunction(
        (want) => document.querySelector('[data-figure="income"]')?.textContent.includes(want),
        TOTALS[code].in,
      );
      if (banks.has(bank)) await gaps.waitFor();
      const listed = await gaps.locator("p strong").allTextContents();
      assert.deepEqual(
        listed.filter((name) => !name.startsWith(`${bank} (`)),
        [],
        `${code}: the missing months name another currency's account`,
      );
      assert.equal(listed.length, banks.has(bank) ? 1 : 0, `${code}: ${listed.join(", ")}`);
    }
    await screenshot(page, "currency-report-missing");
  });

  it("the Export page says so, and the forensic report carries one currency's statements and totals", async () => {
    await openPage(page, "/export");
    await page.getByTestId("export-page").waitFor();
    await pick("USD");
    await notice().getByText("These exports cover USD only (1 statement); EUR and GBP are left out").waitFor();
    const target = path.join(out, "usd_forensic.pdf");
    await page.evaluate((x) => window.__shell.saveAnswers.push(x), target);
    const card = page.locator('[data-export="Forensic Analysis Report"]');
    await card.getByRole("button", { name: "Save as PDF" }).click();
    await card.getByText(target).waitFor({ timeout: 120_000 });
    const offered = await page.evaluate(() => window.__shell.saves.at(-1));
    assert.equal(offered.defaultPath, "running_balance_en_USD_forensic.pdf");
    const body = exports.at(-1);
    assert.deepEqual(
      body.statements.map((s) => s.currency_symbol),
      ["$"],
    );
    assert.ok(body.missing_result, "the export went out without a missing-statement result");
    const found = await serviceJson(sidecar, "POST", "/missing/detect", { statements: allStatements });
    assert.deepEqual(
      found.missing_accounts.map((e) => e.iban),
      [UNDISCLOSED],
      "the case's detection should find the euro transfer",
    );
    assert.deepEqual(body.missing_result.missing_accounts, []);
    assert.equal(Number(body.missing_result.total_missing_flow), 0);
    assert.deepEqual([...new Set(body.missing_result.missing_months.map((m) => m.bank_name))], ["NatWest"]);
    const text = runTool("pdftotext", [target, "-"], { encoding: "utf8" });
    assert.doesNotMatch(text, new RegExp(UNDISCLOSED));
    assert.doesNotMatch(text, /250\.00/);
    assert.match(text, /\$ ?2,400\.00/);
    assert.doesNotMatch(text, /5,400\.00|7,900\.00/);
    await screenshot(page, "currency-export");
  });

  it("had no uncaught or console error", () => {
    assert.deepEqual(errors, []);
  });
});
