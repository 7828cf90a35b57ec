import { useEffect } from "react";
import { ArrowLeft } from "lucide-react";
import { useNavigateTo } from "../../app/navigation";
import { PageHeader } from "../../app/PageHeader";
import { useCaseStore } from "../../store/caseStore";
import { Card, IconButton, Table } from "../../ui";
import { caseColumns } from "./caseColumns";
import { CaseFigures, CasesIntro, CreateCaseCard, NoCases } from "./CasesSections";
import { useCaseActions } from "./useCaseActions";

export default function CasesPage() {
  const navigate = useNavigateTo();
  const entities = useCaseStore((s) => s.entities);
  const activeId = useCaseStore((s) => s.activeEntityId);
  const switching = useCaseStore((s) => s.entitySwitching);
  const actions = useCaseActions();

  useEffect(() => {
    void useCaseStore.getState().refreshEntitiesList();
  }, []);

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
        <CasesIntro actions={actions} />
        <CaseFigures entities={entities} />
        {actions.creating && <CreateCaseCard actions={actions} />}
        {actions.error && (
          <p className="error-line" role="alert">
            {actions.error}
          </p>
        )}
        {entities.length === 0 ? (
          <NoCases actions={actions} />
        ) : (
          <Card padded={false}>
            <Table
              columns={caseColumns({ actions, activeId, switching })}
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
