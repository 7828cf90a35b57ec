// Opening an analysis view of the stored case in a fresh page.
import { watchErrors } from "./shell.mjs";
import { DEV_ORIGIN, routeDefaultPort } from "./support.mjs";

// The page's uncaught and console errors are added to `errors` (a list of lists).
export async function openView(browser, sidecar, route, errors, entity = null) {
  const page = await browser.context.newPage();
  errors.push(watchErrors(page));
  await routeDefaultPort(page, sidecar);
  await page.setViewportSize({ width: 1440, height: 900 });
  await page.addInitScript(
    ({ entity }) => {
      // The greeting of a first start is not what these views test.
      localStorage.setItem("kestrova.onboarding_seen_v1", "1");
      if (entity) localStorage.setItem("kestrova.last_active_entity_id", entity);
    },
    { entity },
  );
  await page.goto(DEV_ORIGIN + route);
  return page;
}
