// The case switcher's state: which of its views is open, the last failure,
// the demo case loading. A click outside or Escape closes it.
import { useEffect, useRef, useState } from "react";
import { useCaseStore } from "../../store/caseStore";
import { loadDemoCase } from "./demoCase";
import { errorText } from "./texts";

export type SwitcherView = "closed" | "list" | "create";

export function useCaseSwitcher() {
  const activeId = useCaseStore((s) => s.activeEntityId);
  const [view, setView] = useState<SwitcherView>("closed");
  const [error, setError] = useState<string | null>(null);
  const [demoBusy, setDemoBusy] = useState(false);
  const root = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (view === "closed") return;
    const close = () => {
      setView("closed");
      setError(null);
    };
    const onDown = (e: MouseEvent) => !root.current?.contains(e.target as Node) && close();
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && close();
    document.addEventListener("mousedown", onDown);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onDown);
      document.removeEventListener("keydown", onKey);
    };
  }, [view]);

  const loadDemo = async () => {
    setDemoBusy(true);
    setError(null);
    try {
      const { entityId } = await loadDemoCase();
      if (entityId) setView("closed");
    } catch (err) {
      setError(errorText(err, "Demo failed"));
    } finally {
      setDemoBusy(false);
    }
  };

  const choose = async (id: string) => {
    if (id === activeId) {
      setView("closed");
      return;
    }
    try {
      await useCaseStore.getState().switchToEntity(id);
      setView("closed");
    } catch (err) {
      console.error("Failed to switch entity:", err);
      setError(errorText(err, "Switch failed"));
    }
  };

  return { root, view, setView, error, demoBusy, loadDemo, choose };
}
