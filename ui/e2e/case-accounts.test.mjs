// The accounts of a case and the files the user gave it, through the real
// service: a statement of the card's own number is no other account's whatever
// its bank is called, a bank the readers did not recognise is never named by a placeholder, and refused files
// stay on their cards, with their reason, across a reload, without being read
// again. The reports' subject is the holders the statements name, never the
// case's name.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { openCaseHome } from "./case-home.mjs";
import { openPage } from "./outputs.mjs";
import { DEV_ORIGIN, makeStatements, screenshot, serviceJson } from "./support.mjs";

const IBAN = "NL91NRDB0417164300";
const CASE_NAME = "De Vries v. Holt";
const OTHER_HOLDER = "R. Falk";
const ACCOUNTS = [
  { id: "acc-noord", bankName: "Noorderbank", accountNumber: IBAN, accountHolder: "M. de Vries" },
  { id: "acc-rabo", bankName: "Rabobank N.V. (demo)", accountNumber: "NL44 RABO 0123 4567 89", accountHolder: "" },
];

function statements(dir) {
  return makeStatements(dir, {
    names: ["two_lane_nl", "corrupt"],
    layouts: [
      {
        name: "noorderbank_nl",
        base: "two_lane_nl",
        statement: { bank_name: "Noorderbank", iban: IBAN, period_start: "2024-02-01", period_end: "2024-02-29" },
      },
      // The card's own number, in another holder's name.
      {
        name: "noorderbank_march_2024_r_falk_joint_household_account_copy",
        base: "two_lane_nl",
        statement: {
          bank_name: "Noorderbank",
          iban: IBAN,
          account_holder: OTHER_HOLDER,
          period_start: "2024-03-01",
          period_end: "2024-03-31",
        },
      },
    ],
  });
}

describe("a case's accounts and refused files", () => {
  let session, sidecar, page, errors, dir, files, row, drop;
  const parses = [];

  before(async () => {
    session = await openCaseHome({
      prefix: "kestrova-e2e-accounts-",
      kase: { id: "case-accounts", holderName: CASE_NAME, accounts: ACCOUNTS },
      watch: (p) =>
        p.on("request", (r) => {
          if (r.url().endsWith("/parse")) parses.push(r.postDataJSON().file_path);
        }),
    });
    ({ sidecar, page, errors, dir, row, drop } = session);
    files = statements(dir);
  });

  after(() => session?.close());

  const settled = (name) =>
    row(name).and(page.locator('[data-status="done"], [data-status="error"]')).waitFor({ timeout: 120_000 });

  it("asks nothing for statements of the cards' own numbers, and names no placeholder bank", async () => {
    await drop("acc-noord", [files.noorderbank_nl]);
    await drop("acc-rabo", [files.two_lane_nl]);
    await settled("noorderbank_nl.pdf");
    await settled("two_lane_nl.pdf");
    assert.equal(await page.getByTestId("account-question").count(), 0);
    assert.equal(await row("noorderbank_nl.pdf").getAttribute("data-status"), "done");
    assert.equal(await row("two_lane_nl.pdf").getAttribute("data-status"), "done");
    assert.doesNotMatch(await page.locator("main, body").first().innerText(), /GENERIC|User Defined/);
  });

  it("keeps a refused file on its card with its reason, across a reload, without reading it again", async () => {
    await drop("acc-rabo", [files.corrupt]);
    await settled("corrupt.pdf");
    assert.equal(await row("corrupt.pdf").getAttribute("data-status"), "error");
    await page.getByRole("button", { name: /Save & View/ }).click();
    await page.waitForURL(DEV_ORIGIN + "/statements");
    const stored = await serviceJson(sidecar, "GET", "/workspace/entities/case-accounts");
    assert.deepEqual(
      stored.workspace.rejectedDocuments.map((d) => [d.file_name, d.error_code]),
      [["corrupt.pdf", "PARSE_ERROR"]],
    );
    const banks = stored.workspace.statements.map((e) => e.statement.bank_name).sort();
    assert.deepEqual(banks, ["Noorderbank", "Rabobank N.V. (demo)"]);

    const before = parses.length;
    await page.goto(DEV_ORIGIN + "/");
    await row("corrupt.pdf").waitFor();
    assert.equal(await row("corrupt.pdf").getAttribute("data-status"), "error");
    assert.match(await row("corrupt.pdf").textContent(), /Could not be read/);
    await new Promise((r) => setTimeout(r, 1000));
    assert.equal(parses.length, before, "a refused file was read again");
    await screenshot(page, "accounts-refused-after-reload");
  });

  // The Rabobank card has no holder and its statement's layout prints none the
  // service reads: the case's name never stands in for it.
  it("names the holder, never the case, as the subject of a report exported after the reload", async () => {
    const stored = await serviceJson(sidecar, "GET", "/workspace/entities/case-accounts");
    assert.deepEqual(
      stored.workspace.activeEntity.accounts.map((a) => a.accountHolder),
      ["M. de Vries", ""],
    );
    assert.ok(
      stored.workspace.statements.every((e) => e.statement.account_holder !== CASE_NAME),
      "a statement carries the case's name as its holder",
    );
    await openPage(page, "/export");
    await page.getByTestId("export-page").waitFor();
    const target = path.join(dir, "subject_forensic.pdf");
    await page.evaluate((x) => window.__shell.saveAnswers.push(x), target);
    const forensic = page.locator('[data-export="Forensic Analysis Report"]');
    await forensic.getByRole("button", { name: "Save as PDF" }).click();
    await forensic.getByText(target).waitFor({ timeout: 120_000 });
    const text = execFileSync("pdftotext", ["-layout", target, "-"], { encoding: "utf8" });
    const subject = text.split("\n").find((l) => /^\s*Subject\b/.test(l));
    assert.ok(subject, "no Subject line on the cover");
    assert.equal(subject.replace(/^\s*Subject:?\s*/, "").trim(), "M. de Vries");
    await screenshot(page, "accounts-export-subject");
  });

  // The service reads no holder from a page's header; the reply is given the
  // holder this page prints, as a reader of the header would answer.
  it("asks when the card's own number prints another holder, and saved there keeps the printed one", async () => {
    const parseRoute = (url) => url.pathname === "/parse";
    await page.route(parseRoute, async (route) => {
      const reply = await route.fetch();
      const body = await reply.json();
      if (body.statement?.file_name === "noorderbank_march_2024_r_falk_joint_household_account_copy.pdf")
        body.statement.account_holder = OTHER_HOLDER;
      await route.fulfill({ response: reply, json: body });
    });
    await openPage(page, "/");
    await drop("acc-noord", [files.noorderbank_march_2024_r_falk_joint_household_account_copy]);
    const question = page.getByTestId("account-question");
    await question.waitFor({ timeout: 120_000 });
    assert.equal(
      await question.textContent(),
      `This statement is in the name of ${OTHER_HOLDER}, not M. de Vries of the Noorderbank account ${IBAN} — save it there anyway, or add a new account?`,
    );
    // A long file name is one line, whole in its tooltip: never broken inside a word.
    const name = page.getByRole("dialog").locator(".file-name");
    assert.equal(await name.getAttribute("title"), "noorderbank_march_2024_r_falk_joint_household_account_copy.pdf");
    const lines = await name.evaluate((el) => {
      const range = document.createRange();
      range.selectNodeContents(el);
      return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
    });
    assert.equal(lines, 1, "the file name wraps");
    await screenshot(page, "accounts-holder-question");
    await page.getByRole("button", { name: "Save it there anyway" }).click();
    await settled("noorderbank_march_2024_r_falk_joint_household_account_copy.pdf");
    await page.getByRole("button", { name: /Save & View/ }).click();
    await page.waitForURL(DEV_ORIGIN + "/statements");
    const stored = await serviceJson(sidecar, "GET", "/workspace/entities/case-accounts");
    const saved = stored.workspace.statements.find(
      (e) => e.statement.file_name === "noorderbank_march_2024_r_falk_joint_household_account_copy.pdf",
    );
    assert.deepEqual([saved.accountId, saved.statement.account_holder], ["acc-noord", OTHER_HOLDER]);
    await page.unroute(parseRoute);
  });

  it("had no uncaught or console error", () => {
    assert.deepEqual(errors, []);
  });
});
