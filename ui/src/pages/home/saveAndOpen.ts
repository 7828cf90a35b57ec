import { saveStatement } from "../../api/workspace";
import type { Statement } from "../../api/types";
import { useCaseStore, writesSettled, type ImportQueueItem } from "../../store/caseStore";

type Ready = ImportQueueItem & Required<Pick<ImportQueueItem, "statement" | "verification">>;

export function readyEntries(queue: ImportQueueItem[]): Ready[] {
  return queue.filter((q): q is Ready => q.status === "done" && !!q.statement && !!q.verification);
}

// The one alert that says which statements came over from another case.
export function movedMessage(previousNames: string[]): string | null {
  if (previousNames.length === 0) return null;
  const lead = previousNames.length === 1 ? "This statement was" : `${previousNames.length} statements were`;
  const names = [...new Set(previousNames)].map((n) => `"${n}"`).join(", ");
  return `${lead} previously attached to ${names}. They have been moved to this case. (Each PDF can only live in one case at a time. Re-importing the same file moves it.)`;
}

// The parsed statements join the case's statements; the first becomes current.
export function mergeIntoCase(entries: Ready[]): void {
  const [head] = entries;
  if (!head) return;
  const store = useCaseStore.getState();
  const merged: Statement[] = [...store.allStatements];
  const at = new Map(merged.map((s, i) => [s.id, i]));
  let changed = false;
  for (const e of entries) {
    // A statement of the case that is already the store's own stays that object, so what the
    // pages worked out from it still holds.
    const statement = e.statement.accountId === e.accountId ? e.statement : { ...e.statement, accountId: e.accountId };
    const i = at.get(statement.id);
    if (i !== undefined && merged[i] === statement) continue;
    changed = true;
    if (i !== undefined) merged[i] = statement;
    else at.set(statement.id, merged.push(statement) - 1);
  }
  if (changed) store.setAllStatements(merged);
  const first = merged.find((s) => s.id === head.statement.id);
  if (first) store.setStatement(first, head.verification);
}

export async function saveEntries(entries: Ready[]): Promise<string | null> {
  const moved: string[] = [];
  await writesSettled(); // the case and its accounts are stored first
  for (const e of entries) {
    if (!e.accountId) continue;
    try {
      const reply = await saveStatement(e.accountId, { ...e.statement, accountId: e.accountId }, e.verification);
      const name = reply.moved_from?.previous_entity_name;
      if (name) moved.push(name);
    } catch (err) {
      console.error("Failed to save statement to DB", err);
    }
  }
  return movedMessage(moved);
}
