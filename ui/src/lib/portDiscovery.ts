// Learns the service's port from the desktop shell: it asks `get_sidecar_port`
// every 500 ms until the shell knows it, and takes the `sidecar-ready` event
// whenever that comes first. Either way the same port is delivered.
import { Commands, Events, type ShellBridge, type Unlisten } from "./shellBridge";

export const PORT_POLL_INTERVAL_MS = 500;

export interface PortDiscoveryHandlers {
  onPort: (port: number) => void;
  // The shell could not start the service; its message says why.
  onError?: (message: string) => void;
}

export function parsePort(value: unknown): number | null {
  const n = typeof value === "string" && value.trim() !== "" ? Number(value) : value;
  return typeof n === "number" && Number.isInteger(n) && n >= 1 && n <= 65535 ? n : null;
}

function errorMessage(payload: unknown): string {
  if (typeof payload === "string") return payload;
  if (payload instanceof Error) return payload.message;
  if (payload && typeof payload === "object" && typeof (payload as { message?: unknown }).message === "string") {
    return (payload as { message: string }).message;
  }
  return payload === undefined || payload === null ? "" : JSON.stringify(payload);
}

// Returns the function that stops it: no further attempt is made and both
// listeners are removed, also those that the shell confirms only later.
export function startPortDiscovery(bridge: ShellBridge, handlers: PortDiscoveryHandlers): () => void {
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const unlisteners: Unlisten[] = [];

  const deliver = (value: unknown) => {
    if (stopped) return;
    const port = parsePort(value);
    if (port !== null) handlers.onPort(port);
  };

  const subscribe = (event: string, handler: (payload: unknown) => void) => {
    let pending: Unlisten | Promise<Unlisten>;
    try {
      pending = bridge.listen(event, handler);
    } catch (err) {
      console.warn(`Listening for ${event} failed:`, err);
      return;
    }
    Promise.resolve(pending).then(
      (unlisten) => {
        if (typeof unlisten !== "function") return;
        if (stopped) unlisten();
        else unlisteners.push(unlisten);
      },
      (err) => console.warn(`Listening for ${event} failed:`, err),
    );
  };

  const poll = async () => {
    timer = undefined;
    if (stopped) return;
    try {
      const reply = await bridge.invoke(Commands.getSidecarPort);
      if (stopped) return;
      const port = parsePort(reply);
      if (port !== null) {
        handlers.onPort(port);
        return;
      }
    } catch {
      // The shell may not be ready to answer yet; ask again.
    }
    if (!stopped) timer = setTimeout(poll, PORT_POLL_INTERVAL_MS);
  };

  subscribe(Events.sidecarReady, deliver);
  subscribe(Events.sidecarError, (payload) => {
    if (!stopped) handlers.onError?.(errorMessage(payload));
  });
  void poll();

  return () => {
    stopped = true;
    if (timer !== undefined) clearTimeout(timer);
    for (const unlisten of unlisteners.splice(0)) unlisten();
  };
}
