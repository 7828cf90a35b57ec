import type { EntitySummary } from "../../api/types";
import { formatCount } from "../../lib/money";
import { Badge, Button, type Column } from "../../ui";
import type { CaseActions } from "./useCaseActions";

interface CaseRowState {
  actions: CaseActions;
  activeId: string | null;
  switching: boolean;
}

// The case's name, or the field that renames it (Enter saves, Escape cancels).
function CaseName({ e, actions, activeId }: { e: EntitySummary } & CaseRowState) {
  const { renaming, setRenaming, saveRename } = actions;
  if (renaming?.id === e.id)
    return (
      <input
        className="input"
        aria-label="Case name"
        autoFocus
        value={renaming.name}
        onChange={(ev) => setRenaming({ id: e.id, name: ev.target.value })}
        onKeyDown={(ev) => {
          if (ev.key === "Enter") void saveRename();
          if (ev.key === "Escape") setRenaming(null);
        }}
      />
    );
  return (
    <span className="row gap-sm">
      <span className="case-name truncate" title={e.holderName}>
        {e.holderName}
      </span>
      {e.id === activeId && <Badge variant="info">active</Badge>}
    </span>
  );
}

// A row's buttons: those of the rename or the delete under way, else open, rename and delete.
function CaseButtons({ e, actions, activeId, switching }: { e: EntitySummary } & CaseRowState) {
  const { busy, renaming, setRenaming, saveRename, confirmDelete, setConfirmDelete, remove, open } = actions;
  if (renaming?.id === e.id) {
    return (
      <span className="row gap-xs end">
        <Button size="sm" onClick={() => void saveRename()} disabled={busy}>
          Save
        </Button>
        <Button size="sm" variant="secondary" onClick={() => setRenaming(null)}>
          Cancel
        </Button>
      </span>
    );
  }
  if (confirmDelete === e.id) {
    return (
      <span className="row gap-xs end">
        <span className="small danger-text">Delete?</span>
        <Button size="sm" variant="danger" onClick={() => void remove(e.id)} disabled={busy}>
          Confirm delete
        </Button>
        <Button size="sm" variant="secondary" onClick={() => setConfirmDelete(null)}>
          Cancel
        </Button>
      </span>
    );
  }
  return (
    <span className="row gap-xs end">
      <Button
        size="sm"
        variant={e.id === activeId ? "primary" : "secondary"}
        disabled={busy || switching}
        onClick={() => void open(e.id)}
      >
        {e.id === activeId ? "Go to dashboard →" : "Open"}
      </Button>
      <Button size="sm" variant="ghost" onClick={() => setRenaming({ id: e.id, name: e.holderName })}>
        Rename
      </Button>
      <Button size="sm" variant="ghost" className="danger-text" onClick={() => setConfirmDelete(e.id)}>
        Delete
      </Button>
    </span>
  );
}

// The columns of the cases table.
export function caseColumns(state: CaseRowState): Column<EntitySummary>[] {
  return [
    { key: "case", header: "Case", render: (e) => <CaseName e={e} {...state} /> },
    { key: "accounts", header: "Accounts", align: "right", width: "110px", render: (e) => formatCount(e.accountCount) },
    {
      key: "statements",
      header: "Statements",
      align: "right",
      width: "170px",
      render: (e) => (
        // Under the count, so it reads "3, 1 not verified" and never as the count's label.
        <span className="stack gap-xs end">
          <span>{formatCount(e.statementCount)}</span>
          {(e.unverifiedCount ?? 0) > 0 && (
            <Badge variant="warning">{`${formatCount(e.unverifiedCount ?? 0)} not verified`}</Badge>
          )}
        </span>
      ),
    },
    {
      key: "transactions",
      header: "Transactions",
      align: "right",
      width: "130px",
      render: (e) => formatCount(e.transactionCount),
    },
    {
      key: "actions",
      header: "Actions",
      align: "right",
      width: "330px",
      render: (e) => <CaseButtons e={e} {...state} />,
    },
  ];
}
