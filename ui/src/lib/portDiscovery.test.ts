import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { parsePort, startPortDiscovery } from "./portDiscovery";
import { FakeBridge } from "../test/fakeBridge";

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

function discover(bridge: FakeBridge) {
  const ports: number[] = [];
  const errors: string[] = [];
  const stop = startPortDiscovery(bridge, { onPort: (p) => ports.push(p), onError: (m) => errors.push(m) });
  return { ports, errors, stop };
}

describe("port discovery", () => {
  it("asks every 500 ms until the shell knows the port, then stops asking", async () => {
    const bridge = new FakeBridge();
    bridge.portReplies = [null, null, null, 49200];
    const { ports } = discover(bridge);
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.portPolls()).toBe(1);
    await vi.advanceTimersByTimeAsync(499);
    expect(bridge.portPolls()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(bridge.portPolls()).toBe(2);
    await vi.advanceTimersByTimeAsync(1000);
    expect(bridge.portPolls()).toBe(4);
    expect(ports).toEqual([49200]);
    await vi.advanceTimersByTimeAsync(5000);
    expect(bridge.portPolls()).toBe(4);
  });

  it("keeps asking without limit and through failing calls", async () => {
    const bridge = new FakeBridge();
    bridge.portReplies = [new Error("not yet"), null, new Error("again"), null];
    const { ports } = discover(bridge);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(bridge.portPolls()).toBe(121);
    expect(ports).toEqual([]);
    bridge.portReplies = [8000];
    await vi.advanceTimersByTimeAsync(500);
    expect(ports).toEqual([8000]);
  });

  it("takes the ready event at once and keeps polling until the command answers", async () => {
    const bridge = new FakeBridge();
    const { ports } = discover(bridge);
    await vi.advanceTimersByTimeAsync(600);
    bridge.emit("sidecar-ready", 51234);
    expect(ports).toEqual([51234]);
    const before = bridge.portPolls();
    await vi.advanceTimersByTimeAsync(1000);
    expect(bridge.portPolls()).toBe(before + 2);
    bridge.portReplies = [51234];
    await vi.advanceTimersByTimeAsync(500);
    expect(ports).toEqual([51234, 51234]);
    const settled = bridge.portPolls();
    await vi.advanceTimersByTimeAsync(2000);
    expect(bridge.portPolls()).toBe(settled);
  });

  it("ignores answers that are not a port", async () => {
    const bridge = new FakeBridge();
    bridge.portReplies = [0, "", 70000, 8001.5, 8001];
    const { ports } = discover(bridge);
    bridge.emit("sidecar-ready", "nonsense");
    await vi.advanceTimersByTimeAsync(2000);
    expect(ports).toEqual([8001]);
  });

  it("reports the shell's start failure", async () => {
    const bridge = new FakeBridge();
    const { errors } = discover(bridge);
    await vi.advanceTimersByTimeAsync(0);
    bridge.emit("sidecar-error", "Sidecar not found: /opt/kestrova/kestrova-sidecar");
    expect(errors).toEqual(["Sidecar not found: /opt/kestrova/kestrova-sidecar"]);
  });

  it("stops before the next attempt and removes its listeners", async () => {
    const bridge = new FakeBridge();
    const { ports, errors, stop } = discover(bridge);
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.listenerCount("sidecar-ready")).toBe(1);
    stop();
    expect(bridge.listenerCount("sidecar-ready")).toBe(0);
    expect(bridge.listenerCount("sidecar-error")).toBe(0);
    const polls = bridge.portPolls();
    bridge.portReplies = [9000];
    await vi.advanceTimersByTimeAsync(5000);
    expect(bridge.portPolls()).toBe(polls);
    expect(ports).toEqual([]);
    expect(errors).toEqual([]);
  });

  it("removes a listener that the shell confirms only after the stop", async () => {
    const bridge = new FakeBridge();
    let open!: () => void;
    bridge.listenGate = new Promise<void>((resolve) => (open = resolve));
    const { ports, stop } = discover(bridge);
    stop();
    open();
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.listenerCount("sidecar-ready")).toBe(0);
    bridge.emit("sidecar-ready", 9100);
    expect(ports).toEqual([]);
  });

  it("drops a reply that arrives after the stop", async () => {
    const bridge = new FakeBridge();
    let answerPort!: (p: number) => void;
    bridge.invoke = vi.fn(() => new Promise<unknown>((resolve) => (answerPort = resolve)));
    const { ports, stop } = discover(bridge);
    stop();
    answerPort(9200);
    await vi.advanceTimersByTimeAsync(1000);
    expect(ports).toEqual([]);
    expect(bridge.invoke).toHaveBeenCalledTimes(1);
  });
});

describe("parsePort", () => {
  it.each([
    [8000, 8000],
    ["51234", 51234],
    [65535, 65535],
    [0, null],
    [65536, null],
    [-1, null],
    [1.5, null],
    ["", null],
    ["80a", null],
    [null, null],
    [{ port: 1 }, null],
  ])("%j gives %j", (value, expected) => {
    expect(parsePort(value)).toBe(expected);
  });
});
