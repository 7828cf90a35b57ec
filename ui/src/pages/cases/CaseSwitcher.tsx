import { useEffect, useRef, useState } from "react";
import { useNavigateTo } from "../../app/navigation";
import { Check, ChevronDown } from "lucide-react";
import { loadDemoCase } from "./demoCase";
import { useCaseStore } from "../../store/caseStore";
import { Button } from "../../ui";
import { CreatePanel } from "./CreatePanel";
import { caseSummaryLine, errorText } from "./texts";

type View = "closed" | "list" | "create";

export function CaseSwitcher() {
  const navigate = useNavigateTo();
  const entities = useCaseStore((s) => s.entities);
  const active = useCaseStore((s) => s.activeEntity);
  const activeId = useCaseStore((s) => s.activeEntityId);
  const switching = useCaseStore((s) => s.entitySwitching);
  const [view, setView] = useState<View>("closed");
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

  const summary = entities.find((e) => e.id === activeId);

  if (entities.length === 0 && !active) {
    return (
      <div className="case-switcher" ref={root}>
        <div className="row gap-sm">
          <Button
            size="sm"
            variant="secondary"
            title="Loads the bundled Ruben Falk & Mira Holt Demo Case (3 statements, ~200 transactions)"
            disabled={demoBusy}
            onClick={() => void loadDemo()}
          >
            {demoBusy ? "Loading demo…" : "Try demo case"}
          </Button>
          <Button size="sm" onClick={() => setView("create")}>
            New case
          </Button>
        </div>
        {error && <p className="error-line">{error}</p>}
        {view === "create" && (
          <div className="popover">
            <CreatePanel onClose={() => setView("closed")} />
          </div>
        )}
      </div>
    );
  }

  return (
    <div className="case-switcher" ref={root}>
      <button
        type="button"
        className="case-pill"
        title="Switch case"
        disabled={switching}
        aria-expanded={view !== "closed"}
        onClick={() => setView(view === "closed" ? "list" : "closed")}
      >
        <span className="truncate">{active?.holderName ?? "Select case…"}</span>
        {summary && summary.statementCount > 0 && <span className="muted">{` · ${summary.statementCount} stmt`}</span>}
        <ChevronDown size={14} aria-hidden="true" />
      </button>
      {view !== "closed" && (
        <div className="popover" role="dialog" aria-label="Cases">
          {view === "create" ? (
            <CreatePanel onClose={() => setView("closed")} />
          ) : (
            <>
              <div className="popover-title">Cases</div>
              {entities.length === 0 ? (
                <p className="muted small">No cases yet.</p>
              ) : (
                <ul className="case-list">
                  {entities.map((e) => (
                    <li key={e.id}>
                      <button type="button" className="case-option" onClick={() => void choose(e.id)}>
                        <span className="case-option-name">
                          <span className="truncate">{e.holderName}</span>
                          {e.id === activeId && <Check size={14} aria-label="active" />}
                        </span>
                        <span className="small muted">{caseSummaryLine(e)}</span>
                      </button>
                    </li>
                  ))}
                </ul>
              )}
              {error && <p className="error-line">{error}</p>}
              <div className="popover-actions">
                <button type="button" className="link-btn" onClick={() => setView("create")}>
                  New case…
                </button>
                <button
                  type="button"
                  className="link-btn"
                  onClick={() => {
                    setView("closed");
                    navigate("/entities");
                  }}
                >
                  Manage cases…
                </button>
              </div>
            </>
          )}
        </div>
      )}
    </div>
  );
}
