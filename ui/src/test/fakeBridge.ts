import type { ShellBridge, Unlisten } from "../lib/shellBridge";

// A scripted stand-in for the shell's bridge: `portReplies` are the answers to
// successive `get_sidecar_port` calls (an Error rejects, the last repeats).
export class FakeBridge implements ShellBridge {
  portReplies: unknown[] = [null];
  invocations: string[] = [];
  handlers = new Map<string, Set<(payload: unknown) => void>>();
  // When set, `listen` confirms only once this promise settles.
  listenGate: Promise<void> | null = null;
  // The answer to `get_sidecar_secret`; undefined rejects it as an older shell would.
  secret: unknown = undefined;
  // The answer to `restart_sidecar`: an Error rejects it.
  restartReply: unknown = 8000;

  async invoke(command: string): Promise<unknown> {
    this.invocations.push(command);
    if (command === "get_sidecar_secret" && this.secret !== undefined) return this.secret;
    if (command === "restart_sidecar") {
      if (this.restartReply instanceof Error) throw this.restartReply;
      return this.restartReply;
    }
    if (command !== "get_sidecar_port") throw new Error(`unknown command ${command}`);
    const reply = this.portReplies.length > 1 ? this.portReplies.shift()! : this.portReplies[0];
    if (reply instanceof Error) throw reply;
    return reply;
  }

  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten> {
    const unlisten = () => {
      this.handlers.get(event)?.delete(handler);
    };
    const register = () => {
      if (!this.handlers.has(event)) this.handlers.set(event, new Set());
      this.handlers.get(event)!.add(handler);
      return unlisten;
    };
    return this.listenGate ? this.listenGate.then(register) : Promise.resolve(register());
  }

  emit(event: string, payload: unknown): void {
    for (const h of [...(this.handlers.get(event) ?? [])]) h(payload);
  }

  listenerCount(event: string): number {
    return this.handlers.get(event)?.size ?? 0;
  }

  portPolls(): number {
    return this.invocations.filter((c) => c === "get_sidecar_port").length;
  }
}
