// The case the window had open last, kept in browser storage so the next start
// opens it again.
export const LAST_ENTITY_KEY = "kestrova.last_active_entity_id";

// Every access checks that browser storage is there and usable.
function storage(): Storage | null {
  try {
    return typeof window !== "undefined" && window.localStorage ? window.localStorage : null;
  } catch {
    return null;
  }
}

export function remember(id: string | null): void {
  try {
    const s = storage();
    if (!s) return;
    if (id === null) s.removeItem(LAST_ENTITY_KEY);
    else s.setItem(LAST_ENTITY_KEY, id);
  } catch {
    // storage refused: the next start opens the newest case instead
  }
}

export function remembered(): string | null {
  try {
    return storage()?.getItem(LAST_ENTITY_KEY) ?? null;
  } catch {
    return null;
  }
}
