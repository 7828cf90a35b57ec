// A statement the engine cannot read, imported through the mapper: the queue
// offers MAP, the user lines up the page, drags one box per field on the page
// image, and the statement parsed with that mapping joins the case.
import assert from "node:assert/strict";
import { readFileSync, rmSync } from "node:fs";
import { after, before, describe, it } from "node:test";
import { closeWelcome, fakeShell, watchErrors } from "./shell.mjs";
import {
  DEV_ORIGIN,
  launchBrowser,
  makeStatements,
  MAPPING_OFFER_MS,
  screenshot,
  seedCase,
  serviceJson,
  startSidecar,
  tempDir,
} from "./support.mjs";

const CASE = "case-mapped";

describe("a statement mapped by hand", () => {
  let sidecar, browser, page, errors, dir, file, truth;
  const parses = [];

  before(async () => {
    dir = tempDir("kestrova-e2e-mapper-");
    file = makeStatements(dir, { names: ["cf_year_end_unprinted"] }).cf_year_end_unprinted;
    truth = JSON.parse(readFileSync(file.replace(/\.pdf$/, ".truth.json"), "utf8"));
    const started = await Promise.allSettled([startSidecar({ model: "tiny" }), launchBrowser()]);
    [sidecar, browser] = started.map((r) => r.value);
    const failed = started.find((r) => r.status === "rejected");
    if (failed) throw failed.reason;
    await seedCase(sidecar, {
      id: CASE,
      holderName: "D. Zazad",
      accounts: [{ id: "acct-mapped", bankName: "Demo Bank N.V.", accountNumber: "NL91ABNA0417164300" }],
    });
    page = await browser.context.newPage();
    errors = watchErrors(page);
    page.on("request", (r) => new URL(r.url()).pathname === "/parse" && parses.push(r.url()));
    await page.addInitScript(fakeShell, { port: sidecar.port });
    await page.goto(DEV_ORIGIN + "/");
    await closeWelcome(page);
  });

  after(async () => {
    await browser?.close();
    await sidecar?.stop();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  it("is offered for mapping after two reads", async () => {
    await page.evaluate((p) => window.__shell.dialogAnswers.push(p), [file]);
    // Before the page has the model's first status a click only says the engine is being set
    // up; a user clicks once the card says it takes statements.
    const card = page.locator("[data-account-id]").first();
    await card.getByText("Drop statements here").waitFor();
    await card.getByTestId("drop-zone").click();
    // Each of the two reads runs the model's steps up to the end of the request's time budget.
    await page.getByRole("button", { name: "MAP" }).waitFor({ timeout: MAPPING_OFFER_MS });
    assert.equal(parses.length, 2);
  });

  // The columns as a user sees them on the page: from under the header row to
  // below the last line, around the words of each column.
  function columnBoxes(layout) {
    const words = layout.pages[0].words;
    const header = (text) => words.find((w) => w.text === text);
    const [date, debit, credit] = [header("Date"), header("Debit"), header("Credit")];
    const top = date.bottom + 0.003;
    const lane = () => ({ x0: 1, x1: 0, bottom: 0 });
    const lanes = { date: lane(), debit: lane(), credit: lane() };
    const take = (l, w) =>
      Object.assign(l, { x0: Math.min(l.x0, w.x0), x1: Math.max(l.x1, w.x1), bottom: Math.max(l.bottom, w.bottom) });
    const mid = (w) => (w.x0 + w.x1) / 2;
    for (const w of words) {
      if (w.top < top) continue;
      if (/^\d{2}-\d{2}$/.test(w.text)) take(lanes.date, w);
      if (/^\d+,\d{2}$/.test(w.text))
        take(Math.abs(mid(w) - mid(debit)) < Math.abs(mid(w) - mid(credit)) ? lanes.debit : lanes.credit, w);
    }
    take(lanes.debit, debit);
    take(lanes.credit, credit);
    const bottom = Math.max(lanes.date.bottom, lanes.debit.bottom, lanes.credit.bottom) + 0.01;
    const box = (x0, x1) => ({ x0: x0 - 0.005, y0: top, x1: x1 + 0.005, y1: bottom });
    return {
      date_column: box(lanes.date.x0, lanes.date.x1),
      description_column: box(lanes.date.x1 + 0.01, lanes.debit.x0 - 0.02),
      debit_column: box(lanes.debit.x0, lanes.debit.x1),
      credit_column: box(lanes.credit.x0, lanes.credit.x1),
    };
  }

  it("is mapped with drags on the page image and imported", async () => {
    await page.getByRole("button", { name: "MAP" }).click({ timeout: MAPPING_OFFER_MS });
    await page.getByTestId("mapper-page").waitFor();
    const sheet = page.getByTestId("mapper-page-1");
    await sheet.locator("img").waitFor();
    await page.getByText("CENTER THIS BOX").waitFor();
    // The notice's target is an icon: a typed emoji is a missing glyph where no font has it.
    await page.getByText("Align the red boxes with the text").waitFor();
    assert.doesNotMatch(await page.getByTestId("mapper-page").textContent(), /\p{Extended_Pictographic}/u);
    await screenshot(page, "review-mapper-align");
    await page.getByRole("button", { name: "Confirm Alignment & Start Mapping →" }).click();

    const layout = await serviceJson(sidecar, "POST", "/get-layout", { file_path: file });
    const boxes = columnBoxes(layout);
    for (const [field, b] of Object.entries(boxes)) {
      await page.getByTestId(`field-${field}`).click();
      await sheet.scrollIntoViewIfNeeded();
      const r = await sheet.boundingBox();
      await page.mouse.move(r.x + b.x0 * r.width, r.y + b.y0 * r.height);
      await page.mouse.down();
      await page.mouse.move(r.x + b.x1 * r.width, r.y + b.y1 * r.height, { steps: 6 });
      await page.mouse.up();
      assert.doesNotMatch(await page.getByTestId(`field-${field}`).textContent(), /Select the/);
    }
    assert.match(await page.getByTestId("field-date_column").textContent(), /\d{2}-\d{2}/);

    // Each box's label stays on the page, clear of the other labels.
    const labels = await sheet.evaluate((el) => {
      const page = el.getBoundingClientRect();
      return [...el.querySelectorAll(".field-box-label")].map((l) => {
        const r = l.getBoundingClientRect();
        const inside = r.left >= page.left - 1 && r.right <= page.right + 1 && r.top >= page.top - 1;
        return { text: l.textContent, inside, left: r.left, right: r.right, top: r.top, bottom: r.bottom };
      });
    });
    assert.equal(labels.length, 4);
    for (const l of labels) assert.ok(l.inside, `the label ${l.text} leaves the page`);
    for (const [i, a] of labels.entries())
      for (const b of labels.slice(i + 1)) {
        const apart = a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
        assert.ok(apart, `the labels ${a.text} and ${b.text} overlap`);
      }

    // Balances the service did not capture are typed in.
    for (const key of ["opening_balance", "closing_balance"]) {
      const card = page.getByTestId(`field-${key}`);
      if (/Captured automatically/.test(await card.textContent())) continue;
      await card.getByRole("button", { name: "Enter value manually" }).click();
      await card.getByRole("textbox").fill(truth.header[key]);
      await card.getByRole("textbox").press("Enter");
    }
    await screenshot(page, "review-mapper-mapped");
    await page.getByRole("button", { name: "Parse Statement" }).click();

    await page.getByTestId("home").waitFor();
    const done = page.locator('.queue-row[data-status="done"]');
    await done.waitFor();
    assert.match(await done.textContent(), new RegExp(`${truth.transactions.length} transactions`));
    await page.getByRole("button", { name: "Save & View" }).click();
    await page.getByTestId("statements-page").waitFor();
    await page.getByText(`Transactions — ${truth.transactions.length} rows`).waitFor();

    const detail = await serviceJson(sidecar, "GET", `/workspace/entities/${CASE}`);
    const [entry] = detail.workspace.statements;
    assert.deepEqual(
      entry.statement.transactions.map((t) => [t.date, t.amount]),
      truth.transactions.map((t) => [t.date, t.amount]),
    );
  });

  it("had no uncaught or console error", () => assert.deepEqual(errors, []));
});
