import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { reportServiceLost, resetServiceLost } from "../api/serviceLost";
import { ErrorBoundary } from "./ErrorBoundary";
import { ServiceLostNotice } from "./ServiceLostNotice";
import { nextCount, START_COUNT, updateErrorMessage, type DownloadCount } from "./updateProgress";
import { ONBOARDING_KEY, WelcomeDialog } from "./WelcomeDialog";
import type { UpdateProgress } from "../lib/shellBridge";
import { FakeBridge } from "../test/fakeBridge";

afterEach(() => {
  cleanup();
  localStorage.clear();
});

describe("update download percentage", () => {
  const run = (events: UpdateProgress[]) => {
    const seen: number[] = [];
    let c: DownloadCount = START_COUNT;
    for (const e of events) {
      c = nextCount(c, e);
      seen.push(c.percent);
    }
    return seen;
  };
  const chunk = (n: number): UpdateProgress => ({ event: "Progress", data: { chunkLength: n } });

  it.each([
    {
      name: "a known size counts up, and stops at 99 until finished",
      events: [
        { event: "Started", data: { contentLength: 1000 } },
        chunk(400),
        chunk(400),
        chunk(400),
        { event: "Finished" },
      ],
      seen: [0, 40, 80, 99, 100],
    },
    {
      name: "an unknown size stays at 0 until finished",
      events: [{ event: "Started", data: { contentLength: null } }, chunk(400), chunk(9000), { event: "Finished" }],
      seen: [0, 0, 0, 100],
    },
    {
      name: "the last bytes before the end round to 99, never 100",
      events: [{ event: "Started", data: { contentLength: 1000 } }, chunk(996)],
      seen: [0, 99],
    },
  ] as Array<{ name: string; events: UpdateProgress[]; seen: number[] }>)("$name", ({ events, seen }) => {
    expect(run(events)).toEqual(seen);
  });

  it.each([
    [new Error("signature mismatch"), "signature mismatch"],
    ["disk full", "disk full"],
    [{ message: "bad feed" }, "bad feed"],
    [{ error: "timeout" }, "timeout"],
    [{ kind: "Network" }, "Network"],
    [{ code: 7 }, '{"code":7}'],
    [undefined, "Update failed (no error detail available)."],
  ])("%o reads %s", (err, text) => {
    expect(updateErrorMessage(err)).toBe(text);
  });
});

describe("error boundary", () => {
  it("shows the crash and renders the page again on Try Again", () => {
    let fail = true;
    const Page = () => {
      if (fail) throw new Error("bad row");
      return <p>page ok</p>;
    };
    const log = vi.spyOn(console, "error").mockImplementation(() => {});
    render(
      <ErrorBoundary fallbackPath="/statements">
        <Page />
      </ErrorBoundary>,
    );
    expect(screen.getByText("Something went wrong")).toBeTruthy();
    expect(screen.getByText("bad row")).toBeTruthy();
    expect(log).toHaveBeenCalledWith(
      "[KESTROVA] Component crash caught by ErrorBoundary:",
      expect.any(Error),
      expect.any(String),
    );
    fail = false;
    fireEvent.click(screen.getByText("Try Again"));
    expect(screen.getByText("page ok")).toBeTruthy();
  });
});

describe("welcome dialog", () => {
  it("shows once and remembers when it was closed", () => {
    vi.spyOn(Date, "now").mockReturnValue(1_700_000_000_123);
    const first = render(<WelcomeDialog />);
    expect(screen.getByText("Zero data leaves your device.")).toBeTruthy();
    act(() => {
      fireEvent.keyDown(document, { key: "Escape" });
    });
    expect(screen.queryByText("Zero data leaves your device.")).toBeNull();
    expect(localStorage.getItem(ONBOARDING_KEY)).toBe("1700000000123");
    first.unmount();
    render(<WelcomeDialog />);
    expect(screen.queryByText("Zero data leaves your device.")).toBeNull();
  });

  it("shows nothing when storage cannot be read", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    render(<WelcomeDialog />);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("a lost service", () => {
  afterEach(() => {
    resetServiceLost();
    delete window.__KESTROVA__;
    vi.unstubAllGlobals();
  });

  const showNotice = () => {
    const reload = vi.fn();
    vi.stubGlobal("location", { ...window.location, reload });
    render(<ServiceLostNotice />);
    expect(screen.queryByRole("alert")).toBeNull();
    act(() => reportServiceLost());
    expect(screen.getByRole("alert").textContent).toContain("This window has lost its analysis service");
    return reload;
  };

  it("outside the shell reloads the window at once", () => {
    const reload = showNotice();
    fireEvent.click(screen.getByRole("button", { name: "Reload window" }));
    expect(reload).toHaveBeenCalledTimes(1);
  });

  it("inside the shell has a new service started for the window before it reloads", async () => {
    const bridge = new FakeBridge();
    window.__KESTROVA__ = bridge;
    const reload = showNotice();
    fireEvent.click(screen.getByRole("button", { name: "Reload window" }));
    await waitFor(() => expect(reload).toHaveBeenCalledTimes(1));
    expect(bridge.invocations).toEqual(["restart_sidecar"]);
  });

  it("says why when the shell could not start a new service, and lets the user try again", async () => {
    const bridge = new FakeBridge();
    bridge.restartReply = new Error("Sidecar not found: /opt/kestrova/kestrova-sidecar: No such file");
    window.__KESTROVA__ = bridge;
    const reload = showNotice();
    fireEvent.click(screen.getByRole("button", { name: "Reload window" }));
    expect(
      await screen.findByText(
        "The analysis service could not be started: Sidecar not found: /opt/kestrova/kestrova-sidecar: No such file",
      ),
    ).toBeTruthy();
    expect(reload).not.toHaveBeenCalled();
    const button = screen.getByRole<HTMLButtonElement>("button", { name: "Reload window" });
    expect(button.disabled).toBe(false);
  });
});
