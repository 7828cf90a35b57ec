import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ModelStatus } from "../../api/types";
import { modelStatus } from "../../test/records";

const hook = { status: null as ModelStatus | null, isReady: false, stalled: false, retry: vi.fn(async () => {}) };
vi.mock("./useModelStatus", async (importOriginal) => ({
  ...(await importOriginal<typeof import("./useModelStatus")>()),
  useModelStatus: () => hook,
}));
const { EngineChip, ModelBanner } = await import("./ModelBanner");

function Where() {
  const l = useLocation();
  return <p data-testid="where">{l.pathname + l.search}</p>;
}

const status = (state: string): ModelStatus =>
  modelStatus({
    state,
    progress_pct: 0,
    downloaded_bytes: 0,
    total_bytes: 675_710_816,
  });

describe("the model banner", () => {
  afterEach(cleanup);

  const mount = (state: string, stalled = false) => {
    Object.assign(hook, { status: status(state), stalled });
    render(
      <MemoryRouter initialEntries={["/"]}>
        <Routes>
          <Route
            path="*"
            element={
              <>
                <ModelBanner />
                <Where />
              </>
            }
          />
        </Routes>
      </MemoryRouter>,
    );
  };

  it.each([
    ["no_internet", false],
    ["downloading", true],
  ])("without the network (%s, stalled %s) says how to use a model file from disk and goes there", (state, stalled) => {
    mount(state, stalled);
    screen.getByTestId("model-from-disk");
    fireEvent.click(screen.getByRole("button", { name: "Choose a model file…" }));
    expect(screen.getByTestId("where").textContent).toBe("/settings?section=ai-model");
  });

  // One state, told once: the chip never says ready beside a banner that
  // says the engine is not.
  it.each([
    ["no_internet", true, null, "Can't reach the server to download the AI engine"],
    ["error", true, null, "AI engine setup failed"],
    ["downloading", true, null, "Setting up AI engine…"],
    ["ready", true, "Engine Ready", null],
    ["unknown", true, "Engine Ready", null],
    ["no_internet", false, "Starting", "Can't reach the server to download the AI engine"],
  ])("with the model %s (service up %s) the chip reads %s", (state, serviceReady, chip, banner) => {
    Object.assign(hook, { status: status(state), stalled: false });
    render(
      <MemoryRouter>
        <EngineChip serviceReady={serviceReady} />
        <ModelBanner />
      </MemoryRouter>,
    );
    expect(screen.queryByText(/^(Engine Ready|Starting)$/)?.textContent ?? null).toBe(chip);
    if (banner) screen.getByText(banner);
    else expect(document.querySelector(".model-banner")).toBeNull();
  });

  it("offers no model file when the setup failed for another reason", () => {
    mount("error");
    expect(screen.queryByTestId("model-from-disk")).toBeNull();
    expect(screen.queryByRole("button", { name: "Choose a model file…" })).toBeNull();
  });
});
