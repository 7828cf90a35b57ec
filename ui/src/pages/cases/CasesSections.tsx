import { FolderPlus, Layers } from "lucide-react";
import type { EntitySummary } from "../../api/types";
import { formatCount } from "../../lib/money";
import { Button, Card, EmptyState } from "../../ui";
import type { CaseActions } from "./useCaseActions";

// What a case is, with the demo case and a new case a click away.
export function CasesIntro({ actions }: { actions: CaseActions }) {
  return (
    <section className="intro">
      <div className="stack gap-xs">
        <span className="chip">
          <Layers size={14} aria-hidden="true" /> Multi-Case
        </span>
        <h1 className="title-lg">Cases</h1>
        <p className="muted intro-text">
          Each case is its own workspace. A case can hold one party or many — personal accounts, business accounts,
          joint accounts — so a divorce or estate investigation lives in one place without cross-contaminating other
          cases.
        </p>
      </div>
      <div className="row gap-sm">
        <Button
          variant="secondary"
          title="Loads the bundled Ruben Falk & Mira Holt Demo Case (3 statements, 6 months, ~200 txns)"
          disabled={actions.demoBusy}
          onClick={() => void actions.loadDemo(true)}
        >
          {actions.demoBusy ? "Loading demo…" : "Load demo case"}
        </Button>
        <Button icon={<FolderPlus size={16} />} onClick={() => actions.setCreating(true)}>
          New case
        </Button>
      </div>
    </section>
  );
}

// The cases, bank accounts, statements and transactions of every case together.
export function caseTotals(entities: EntitySummary[]) {
  return entities.reduce(
    (t, e) => ({
      accounts: t.accounts + e.accountCount,
      statements: t.statements + e.statementCount,
      transactions: t.transactions + e.transactionCount,
    }),
    { accounts: 0, statements: 0, transactions: 0 },
  );
}

export function CaseFigures({ entities }: { entities: EntitySummary[] }) {
  const totals = caseTotals(entities);
  const figures: Array<[string, number]> = [
    ["Cases", entities.length],
    ["Bank accounts", totals.accounts],
    ["Statements", totals.statements],
    ["Transactions", totals.transactions],
  ];
  return (
    <div className="figures">
      {figures.map(([label, n]) => (
        <Card key={label} className="figure">
          <span className="figure-value">{formatCount(n)}</span>
          <span className="figure-label">{label}</span>
        </Card>
      ))}
    </div>
  );
}

export function CreateCaseCard({ actions }: { actions: CaseActions }) {
  const { busy, newName, setNewName, create } = actions;
  return (
    <Card title="Create new case">
      <form
        className="row gap-sm"
        onSubmit={(e) => {
          e.preventDefault();
          void create();
        }}
      >
        <input
          className="input grow"
          aria-label="Case name"
          placeholder="Case name (e.g. Ottmar Falk)"
          autoFocus
          value={newName}
          onChange={(e) => setNewName(e.target.value)}
        />
        <Button type="submit" disabled={busy || newName.trim() === ""}>
          {busy ? "Creating…" : "Create & open"}
        </Button>
      </form>
    </Card>
  );
}

export function NoCases({ actions }: { actions: CaseActions }) {
  return (
    <Card>
      <EmptyState
        icon={<Layers size={28} />}
        title="No cases yet"
        actions={
          <>
            <Button onClick={() => actions.setCreating(true)}>Create first case</Button>
            <Button
              variant="secondary"
              title="Loads the bundled Ruben Falk & Mira Holt Demo Case (3 statements, 6 months, ~200 transactions)"
              disabled={actions.demoBusy}
              onClick={() => void actions.loadDemo(false)}
            >
              Load demo case
            </Button>
          </>
        }
      >
        Create your first case to start importing bank statements, or load the bundled demo case (six months of
        synthetic Falk / Holt household statements) to evaluate Kestrova with real data instantly.
      </EmptyState>
    </Card>
  );
}
