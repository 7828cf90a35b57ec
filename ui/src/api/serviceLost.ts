// Inside the shell, a service that refuses this window's secret (401) or stops answering
// means another start or a crash replaced it: every later request would fail while the
// page looks normal. Pages learn of it here and say so.
type Listener = () => void;

const listeners = new Set<Listener>();
let lost = false;

export function serviceLost(): boolean {
  return lost;
}

export function reportServiceLost(): void {
  if (lost) return;
  lost = true;
  for (const listener of listeners) listener();
}

export function onServiceLost(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

// For tests.
export function resetServiceLost(): void {
  lost = false;
}
