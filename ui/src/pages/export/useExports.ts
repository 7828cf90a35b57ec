// Every export of the page, each with its own state, so several can run at
// once and one failure never hides another card's result.
import { useState } from "react";
import type * as api from "../../api";
import type { DialogFilter } from "../../lib/shellBridge";
import { chooseSavePath } from "./savePath";

export type ExportKey =
  | "forensicPdf"
  | "forensicXlsx"
  | "advisorPdf"
  | "advisorXlsx"
  | "expensesPdf"
  | "expensesXlsx"
  | "certificate"
  | "excel"
  | "csv";

export type ExportState =
  | { status: "idle" }
  | { status: "exporting" }
  | { status: "done"; path: string }
  | { status: "error"; message: string };

const IDLE: ExportState = { status: "idle" };

export interface Plan {
  suffix: string;
  filter: DialogFilter;
  send: (outputPath: string) => Promise<api.ExportReply>;
}

export function useExports() {
  const [states, setStates] = useState<Partial<Record<ExportKey, ExportState>>>({});
  const set = (key: ExportKey, state: ExportState) => setStates((s) => ({ ...s, [key]: state }));
  const run = async (key: ExportKey, defaultName: string, plan: Plan) => {
    let path: string | null;
    try {
      path = await chooseSavePath(defaultName, plan.filter);
    } catch (err) {
      set(key, { status: "error", message: err instanceof Error ? err.message : "Export failed" });
      return;
    }
    if (!path) return;
    set(key, { status: "exporting" });
    try {
      const reply = await plan.send(path);
      if (reply.success) set(key, { status: "done", path });
      else set(key, { status: "error", message: reply.error || "Export failed" });
    } catch (err) {
      set(key, { status: "error", message: (err instanceof Error && err.message) || "Export failed" });
    }
  };
  return { state: (k: ExportKey) => states[k] ?? IDLE, run };
}
