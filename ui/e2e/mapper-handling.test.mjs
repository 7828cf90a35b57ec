// The mapper as a hand uses it, on a statement whose first row is a credit:
// the service's word boxes lie over the page image's text, the alignment
// slider moves the boxes as far as the thumb moved, a fast drag that leaves the
// page still draws its box, and the amount the first row prints is the one
// asked for.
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
const CASE = "case-credit-first";

// Dark pixels of the page image inside the word boxes, as a share of all its dark pixels,
// with the boxes where the page draws them.
function inkInBoxes(sheet) {
  return sheet.evaluate((el) => {
    const img = el.querySelector("img");
    const canvas = document.createElement("canvas");
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const ctx = canvas.getContext("2d");
    ctx.drawImage(img, 0, 0);
    const { data } = ctx.getImageData(0, 0, canvas.width, canvas.height);
    const scale = img.naturalWidth / el.clientWidth;
    const inBox = new Uint8Array(canvas.width * canvas.height);
    for (const b of el.querySelectorAll(".word-box")) {
      const x0 = Math.max(0, Math.floor(b.offsetLeft * scale));
      const y0 = Math.max(0, Math.floor(b.offsetTop * scale));
      const x1 = Math.min(canvas.width, Math.ceil((b.offsetLeft + b.offsetWidth) * scale));
      const y1 = Math.min(canvas.height, Math.ceil((b.offsetTop + b.offsetHeight) * scale));
      for (let y = y0; y < y1; y++) inBox.fill(1, y * canvas.width + x0, y * canvas.width + x1);
    }
    let ink = 0;
    let inside = 0;
    for (let i = 0; i < inBox.length; i++) {
      const o = i * 4;
      if (data[o] + data[o + 1] + data[o + 2] > 3 * 128) continue;
      ink++;
      inside += inBox[i];
    }
    return { ink, share: inside / ink };
  });
}

// The top of the first word box, in pixels of the page as drawn.
const firstBoxTop = (sheet) => sheet.evaluate((el) => el.querySelector(".word-box").getBoundingClientRect().top);

// The row lanes of the table, in page fractions, from the service's own words.
function lanes(layout) {
  const words = layout.pages[0].words;
  const header = (text) => words.find((w) => w.text === text);
  const [date, description, debit, credit] = ["Date", "Description", "Debit", "Credit"].map(header);
  const rows = words.filter((w) => w.top > date.bottom && /^\d{2}-\d{2}$/.test(w.text));
  const firstRow = rows[0];
  const lastRow = rows[rows.length - 1];
  const top = firstRow.top - 0.004;
  const bottom = lastRow.bottom + 0.004;
  const amounts = words.filter((w) => w.top >= top && w.bottom <= bottom && /^\d+,\d{2}$/.test(w.text));
  const near = (h) => amounts.filter((w) => Math.abs(w.x1 - h.x1) < 0.03);
  const span = (list) => ({
    x0: Math.min(...list.map((w) => w.x0)) - 0.005,
    x1: Math.max(...list.map((w) => w.x1)) + 0.005,
  });
  return {
    top,
    bottom,
    firstRow,
    date: span([firstRow]),
    description: { x0: description.x0 - 0.005, x1: debit.x0 - 0.03 },
    debit: span(near(debit)),
    credit: span(near(credit)),
  };
}

describe("the mapper on a statement whose first row is a credit", () => {
  let sidecar, browser, page, errors, dir, file, truth, sheet, layout;

  before(async () => {
    dir = tempDir("kestrova-e2e-mapper-credit-");
    file = makeStatements(dir, {
      layouts: [{ name: "credit_first", base: "cf_year_end_unprinted", credit_first: true }],
    }).credit_first;
    truth = JSON.parse(readFileSync(file.replace(/\.pdf$/, ".truth.json"), "utf8"));
    assert.ok(Number(truth.transactions[0].amount) > 0, "the fixture's first row is a credit");
    const started = await Promise.allSettled([startSidecar({ model: "tiny" }), launchBrowser()]);
    [sidecar, browser] = started.map((r) => r.value);
    const failed = started.find((r) => r.status === "rejected");
    if (failed) throw failed.reason;
    await seedCase(sidecar, {
      id: CASE,
      holderName: "D. Zazad",
      accounts: [{ id: "acct-credit", bankName: "Demo Bank N.V.", accountNumber: "NL91ABNA0417164300" }],
    });
    layout = await serviceJson(sidecar, "POST", "/get-layout", { file_path: file });
    page = await browser.context.newPage();
    errors = watchErrors(page);
    await page.addInitScript(fakeShell, { port: sidecar.port });
    await page.goto(DEV_ORIGIN + "/");
    await closeWelcome(page);
    await page.evaluate((p) => window.__shell.dialogAnswers.push(p), [file]);
    const card = page.locator("[data-account-id]").first();
    await card.getByText("Drop statements here").waitFor();
    await card.getByTestId("drop-zone").click();
    await page.getByRole("button", { name: "MAP" }).click({ timeout: MAPPING_OFFER_MS });
    await page.getByTestId("mapper-page").waitFor();
    sheet = page.getByTestId("mapper-page-1");
    await sheet.locator("img").waitFor();
    await sheet.evaluate((el) => el.querySelector("img").decode());
  });

  after(async () => {
    await browser?.close();
    await sidecar?.stop();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  it("draws the word boxes over the text of the page image before any alignment", async () => {
    await page.getByText("CENTER THIS BOX").waitFor();
    const { ink, share } = await inkInBoxes(sheet);
    assert.ok(ink > 1000, `the page image holds text (${ink} dark pixels)`);
    // The text's dark pixels lie in the boxes (table rules and letterhead marks aside).
    assert.ok(share > 0.85, `only ${(share * 100).toFixed(1)} % of the text lies in the word boxes`);
    await screenshot(page, "mapper-aligned-boxes");
  });

  it("moves the boxes as far as the slider's thumb moved, and by one fine step per arrow key", async () => {
    const slider = page.getByRole("slider", { name: "Vertical Alignment" });
    const start = await firstBoxTop(sheet);
    await slider.focus();
    await page.keyboard.press("ArrowRight");
    await page.getByText("0.1%").waitFor();
    const h = (await sheet.boundingBox()).height;
    assert.ok(Math.abs((await firstBoxTop(sheet)) - start - 0.0005 * h) < 0.05);
    await page.keyboard.press("ArrowLeft");
    await page.getByText("0.0%").waitFor();

    // The thumb sits in the middle of the track at 0; a drag of 24 px moves it as far.
    const r = await slider.boundingBox();
    let x = r.x + r.width / 2;
    const y = r.y + r.height / 2;
    for (const moved of [24, -24]) {
      const before = await firstBoxTop(sheet);
      await page.mouse.move(x, y);
      await page.mouse.down();
      await page.mouse.move(x + moved, y, { steps: 4 });
      await page.mouse.up();
      const shift = (await firstBoxTop(sheet)) - before;
      assert.ok(Math.abs(shift - moved) <= 1.5, `a ${moved} px drag moved the boxes ${shift.toFixed(1)} px`);
      // The thumb went with the pointer.
      x += moved;
    }
    // Back to where it started, within one fine step.
    assert.ok(Math.abs((await firstBoxTop(sheet)) - start) <= 1);
  });

  it("keeps a box drawn with a fast move that leaves the page", async () => {
    await page.getByRole("button", { name: "Confirm Alignment & Start Mapping →" }).click();
    await page.getByTestId("field-date_column").click();
    const l = lanes(layout);
    await sheet.scrollIntoViewIfNeeded();
    const r = await sheet.boundingBox();
    // Pressed at the date lane's lower right, flung past the page's left edge at the first
    // row's top and released there, in one move.
    await page.mouse.move(r.x + l.date.x1 * r.width, r.y + l.bottom * r.height);
    await page.mouse.down();
    await page.mouse.move(r.x - 30, r.y + l.top * r.height, { steps: 1 });
    await page.mouse.up();
    const card = page.getByTestId("field-date_column");
    assert.match(await card.textContent(), /^First Transaction Date\d{2}-\d{2}/);
    const box = await sheet.locator('[data-field="date_column"]').boundingBox();
    assert.ok(Math.abs(box.x - r.x) < 1, "the box reaches the page's left edge");
  });

  it("asks for the credit the first row prints, and parses with it", async () => {
    const l = lanes(layout);
    const parse = page.getByRole("button", { name: "Parse Statement" });
    for (const key of ["opening_balance", "closing_balance"]) {
      const card = page.getByTestId(`field-${key}`);
      if (/Captured automatically/.test(await card.textContent())) continue;
      await card.getByRole("button", { name: "Enter value manually" }).click();
      await card.getByRole("textbox").fill(truth.header[key]);
      await card.getByRole("textbox").press("Enter");
    }
    await page.getByRole("radio", { name: "Credit" }).check();
    assert.match(await page.getByTestId("field-debit_column").textContent(), /\(opt\)/);
    const draw = async (key, lane, top = l.top, bottom = l.bottom) => {
      await page.getByTestId(`field-${key}`).click();
      const r = await sheet.boundingBox();
      await page.mouse.move(r.x + lane.x0 * r.width, r.y + top * r.height);
      await page.mouse.down();
      await page.mouse.move(r.x + lane.x1 * r.width, r.y + bottom * r.height, { steps: 3 });
      await page.mouse.up();
    };
    await draw("description_column", l.description);
    // The first row's credit, on its own line.
    await draw("credit_column", l.credit, l.firstRow.top - 0.002, l.firstRow.bottom + 0.002);
    assert.match(await page.getByTestId("field-description_column").textContent(), /Gift Groceries Rent Refund/);
    assert.match(await page.getByTestId("field-credit_column").textContent(), /20,00/);
    assert.equal(await parse.isEnabled(), true, "a first row that is a credit needs no debit");
    // The debit column is drawn as well, since the statement has one.
    await draw("debit_column", l.debit);
    await screenshot(page, "mapper-credit-first-mapped");
    await parse.click();

    await page.getByTestId("home").waitFor();
    const done = page.locator('.queue-row[data-status="done"]');
    await done.waitFor();
    await page.getByRole("button", { name: "Save & View" }).click();
    await page.getByTestId("statements-page").waitFor();
    const detail = await serviceJson(sidecar, "GET", `/workspace/entities/${CASE}`);
    const [entry] = detail.workspace.statements;
    assert.deepEqual(
      entry.statement.transactions.map((t) => [t.date, t.description, t.amount]),
      truth.transactions.map((t) => [t.date, t.description, t.amount]),
    );
    // Saved with the masked number every imported statement carries, which the pages show.
    assert.equal(entry.statement.account_number_masked, "4300");
    await screenshot(page, "mapper-credit-first-imported");
  });

  it("had no uncaught or console error", () => assert.deepEqual(errors, []));
});
