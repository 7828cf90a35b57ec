import { useCallback, useEffect, useRef, useState } from "react";
import { getModelStatus, retryModel } from "../../api/model";
import type { ModelStatus } from "../../api/types";
import { isInsideShell } from "../../lib/shellBridge";
import { useCaseStore } from "../../store/caseStore";

export const MODEL_POLL_MS = 2000;
// A download whose byte count has not grown for this long is called stalled.
export const STALL_AFTER_MS = 75_000;
// A drop before the service's first status waits for it this long (well within the browser's
// window for opening a file picker after a click).
export const FIRST_STATUS_WAIT_MS = 3000;

export interface StallMemory {
  maxBytes: number;
  grewAt: number | null;
}

// Whether a download has stopped growing, given what was seen before; the
// memory is updated in place. Leaving "downloading" forgets it all.
export function observeStall(memory: StallMemory, status: ModelStatus, now: number): boolean {
  if (status.state !== "downloading") {
    memory.maxBytes = 0;
    memory.grewAt = null;
    return false;
  }
  if (memory.grewAt === null || status.downloaded_bytes > memory.maxBytes) {
    memory.maxBytes = Math.max(memory.maxBytes, status.downloaded_bytes);
    memory.grewAt = now;
    return false;
  }
  return now - memory.grewAt >= STALL_AFTER_MS;
}

export interface ModelStatusHook {
  status: ModelStatus | null;
  isReady: boolean;
  stalled: boolean;
  retry: () => Promise<void>;
  // The first status, once it has come (null when it has not come in time).
  firstStatus: () => Promise<ModelStatus | null>;
}

// Each user of the hook polls on its own, every 2 s once the service can be
// reached, until the model is ready.
export function useModelStatus(): ModelStatusHook {
  const port = useCaseStore((s) => s.sidecarPort);
  const reachable = port !== null || !isInsideShell();
  const [status, setStatus] = useState<ModelStatus | null>(null);
  const [stalled, setStalled] = useState(false);
  const memory = useRef<StallMemory>({ maxBytes: 0, grewAt: null });
  const latest = useRef<ModelStatus | null>(null);
  const waiting = useRef(new Set<(s: ModelStatus | null) => void>());

  const take = useCallback((s: ModelStatus) => {
    setStalled(observeStall(memory.current, s, Date.now()));
    setStatus(s);
    latest.current = s;
    for (const answer of waiting.current) answer(s);
    waiting.current.clear();
  }, []);

  const firstStatus = useCallback(
    () =>
      new Promise<ModelStatus | null>((resolve) => {
        if (latest.current !== null) {
          resolve(latest.current);
          return;
        }
        const answer = (s: ModelStatus | null) => {
          clearTimeout(timer);
          waiting.current.delete(answer);
          resolve(s);
        };
        const timer = setTimeout(() => answer(null), FIRST_STATUS_WAIT_MS);
        waiting.current.add(answer);
      }),
    [],
  );

  const ready = status?.state === "ready";

  useEffect(() => {
    if (!reachable || ready) return;
    let live = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const ask = async () => {
      try {
        const s = await getModelStatus();
        if (!live) return;
        take(s);
        if (s.state === "ready") return;
      } catch {
        // keep the last status
      }
      if (live) timer = setTimeout(ask, MODEL_POLL_MS);
    };
    void ask();
    return () => {
      live = false;
      if (timer !== undefined) clearTimeout(timer);
    };
  }, [reachable, ready, take]);

  const retry = useCallback(async () => {
    memory.current = { maxBytes: 0, grewAt: null };
    setStalled(false);
    try {
      take(await retryModel());
    } catch {
      try {
        take(await getModelStatus());
      } catch {
        // the poll goes on
      }
    }
  }, [take]);

  return { status, isReady: ready, stalled, retry, firstStatus };
}

export function modelPercent(status: ModelStatus | null): number {
  return Math.round(Math.max(0, Math.min(100, status?.progress_pct ?? 0)));
}

export function engineNotInstalled(hook: ModelStatusHook): boolean {
  const state = hook.status?.state;
  return !hook.isReady && (hook.stalled || state === "error" || state === "no_internet");
}
