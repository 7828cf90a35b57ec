import { useMemo, useState } from "react";
import { ArrowLeft, ArrowRight } from "lucide-react";
import { SettingsButton } from "../../app/AnalysisNav";
import { useNavigateTo } from "../../app/navigation";
import { PageHeader } from "../../app/PageHeader";
import { useCaseStore } from "../../store/caseStore";
import { Button, Card, Progress, Table } from "../../ui";
import { AuthenticityPanel } from "./AuthenticityPanel";
import { BalanceChart } from "./BalanceChart";
import { useCategoriseRun } from "./categoriseRun";
import { IdentityCards, IntegrityCard, SpecificFindings, transactionColumns } from "./OverviewCards";
import { FlaggedAlert, RejectedAlert } from "./OverviewAlerts";
import { continuityPoints, hasBalanceContext, isFlagged, overviewEntries } from "./overview";
import { StatementTabs } from "./StatementTabs";
import { PageLoading, useLeaveWhenEmpty } from "./useCaseLoaded";
import { useOverviewVisit } from "./useOverviewVisit";
import "./statements.css";

export default function StatementsPage() {
  const navigate = useNavigateTo();
  const queue = useCaseStore((s) => s.fileQueue);
  const current = useCaseStore((s) => s.currentStatement);
  const run = useCategoriseRun();
  const entries = useMemo(() => overviewEntries(queue), [queue]);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const loaded = useLeaveWhenEmpty(entries.length === 0);
  useOverviewVisit(loaded);

  // A new current statement selects its tab.
  const [followed, setFollowed] = useState<string | null>(null);
  if ((current?.id ?? null) !== followed) {
    setFollowed(current?.id ?? null);
    if (current) setSelectedId(current.id);
  }

  const entry = entries.find((e) => e.statement.id === selectedId) ?? entries[0];
  if (!entry) return loaded ? null : <PageLoading />;
  const statement = entry.statement;
  const currency = { symbol: statement.currency_symbol, position: statement.currency_position };

  const openAnalysis = () => {
    useCaseStore.getState().setStatement(statement, entry.verification);
    navigate("/transactions");
  };

  return (
    <div className="page" data-testid="statements-page">
      <PageHeader
        title="Import Overview"
        left={
          <Button variant="ghost" size="sm" icon={<ArrowLeft size={16} />} onClick={() => navigate("/")}>
            Upload
          </Button>
        }
        right={
          <>
            <Button size="sm" onClick={openAnalysis}>
              Analysis View <ArrowRight size={16} />
            </Button>
            <SettingsButton />
          </>
        }
      />
      <StatementTabs entries={entries} activeId={statement.id} onSelect={setSelectedId} />
      {run.total > 0 && (
        <div className="overview-progress">
          <span className="small">
            {run.total > 1 ? `Categorising file ${run.current} of ${run.total}…` : "Categorising transactions…"}
          </span>
          <Progress value={(run.current / run.total) * 100} label="Categorising" />
        </div>
      )}
      <main className="page-body overview-body">
        <FlaggedAlert
          flagged={entries.filter((e) => isFlagged(e.statement))}
          total={entries.length}
          onSelect={setSelectedId}
        />
        <RejectedAlert />
        <IdentityCards statement={statement} />
        <div className="overview-grid">
          <IntegrityCard entry={entry} />
          <AuthenticityPanel report={statement.authenticity} />
        </div>
        <SpecificFindings entry={entry} />
        <Card title="Balance Continuity" actions={<span className="small muted">Printed vs Calculated</span>}>
          {hasBalanceContext(statement) ? (
            <BalanceChart points={continuityPoints(statement)} currency={currency} />
          ) : (
            <p className="muted">No balance context available</p>
          )}
        </Card>
        <Card title={`Transactions — ${statement.transactions.length} rows`} padded={false}>
          <Table
            columns={transactionColumns(statement)}
            rows={statement.transactions}
            rowKey={(t) => t.id}
            caption="Transactions of the statement"
          />
        </Card>
      </main>
    </div>
  );
}
