// The Analysis page's notice after a change, with the undo of a keyword rule
// while it lasts: six seconds, or twelve when it offers an undo, and never
// while the undo runs.
import { useEffect, useState } from "react";

export interface ToastState {
  message: string;
  undo?: () => Promise<void>;
}

const SHOWN_MS = 6_000;
const SHOWN_WITH_UNDO_MS = 12_000;

export function useUndoToast(onUndoFailed: (err: unknown) => void) {
  const [toast, setToast] = useState<ToastState | null>(null);
  const [undoing, setUndoing] = useState(false);

  useEffect(() => {
    if (!toast || undoing) return;
    const timer = setTimeout(() => setToast(null), toast.undo ? SHOWN_WITH_UNDO_MS : SHOWN_MS);
    return () => clearTimeout(timer);
  }, [toast, undoing]);

  const runUndo = async () => {
    if (!toast?.undo) return;
    setUndoing(true);
    try {
      await toast.undo();
    } catch (err) {
      onUndoFailed(err);
      setToast(null);
    } finally {
      setUndoing(false);
    }
  };

  return { toast, undoing, setToast, runUndo };
}
