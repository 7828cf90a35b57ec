// Which categories of the cash-flow diagram are unfolded, and which are
// folding: their subcategories stay drawn a moment so that they can slide away.
import { useEffect, useRef, useState } from "react";

// Folding subcategories stay drawn this long so that they can slide away.
const REMOVAL_DELAY_MS = 300;

const without = (s: ReadonlySet<string>, id: string) => new Set([...s].filter((x) => x !== id));

export function useFolding() {
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());
  const [closing, setClosing] = useState<ReadonlySet<string>>(new Set());
  const timers = useRef(new Map<string, ReturnType<typeof setTimeout>>());

  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const t of pending.values()) clearTimeout(t);
      pending.clear();
    };
  }, []);

  const toggle = (id: string) => {
    const pending = timers.current.get(id);
    if (pending) {
      clearTimeout(pending);
      timers.current.delete(id);
    }
    if (expanded.has(id)) {
      setExpanded((s) => without(s, id));
      setClosing((s) => new Set([...s, id]));
      timers.current.set(
        id,
        setTimeout(() => {
          timers.current.delete(id);
          setClosing((s) => without(s, id));
        }, REMOVAL_DELAY_MS),
      );
    } else {
      setClosing((s) => without(s, id));
      setExpanded((s) => new Set([...s, id]));
    }
  };
  return { expanded, closing, toggle };
}
