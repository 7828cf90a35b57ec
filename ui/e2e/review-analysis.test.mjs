// The Analysis page against the real service: automatic categorisation, a
// keyword correction that changes exactly the matching rows and its undo, a
// single edit, sorting, search, keys, and a deletion with its audit note, each
// checked in the workspace and after a reload.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { makeStatement, seedStatements, storedStatements, waitForStored } from "./review-fixtures.mjs";
import { closeWelcome, fakeShell, watchErrors } from "./shell.mjs";
import { DEV_ORIGIN, launchBrowser, screenshot, serviceJson, startSidecar } from "./support.mjs";

const CASE = "case-analysis";
const LINES = [
  { date: "2024-01-02", description: "SPAR UTRECHT 1234", amount: "-20.00" },
  { date: "2024-01-03", description: "spar utrecht", amount: "-5.00" },
  { date: "2024-01-04", description: "SPAR AMSTERDAM", amount: "-7.00" },
  { date: "2024-01-05", description: "UTRECHT SPARTAN", amount: "-3.00" },
  { date: "2024-01-06", description: "Huur januari", amount: "-1000.00" },
  { date: "2024-01-07", description: "Salaris januari", amount: "2500.00" },
];

const lines = (entries) => entries.flatMap((e) => e.statement.transactions);
const byDescription = (entries) => Object.fromEntries(lines(entries).map((t) => [t.description, t]));
const categories = (entries) =>
  Object.fromEntries(lines(entries).map((t) => [t.description, [t.category ?? null, t.subcategory ?? null]]));

describe("the Analysis page", () => {
  let sidecar, browser, page, errors, before_;

  before(async () => {
    const started = await Promise.allSettled([startSidecar({ model: "tiny" }), launchBrowser()]);
    [sidecar, browser] = started.map((r) => r.value);
    const failed = started.find((r) => r.status === "rejected");
    if (failed) throw failed.reason;
    await seedStatements(sidecar, {
      id: CASE,
      holderName: "Mira Holt",
      statements: [
        makeStatement({
          id: "jan",
          account: "NL44RABO0123456789",
          holder: "Mira Holt",
          lines: LINES,
          start: "2024-01-01",
          end: "2024-01-31",
        }),
      ],
    });
    page = await browser.context.newPage();
    errors = watchErrors(page);
    page.on("dialog", (d) => d.accept());
    await page.addInitScript(fakeShell, { port: sidecar.port });
    await page.goto(DEV_ORIGIN + "/");
    await closeWelcome(page);
    await page.goto(DEV_ORIGIN + "/transactions");
  });

  after(async () => {
    await browser?.close();
    await sidecar?.stop();
  });

  const row = (description) => page.getByTestId("txn-row").filter({ hasText: description });
  // Clicks a row with no drawer open over the table.
  const closeDrawer = async () => {
    await page.keyboard.press("Escape");
    await page.getByTestId("detail-drawer").waitFor({ state: "detached" });
  };
  const pick = async (description) => {
    await closeDrawer();
    await row(description).click();
  };
  const shownCategories = async () => {
    const out = {};
    for (const r of await page.getByTestId("txn-row").all()) {
      const cells = await r.locator("td").allTextContents();
      out[cells[3]] = [cells[6] === "—" ? null : cells[6], cells[7] === "—" ? null : cells[7]];
    }
    return out;
  };
  const reload = async () => {
    await page.reload();
    await page.getByTestId("analysis-page").waitFor();
    await page.getByTestId("txn-row").first().waitFor();
  };

  it("categorises the uncategorised statement and saves it", async () => {
    await page.getByText(/categorised · \d+ pending/).waitFor();
    const stored = await waitForStored(sidecar, CASE, (e) => lines(e).some((t) => t.category), "categories");
    before_ = categories(stored);
    assert.notEqual(before_["SPAR UTRECHT 1234"][0], "Pets");
  });

  it("sorts by amount, searches and moves with the keys", async () => {
    await page.getByRole("button", { name: "Amount" }).click();
    assert.deepEqual((await page.getByTestId("txn-row").locator("td:nth-child(5)").allTextContents()).slice(0, 3), [
      "-€ 1,000.00",
      "-€ 20.00",
      "-€ 7.00",
    ]);
    await page.getByRole("button", { name: "Date ↑" }).waitFor({ state: "detached" });
    await page.getByLabel("Search transactions").fill("utrecht");
    assert.equal(await page.getByTestId("txn-row").count(), 3);
    await page.getByLabel("Search transactions").fill("");
    await page.locator("body").click({ position: { x: 5, y: 5 } });
    await page.keyboard.press("ArrowUp");
    assert.equal(
      await page.locator('[data-testid="txn-row"][aria-selected="true"] td').nth(3).textContent(),
      "Huur januari",
    );
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: /Amount/ }).click();
    await page.getByRole("button", { name: /Date/ }).click();
  });

  it("recategorises exactly the rows matching the keyword, and undoes it everywhere", async () => {
    await pick("SPAR UTRECHT 1234");
    await page.getByTestId("detail-drawer").getByRole("button", { name: "Edit Category" }).click();
    const editor = page.getByRole("dialog");
    await editor.getByLabel("Primary Category").selectOption({ label: "Pets" });
    await editor.getByLabel("Subcategory (Optional)").selectOption({ label: "Veterinarian" });
    await editor.getByRole("button", { name: "SPAR", exact: true }).click();
    await editor.getByRole("button", { name: "UTRECHT", exact: true }).click();
    assert.equal(
      await editor.getByTestId("will-apply").textContent(),
      "Will apply to 2 loaded transactions — and to future imports.",
    );
    await screenshot(page, "review-analysis-editor");
    await editor.getByRole("button", { name: "Update Category" }).click();
    const toast = page.getByTestId("analysis-toast");
    await toast.getByText("2 transactions re-categorised to Pets / Veterinarian.").waitFor();

    const expected = {
      ...before_,
      "SPAR UTRECHT 1234": ["Pets", "Veterinarian"],
      "spar utrecht": ["Pets", "Veterinarian"],
    };
    const stored = await waitForStored(
      sidecar,
      CASE,
      (e) => JSON.stringify(categories(e)) === JSON.stringify(expected),
      "the keyword correction",
    );
    assert.equal(byDescription(stored)["SPAR AMSTERDAM"].category, before_["SPAR AMSTERDAM"][0]);
    const rules = await serviceJson(sidecar, "GET", "/categorise/keyword-rules");
    assert.deepEqual(
      rules.rules.map((r) => [r.keyword, r.category, r.subcategory]),
      [["SPAR UTRECHT", "Pets", "Veterinarian"]],
    );
    const shown = await shownCategories();
    assert.deepEqual(shown["SPAR UTRECHT 1234"], ["Pets", "Veterinarian"]);
    assert.deepEqual(shown["SPAR AMSTERDAM"][0] ?? null, before_["SPAR AMSTERDAM"][0]);
    await screenshot(page, "review-analysis-recategorised");

    await toast.getByRole("button", { name: "Undo" }).click();
    await toast.getByText("Rule deleted and previous categories restored.").waitFor();
    await waitForStored(sidecar, CASE, (e) => JSON.stringify(categories(e)) === JSON.stringify(before_), "the undo");
    assert.deepEqual((await serviceJson(sidecar, "GET", "/categorise/keyword-rules")).rules, []);

    // With the exact correction gone too, categorising again brings nothing back.
    await closeDrawer();
    await page.getByRole("button", { name: "Re-categorise all statements" }).click();
    await page.getByText(/categorised · \d+ pending/).waitFor();
    await page.waitForFunction(() => !document.querySelector(".overview-progress"));
    assert.deepEqual(categories(await storedStatements(sidecar, CASE)), before_);

    await reload();
    const afterReload = await shownCategories();
    assert.deepEqual(afterReload["SPAR UTRECHT 1234"][0], before_["SPAR UTRECHT 1234"][0]);
    assert.deepEqual(afterReload["spar utrecht"][0], before_["spar utrecht"][0]);
  });

  it("keeps a single edit after a reload", async () => {
    await pick("Huur januari");
    await page.keyboard.press("Enter");
    const editor = page.getByRole("dialog");
    await editor.getByLabel("Primary Category").selectOption({ label: "Education" });
    await editor.getByRole("button", { name: "Update Category" }).click();
    await waitForStored(
      sidecar,
      CASE,
      (e) => byDescription(e)["Huur januari"].category === "Education",
      "the single edit",
    );
    const t = byDescription(await storedStatements(sidecar, CASE))["Huur januari"];
    assert.deepEqual([t.category, t.category_source, t.category_confidence], ["Education", "manual", 1]);
    await page.keyboard.press("Escape");
    await reload();
    assert.deepEqual((await shownCategories())["Huur januari"][0], "Education");
  });

  it("moves a deleted transaction to the deleted list and recomputes balances to the cent", async () => {
    await pick("UTRECHT SPARTAN");
    await page.getByTestId("detail-drawer").getByRole("button", { name: "Delete Transaction" }).click();
    await row("UTRECHT SPARTAN").waitFor({ state: "detached" });
    const [entry] = await waitForStored(
      sidecar,
      CASE,
      (e) => (e[0].statement.deleted_transactions ?? []).length === 1,
      "the deletion",
    );
    const gone = entry.statement.deleted_transactions[0];
    assert.equal(gone.description, "UTRECHT SPARTAN");
    assert.equal(gone.audit_note, "Manually removed for chain of custody");
    assert.deepEqual(
      entry.statement.transactions.map((t) => [t.row_number, t.balance_calculated, t.balance_discrepancy]),
      [
        [1, "980.00", "0.00"],
        [2, "975.00", "0.00"],
        [3, "968.00", "0.00"],
        [4, "-32.00", "-3.00"],
        [5, "2465.00", "0.00"],
      ],
    );
    assert.equal(entry.verification.discrepancy_count, 1);
    assert.equal(entry.verification.total_variance, "0.00");
    await reload();
    assert.equal(await row("UTRECHT SPARTAN").count(), 0);
    await screenshot(page, "review-analysis");
  });

  it("says a keyword too general to be a rule is refused, and changes that transaction only", async () => {
    const feb = makeStatement({
      id: "feb",
      account: "NL44RABO0123456789",
      holder: "Mira Holt",
      lines: [
        { date: "2024-02-01", description: "Huur februari", amount: "-1000.00" },
        { date: "2024-02-15", description: "Huur garage februari", amount: "-50.00" },
      ],
      start: "2024-02-01",
      end: "2024-02-29",
    });
    await serviceJson(sidecar, "POST", "/workspace/statement", { account_id: `${CASE}-acct-1`, ...feb });
    await reload();
    await row("Huur garage februari").waitFor();
    await page.waitForFunction(() => !document.querySelector(".overview-progress"));
    const was = categories(await storedStatements(sidecar, CASE));
    await pick("Huur februari");
    await page.getByTestId("detail-drawer").getByRole("button", { name: "Edit Category" }).click();
    const editor = page.getByRole("dialog");
    await editor.getByLabel("Primary Category").selectOption({ label: "Education" });
    await editor.getByRole("textbox", { name: "Keyword" }).fill("Huur");
    await editor.getByRole("checkbox", { name: /Apply to matching transactions/ }).check();
    await editor.getByRole("button", { name: "Update Category" }).click();
    const toast = page.getByTestId("analysis-toast");
    await toast.getByText("'Huur' is too general to be a rule; this transaction was changed on its own").waitFor();
    assert.doesNotMatch(await toast.textContent(), /re-categorised to/);
    assert.equal(await toast.getByRole("button", { name: "Undo" }).count(), 0, "an undo of a rule never made");
    await screenshot(page, "review-analysis-keyword-refused");

    const stored = await waitForStored(
      sidecar,
      CASE,
      (e) => byDescription(e)["Huur februari"].category === "Education",
      "the refused keyword's own line",
    );
    assert.deepEqual(categories(stored)["Huur garage februari"], was["Huur garage februari"]);
    assert.deepEqual(categories(stored)["Huur januari"], was["Huur januari"]);
    const rules = await serviceJson(sidecar, "GET", "/categorise/keyword-rules");
    assert.deepEqual(
      rules.rules.filter((r) => /huur/i.test(r.keyword)),
      [],
    );
    await page.keyboard.press("Escape");
  });

  it("promises other transactions only for a keyword the service keeps as a rule", async () => {
    await pick("Huur garage februari");
    await page.getByTestId("detail-drawer").getByRole("button", { name: "Edit Category" }).click();
    const editor = page.getByRole("dialog");
    await editor.getByLabel("Primary Category").selectOption({ label: "Education" });
    const keyword = editor.getByRole("textbox", { name: "Keyword" });
    const promise = editor.getByTestId("will-apply");
    for (const [typed, said] of [
      ["Huur", "'Huur' is too general to be a rule; only this transaction will change."],
      ["Huur garage", "Will apply to 1 loaded transaction — and to future imports."],
      [" huur ", "'huur' is too general to be a rule; only this transaction will change."],
    ]) {
      await keyword.fill(typed);
      await promise.getByText(said, { exact: true }).waitFor();
    }
    await screenshot(page, "review-analysis-keyword-too-general");
    await editor.getByRole("button", { name: "Cancel" }).click();
    await page.keyboard.press("Escape");
  });

  it("had no uncaught or console error", () => assert.deepEqual(errors, []));
});
