// A seeded case opened on Home as a user who starts the application finds it:
// the real service with the tiny model, the built interface behind the
// stand-in shell, the welcome closed, the window at 1280 x 720, and the
// case's heading shown. With the steps the Home journeys share: a card by its
// account, a queue row by its file, a drop of files on a card.
import { rmSync } from "node:fs";
import { closeWelcome, fakeShell, watchErrors } from "./shell.mjs";
import { DEV_ORIGIN, launchBrowser, seedCase, serveDist, startSidecar, tempDir } from "./support.mjs";

// `kase` is seeded as seedCase takes it; `watch(page)` runs before the page
// loads, for the requests a journey counts. `dir` is a private folder for the
// journey's files, removed by close() unless KEEP is set.
export async function openCaseHome({ prefix, kase, watch = () => {} }) {
  const dir = tempDir(prefix);
  const started = await Promise.allSettled([startSidecar({ model: "tiny" }), serveDist(), launchBrowser()]);
  const [sidecar, site, browser] = started.map((r) => r.value);
  const close = async () => {
    await browser?.close();
    await site?.close();
    await sidecar?.stop();
    if (!process.env.KEEP) rmSync(dir, { recursive: true, force: true });
  };
  const failed = started.find((r) => r.status === "rejected");
  if (failed) {
    await close();
    throw failed.reason;
  }
  await seedCase(sidecar, kase);
  const page = await browser.context.newPage();
  const errors = watchErrors(page);
  watch(page);
  await page.setViewportSize({ width: 1280, height: 720 });
  await page.addInitScript(fakeShell, { port: sidecar.port });
  await page.goto(DEV_ORIGIN + "/");
  await closeWelcome(page);
  await page.getByRole("heading", { name: kase.holderName }).waitFor();

  const card = (id) => page.locator(`[data-account-id="${id}"]`);
  const row = (name) => page.locator(".queue-row").filter({ hasText: name });
  // The files as the native dialog of the card's drop zone answers them.
  const drop = async (account, paths) => {
    await page.evaluate((p) => window.__shell.dialogAnswers.push(p), paths);
    await card(account).getByTestId("drop-zone").click();
  };
  return { sidecar, browser, page, errors, dir, card, row, drop, close };
}
