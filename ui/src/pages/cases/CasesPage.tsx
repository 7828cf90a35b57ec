import { useEffect, useState } from "react";
import { useNavigateTo } from "../../app/navigation";
import { ArrowLeft, FolderPlus, Layers } from "lucide-react";
import type { EntitySummary } from "../../api/types";
import { PageHeader } from "../../app/PageHeader";
import { formatCount } from "../../lib/money";
import { useCaseStore } from "../../store/caseStore";
import { Badge, Button, Card, EmptyState, IconButton, Table, type Column } from "../../ui";
import { loadDemoCase } from "./demoCase";
import { errorText } from "./texts";

export default function CasesPage() {
  const navigate = useNavigateTo();
  const entities = useCaseStore((s) => s.entities);
  const activeId = useCaseStore((s) => s.activeEntityId);
  const switching = useCaseStore((s) => s.entitySwitching);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [demoBusy, setDemoBusy] = useState(false);
  const [creating, setCreating] = useState(false);
  const [newName, setNewName] = useState("");
  const [renaming, setRenaming] = useState<{ id: string; name: string } | null>(null);
  const [confirmDelete, setConfirmDelete] = useState<string | null>(null);

  useEffect(() => {
    void useCaseStore.getState().refreshEntitiesList();
  }, []);

  const act = async (work: () => Promise<void>, fallback: string) => {
    setBusy(true);
    setError(null);
    try {
      await work();
    } catch (err) {
      setError(errorText(err, fallback));
    } finally {
      setBusy(false);
    }
  };

  const loadDemo = async (reportPartial: boolean) => {
    setDemoBusy(true);
    setError(null);
    try {
      const { entityId, partial } = await loadDemoCase();
      if (reportPartial && partial) setError(partial);
      if (entityId) navigate("/");
    } catch (err) {
      setError(errorText(err, "Demo failed"));
    } finally {
      setDemoBusy(false);
    }
  };

  const create = () =>
    act(async () => {
      const name = newName.trim();
      if (!name) throw new Error("Case name is required");
      try {
        await useCaseStore.getState().createAndSwitchEntity(name);
      } catch (err) {
        console.error("Failed to create entity:", err);
        throw err instanceof Error && err.message ? err : new Error("Create failed");
      }
      setNewName("");
      setCreating(false);
      navigate("/");
    }, "Create failed");

  const open = (id: string) =>
    id === activeId
      ? navigate("/")
      : act(async () => {
          await useCaseStore.getState().switchToEntity(id);
          navigate("/");
        }, "Switch failed");

  const saveRename = () =>
    act(async () => {
      if (!renaming) return;
      if (!renaming.name.trim()) throw new Error("Case name cannot be empty");
      const store = useCaseStore.getState();
      await store.renameEntityById(renaming.id, renaming.name);
      await store.refreshEntitiesList();
      setRenaming(null);
    }, "Rename failed");

  const remove = (id: string) =>
    act(async () => {
      await useCaseStore.getState().removeEntity(id);
      setConfirmDelete(null);
    }, "Delete failed");

  const totals = entities.reduce(
    (t, e) => ({
      accounts: t.accounts + e.accountCount,
      statements: t.statements + e.statementCount,
      transactions: t.transactions + e.transactionCount,
    }),
    { accounts: 0, statements: 0, transactions: 0 },
  );

  const columns: Column<EntitySummary>[] = [
    {
      key: "case",
      header: "Case",
      render: (e) =>
        renaming?.id === e.id ? (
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
        ) : (
          <span className="row gap-sm">
            <span className="case-name truncate" title={e.holderName}>
              {e.holderName}
            </span>
            {e.id === activeId && <Badge variant="info">active</Badge>}
          </span>
        ),
    },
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
      render: (e) => {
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
      },
    },
  ];

  return (
    <div className="page" data-testid="cases">
      <PageHeader
        title="Manage Cases"
        left={
          <IconButton label="Back" onClick={() => navigate(-1)}>
            <ArrowLeft size={18} />
          </IconButton>
        }
      />
      <main className="page-body stack gap-lg">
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
              disabled={demoBusy}
              onClick={() => void loadDemo(true)}
            >
              {demoBusy ? "Loading demo…" : "Load demo case"}
            </Button>
            <Button icon={<FolderPlus size={16} />} onClick={() => setCreating(true)}>
              New case
            </Button>
          </div>
        </section>

        <div className="figures">
          {[
            ["Cases", entities.length],
            ["Bank accounts", totals.accounts],
            ["Statements", totals.statements],
            ["Transactions", totals.transactions],
          ].map(([label, n]) => (
            <Card key={label as string} className="figure">
              <span className="figure-value">{formatCount(n as number)}</span>
              <span className="figure-label">{label}</span>
            </Card>
          ))}
        </div>

        {creating && (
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
        )}

        {error && (
          <p className="error-line" role="alert">
            {error}
          </p>
        )}

        {entities.length === 0 ? (
          <Card>
            <EmptyState
              icon={<Layers size={28} />}
              title="No cases yet"
              actions={
                <>
                  <Button onClick={() => setCreating(true)}>Create first case</Button>
                  <Button
                    variant="secondary"
                    title="Loads the bundled Ruben Falk & Mira Holt Demo Case (3 statements, 6 months, ~200 transactions)"
                    disabled={demoBusy}
                    onClick={() => void loadDemo(false)}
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
        ) : (
          <Card padded={false}>
            <Table
              columns={columns}
              rows={entities}
              rowKey={(e) => e.id}
              rowClassName={(e) => (e.id === activeId ? "row-active" : undefined)}
              caption="Cases"
            />
          </Card>
        )}

        <p className="small muted">
          Deleting a case permanently removes all of its accounts, statements and transactions from this device. This
          cannot be undone.
        </p>
      </main>
    </div>
  );
}
