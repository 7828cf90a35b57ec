import type { UpdateProgress } from "../lib/shellBridge";

export interface DownloadCount {
  total: number; // 0 when the size is not known
  received: number;
  percent: number;
}

export const START_COUNT: DownloadCount = { total: 0, received: 0, percent: 0 };

// 100 is kept for the end of the download: until the updater says it has
// finished, the bar stops at 99, however many bytes arrived.
export function nextCount(count: DownloadCount, event: UpdateProgress): DownloadCount {
  switch (event.event) {
    case "Started":
      return { total: event.data?.contentLength ?? 0, received: 0, percent: 0 };
    case "Progress": {
      const received = count.received + (event.data?.chunkLength ?? 0);
      const percent = count.total > 0 ? Math.min(99, Math.round((received / count.total) * 100)) : count.percent;
      return { ...count, received, percent };
    }
    case "Finished":
      return { ...count, percent: 100 };
    default:
      return count;
  }
}

// The most telling text of whatever the updater threw.
export function updateErrorMessage(err: unknown): string {
  if (err instanceof Error && err.message) return err.message;
  if (typeof err === "string" && err) return err;
  if (err && typeof err === "object") {
    const o = err as Record<string, unknown>;
    for (const key of ["message", "error", "kind"]) {
      const value = o[key];
      if (typeof value === "string" && value) return value;
    }
    try {
      return JSON.stringify(err);
    } catch {
      // fall through
    }
  }
  return "Update failed (no error detail available).";
}
