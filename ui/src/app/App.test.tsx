import { StrictMode } from "react";
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import App, { SPLASH_HOLD_MS } from "./App";
import { FakeBridge } from "../test/fakeBridge";
import { getModelStatus, setSidecarPortForClient } from "../api";
import { useCaseStore } from "../store/caseStore";

const SPLASH_LINE = "Starting secure local engine...";

async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

function mount() {
  return render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}

// Nothing reaches a real service: every request answers as an empty workspace.
function stubService() {
  vi.stubGlobal(
    "fetch",
    vi.fn(async () => new Response('{"status":"ok","entities":[],"state":"ready"}')),
  );
}

beforeEach(() => {
  stubService();
  vi.useFakeTimers();
  useCaseStore.setState({ sidecarPort: null });
  setSidecarPortForClient(null);
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  stubService(); // work a test left running still finds no real service
  delete window.__KESTROVA__;
});

describe("start-up outside the shell", () => {
  it("shows the interface at once and asks nothing of a shell", async () => {
    mount();
    expect(screen.queryByTestId("splash")).toBeNull();
    expect(screen.getByTestId("home")).toBeTruthy();
  });
});

describe("start-up inside the shell", () => {
  it("holds the splash until the port is known and 1,200 ms have passed", async () => {
    const bridge = new FakeBridge();
    window.__KESTROVA__ = bridge;
    mount();
    expect(screen.getByText(SPLASH_LINE)).toBeTruthy();
    expect(screen.getByText("100% Local Processing · No Cloud")).toBeTruthy();
    expect(screen.queryByTestId("home")).toBeNull();

    await advance(1000);
    expect(useCaseStore.getState().sidecarPort).toBeNull();
    bridge.portReplies = [50321];
    await advance(500); // the next poll answers
    expect(useCaseStore.getState().sidecarPort).toBe(50321);
    await advance(SPLASH_HOLD_MS - 1);
    expect(screen.getByTestId("splash")).toBeTruthy();
    await advance(1);
    expect(screen.queryByTestId("splash")).toBeNull();
    expect(screen.getByText("Engine Ready")).toBeTruthy();

    const fetchMock = vi.fn(async () => new Response('{"state":"ready"}'));
    vi.stubGlobal("fetch", fetchMock);
    await getModelStatus();
    expect(fetchMock).toHaveBeenCalledWith("http://127.0.0.1:50321/model/status", expect.anything());
  });

  it("runs one discovery despite the double mount of development", async () => {
    const bridge = new FakeBridge();
    window.__KESTROVA__ = bridge;
    mount();
    await advance(5000);
    // One loop asks 11 times in 5 s; a leaked second loop would double that.
    expect(bridge.portPolls()).toBeLessThanOrEqual(12);
    expect(bridge.listenerCount("sidecar-ready")).toBe(1);
  });

  it("stops asking when the root goes away", async () => {
    const bridge = new FakeBridge();
    window.__KESTROVA__ = bridge;
    const { unmount } = mount();
    await advance(1000);
    unmount();
    const polls = bridge.portPolls();
    await advance(3000);
    expect(bridge.portPolls()).toBe(polls);
    expect(bridge.listenerCount("sidecar-ready")).toBe(0);
  });

  it("says so when the shell cannot start the service", async () => {
    const bridge = new FakeBridge();
    window.__KESTROVA__ = bridge;
    mount();
    await advance(500);
    act(() => bridge.emit("sidecar-error", "Sidecar not found: /usr/lib/kestrova/kestrova-sidecar"));
    const alert = screen.getByRole("alert");
    expect(alert.textContent).toContain("The local engine could not be started.");
    expect(alert.textContent).toContain("Sidecar not found: /usr/lib/kestrova/kestrova-sidecar");
    expect(screen.queryByText(SPLASH_LINE)).toBeNull();
  });

  it("leaves the splash on the ready event alone", async () => {
    const bridge = new FakeBridge();
    window.__KESTROVA__ = bridge;
    mount();
    await advance(0);
    act(() => bridge.emit("sidecar-ready", 8000));
    await advance(SPLASH_HOLD_MS);
    expect(screen.queryByTestId("splash")).toBeNull();
    expect(screen.getByTestId("home")).toBeTruthy();
  });
});
