// Loading the demo case: the service rebuilds its three accounts, then the
// statements shipped beside the service are imported from disk through the
// import queue and saved into the case, as drops on each card would be. No
// network is needed.
import { reseedDemo } from "../../api/settings";
import type { DemoAccountResult } from "../../api/types";
import { appendToQueue, runPass } from "../home/importQueue";
import { mergeIntoCase, readyEntries, saveEntries } from "../home/saveAndOpen";
import { useCaseStore } from "../../store/caseStore";

export interface DemoOutcome {
  entityId: string | null;
  // One line naming what did not load; null when every statement did.
  partial: string | null;
}

interface AccountOutcome {
  holder: string;
  status: string;
  detail?: string | null;
}

function outcomeLine(outcomes: AccountOutcome[]): string | null {
  const failed = outcomes.filter((o) => o.status !== "imported");
  if (failed.length === 0) return null;
  const parts = failed.map((o) => `${o.holder}: ${o.status}${o.detail ? ` — ${o.detail}` : ""}`);
  return `Demo loaded with ${outcomes.length - failed.length}/${outcomes.length} statements. ${parts.join("; ")}`;
}

async function importShipped(accounts: DemoAccountResult[]): Promise<AccountOutcome[]> {
  const wanted = accounts.filter((a) => a.status !== "account_save_failed" && a.account_id && a.disk_path);
  for (const a of wanted) appendToQueue(a.account_id, [{ path: a.disk_path!, name: a.pdf || a.disk_path! }]);
  await runPass(useCaseStore.getState().fileQueue, {
    getIdToken: () => Promise.resolve(null),
    askPassword: () => Promise.resolve(null),
    // Each shipped statement belongs to its own demo account.
    askAccount: () => Promise.resolve("save"),
  });
  const queue = useCaseStore.getState().fileQueue;
  const ready = readyEntries(queue).filter((q) => wanted.some((a) => a.disk_path === q.path));
  await saveEntries(ready);
  mergeIntoCase(ready);
  return accounts.map((a) => {
    if (a.status === "account_save_failed") return a;
    if (!a.disk_path) return { holder: a.holder, status: "statement_not_shipped" };
    const entry = queue.find((q) => q.path === a.disk_path);
    if (entry?.status === "done") return { holder: a.holder, status: "imported" };
    return { holder: a.holder, status: "import_failed", detail: entry?.error ?? null };
  });
}

export async function loadDemoCase(): Promise<DemoOutcome> {
  const reply = await reseedDemo();
  const store = useCaseStore.getState();
  await store.refreshEntitiesList();
  if (!reply.entity_id) return { entityId: null, partial: null };
  await store.switchToEntity(reply.entity_id);
  const outcomes = await importShipped(reply.accounts ?? []);
  void useCaseStore.getState().refreshEntitiesList();
  return { entityId: reply.entity_id, partial: outcomeLine(outcomes) };
}
