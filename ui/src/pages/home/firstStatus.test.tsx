import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ModelStatus } from "../../api/types";
import { modelStatus } from "../../test/records";

// The service's first model status comes when the test says so.
let answer: (s: ModelStatus) => void = () => {};
vi.mock("../../api/model", () => ({
  getModelStatus: () =>
    new Promise<ModelStatus>((resolve) => {
      answer = resolve;
    }),
  retryModel: () => new Promise<ModelStatus>(() => {}),
}));
const { AccountCard } = await import("./AccountCard");

const account = { id: "a1", bankName: "ING", accountNumber: "", accountType: "personal", accountHolder: "" };

describe("a drop on a card before the model's first status", () => {
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
  });

  const dropBeforeTheStatus = () => {
    const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
    const addFiles = vi.fn(async () => {});
    render(
      <MemoryRouter>
        <AccountCard account={account} addPaths={() => {}} addFiles={addFiles} />
      </MemoryRouter>,
    );
    const file = new File(["%PDF-1.4"], "jan.pdf", { type: "application/pdf" });
    fireEvent.drop(screen.getByTestId("drop-zone"), { dataTransfer: { files: [file] } });
    return { alert, addFiles, file };
  };

  it.each([
    ["ready", 100, null],
    ["downloading", 42, "The AI engine is still being set up (42% downloaded)."],
  ])("waits for it and then acts on the state it gives (%s)", async (state, pct, told) => {
    const { alert, addFiles, file } = dropBeforeTheStatus();
    expect(alert).not.toHaveBeenCalled();
    await act(async () => answer(modelStatus({ state, progress_pct: pct })));
    if (told === null) {
      expect(alert).not.toHaveBeenCalled();
      expect(addFiles).toHaveBeenCalledWith("a1", [file]);
    } else {
      expect(alert).toHaveBeenCalledTimes(1);
      expect(alert.mock.calls[0]?.[0]).toContain(told);
      expect(addFiles).not.toHaveBeenCalled();
    }
  });

  it("is refused as not ready when no status comes in time", async () => {
    vi.useFakeTimers();
    try {
      const { alert, addFiles } = dropBeforeTheStatus();
      await act(async () => vi.advanceTimersByTimeAsync(3000));
      expect(alert).toHaveBeenCalledTimes(1);
      expect(alert.mock.calls[0]?.[0]).toContain("The AI engine is still being set up (0% downloaded).");
      expect(addFiles).not.toHaveBeenCalled();
    } finally {
      vi.useRealTimers();
    }
  });
});
