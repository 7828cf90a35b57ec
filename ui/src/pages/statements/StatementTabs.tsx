import { Trash2 } from "lucide-react";
import { useCaseStore } from "../../store/caseStore";
import { IconButton } from "../../ui";
import { TabDots } from "./OverviewCards";
import type { OverviewEntry } from "./overview";

const DELETE_QUESTION = "Are you sure you want to delete this statement from the workspace?";

// One tab per statement, in period order, each with its marks and its delete button.
export function StatementTabs({
  entries,
  activeId,
  onSelect,
}: {
  entries: OverviewEntry[];
  activeId: string;
  onSelect: (id: string) => void;
}) {
  const remove = (id: string) => {
    if (window.confirm(DELETE_QUESTION)) void useCaseStore.getState().removeStatement(id);
  };
  return (
    <div className="statement-tabs" role="tablist" aria-label="Imported statements">
      {entries.map((e) => {
        const active = e.statement.id === activeId;
        return (
          <div key={e.statement.id} className={active ? "tab tab-active statement-tab" : "tab statement-tab"}>
            <button
              type="button"
              role="tab"
              aria-selected={active}
              title={e.file}
              className="statement-tab-label"
              onClick={() => onSelect(e.statement.id)}
            >
              {e.label}
              <TabDots entry={e} />
            </button>
            <IconButton label="Delete statement" onClick={() => remove(e.statement.id)}>
              <Trash2 size={14} />
            </IconButton>
          </div>
        );
      })}
    </div>
  );
}
