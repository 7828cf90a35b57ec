// The Missing page of a seeded case against the real service: its undisclosed
// account, family transfer and missing month, a confirmation that survives a
// reload and on a page that detects first, the tab of the address, and the
// Analysis page's banner.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { makeStatement, seedStatements } from "./review-fixtures.mjs";
import { closeWelcome, fakeShell, watchErrors } from "./shell.mjs";
import { DEV_ORIGIN, launchBrowser, screenshot, startSidecar } from "./support.mjs";

const HOLDER = "Ruben Falk";
const ACCOUNT = "NL44RABO0123456789";
const OWN = { iban: "NL91ABNA0417164300", name: "R Falk" };
const SISTER = { iban: "NL02INGB0001234567", name: "Mira Falk" };

const month = (mm, last, lines) =>
  makeStatement({
    id: `falk-2024-${mm}`,
    account: ACCOUNT,
    holder: HOLDER,
    start: `2024-${mm}-01`,
    end: `2024-${mm}-${last}`,
    lines,
  });

// March, April and June: May is missing.
const STATEMENTS = [
  month("03", "31", [
    { date: "2024-03-04", description: "Overboeking R Falk", amount: "-400.00", ...OWN },
    { date: "2024-03-12", description: "Albert Heijn 1021", amount: "-42.10" },
  ]),
  month("04", "30", [
    { date: "2024-04-03", description: "Overboeking Mira Falk", amount: "-250.00", ...SISTER },
    { date: "2024-04-15", description: "Overboeking R Falk", amount: "-300.00", ...OWN },
  ]),
  month("06", "30", [{ date: "2024-06-05", description: "Salaris juni", amount: "2100.00" }]),
];

describe("the Missing page", () => {
  let sidecar, browser, page, errors;

  before(async () => {
    const started = await Promise.allSettled([startSidecar({ model: "tiny" }), launchBrowser()]);
    [sidecar, browser] = started.map((r) => r.value);
    const failed = started.find((r) => r.status === "rejected");
    if (failed) throw failed.reason;
    await seedStatements(sidecar, { id: "case-falk", holderName: HOLDER, statements: STATEMENTS });
    page = await browser.context.newPage();
    errors = watchErrors(page);
    await page.addInitScript(fakeShell, { port: sidecar.port });
    await page.goto(DEV_ORIGIN + "/");
    await closeWelcome(page);
  });

  after(async () => {
    await browser?.close();
    await sidecar?.stop();
  });

  const open = async (query) => {
    await page.goto(`${DEV_ORIGIN}/missing${query}`);
    await page.getByTestId("missing-page").waitFor();
    await page.getByText("Scanning all transactions for surname matches…").waitFor({ state: "detached" });
  };
  const activeTab = () => page.locator('[role="tab"][aria-selected="true"]').textContent();

  it("lists the undisclosed account on the accounts tab", async () => {
    await open("?tab=xyz");
    assert.match(await activeTab(), /^Undisclosed Accounts/);
    await page.getByText("1 possible undisclosed account detected").waitFor();
    const card = page.locator(".missing-card").filter({ hasText: OWN.name });
    assert.match(await card.textContent(), /HIGH.*NL91ABNA0417164300.*€ 700.00 \+ € 0.00.*2 transactions/);
    await screenshot(page, "review-missing-accounts");
  });

  it("lists the missing month of the account", async () => {
    await page.getByRole("tab", { name: /Missing Months/ }).click();
    const group = page.getByTestId("missing-month-group");
    assert.equal(await group.count(), 1);
    assert.match(await group.textContent(), /^Rabobank \(6789\)HIGH/);
    // The gap between the statements, and none of the months they cover.
    const chips = await group.locator(".month-chip").allTextContents();
    assert.ok(chips.includes("May 2024"), chips.join(", "));
    for (const covered of ["March 2024", "April 2024", "June 2024"]) assert.ok(!chips.includes(covered), covered);
  });

  it("keeps a confirmed family transfer after a reload", async () => {
    await open("?tab=family");
    assert.match(await activeTab(), /^Family Transfers\s*1 pending/);
    await page.getByText("1 family transfer awaiting your review").waitFor();
    const card = page.locator(".missing-card").filter({ hasText: SISTER.name });
    await card.getByRole("button", { name: /Mira Falk/ }).click();
    await card.getByRole("button", { name: "Yes — include in report" }).click();
    await card.getByText("Confirmed", { exact: true }).waitFor();
    await screenshot(page, "review-missing-family");

    await page.reload();
    await page.getByTestId("missing-page").waitFor();
    await page.getByText("Scanning all transactions for surname matches…").waitFor({ state: "detached" });
    await page
      .locator(".missing-card")
      .filter({ hasText: SISTER.name })
      .getByText("Confirmed", { exact: true })
      .waitFor();
    assert.equal(await page.getByText("awaiting your review").count(), 0);
  });

  // The Reports page, opened first after a reload, runs the detection itself.
  it("counts the confirmed transfer as reviewed when the Reports page detects first", async () => {
    const toReview = async () => {
      const count = page.getByRole("navigation", { name: "Analysis screens" }).locator(".segment-count");
      await count.waitFor();
      return count.getAttribute("aria-label");
    };
    await open("?tab=family");
    const onMissing = await toReview();
    await page.goto(DEV_ORIGIN + "/report");
    await page.getByTestId("report-page").waitFor();
    assert.equal(await toReview(), onMissing);
  });

  it("warns on the Analysis page, without the confirmed transfer", async () => {
    await page.goto(DEV_ORIGIN + "/transactions");
    const banner = page.getByTestId("undisclosed-banner");
    await banner.waitFor();
    assert.match(await banner.textContent(), /Possible undisclosed financial activity detected/);
    assert.match(await banner.textContent(), /1 probable own account not in uploaded statements — € 700 total flow/);
    assert.doesNotMatch(await banner.textContent(), /family transfer/);
    await banner.getByRole("button", { name: "Review findings" }).click();
    await page.getByTestId("missing-page").waitFor();
  });

  it("had no uncaught or console error", () => assert.deepEqual(errors, []));
});
