import { Check, ChevronDown } from "lucide-react";
import type { EntitySummary } from "../../api/types";
import { useNavigateTo } from "../../app/navigation";
import { useCaseStore } from "../../store/caseStore";
import { Button } from "../../ui";
import { CreatePanel } from "./CreatePanel";
import { caseSummaryLine } from "./texts";
import { useCaseSwitcher, type SwitcherView } from "./useCaseSwitcher";

// The cases to switch to, with the ways to a new case and to the Manage Cases page.
function CaseList({
  entities,
  activeId,
  error,
  onChoose,
  setView,
}: {
  entities: EntitySummary[];
  activeId: string | null;
  error: string | null;
  onChoose: (id: string) => void;
  setView: (view: SwitcherView) => void;
}) {
  const navigate = useNavigateTo();
  return (
    <>
      <div className="popover-title">Cases</div>
      {entities.length === 0 ? (
        <p className="muted small">No cases yet.</p>
      ) : (
        <ul className="case-list">
          {entities.map((e) => (
            <li key={e.id}>
              <button type="button" className="case-option" onClick={() => onChoose(e.id)}>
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
  );
}

// Without any case: the demo case and a new case.
function FirstCase({ switcher }: { switcher: ReturnType<typeof useCaseSwitcher> }) {
  const { root, view, setView, error, demoBusy, loadDemo } = switcher;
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

export function CaseSwitcher() {
  const entities = useCaseStore((s) => s.entities);
  const active = useCaseStore((s) => s.activeEntity);
  const activeId = useCaseStore((s) => s.activeEntityId);
  const switching = useCaseStore((s) => s.entitySwitching);
  const switcher = useCaseSwitcher();
  const { root, view, setView, error, choose } = switcher;
  const summary = entities.find((e) => e.id === activeId);

  if (entities.length === 0 && !active) return <FirstCase switcher={switcher} />;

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
            <CaseList
              entities={entities}
              activeId={activeId}
              error={error}
              onChoose={(id) => void choose(id)}
              setView={setView}
            />
          )}
        </div>
      )}
    </div>
  );
}
