import { useSearchParams } from "react-router";
import { useNavigateTo } from "../../app/navigation";
import { ArrowLeft, RefreshCw } from "lucide-react";
import { AnalysisNav, SettingsButton } from "../../app/AnalysisNav";
import { PageHeader } from "../../app/PageHeader";
import { useCaseStore } from "../../store/caseStore";
import { Button, EmptyState, Spinner, Tabs } from "../../ui";
import { PageLoading } from "../statements/useCaseLoaded";
import { HolderNotice } from "./HolderNotice";
import { AccountsTab, FamilyTab, MonthsTab } from "./FindingTabs";
import { isPending, monthGroups } from "./decisions";
import { findingsMoney } from "./findingsMoney";
import { useMissingScan } from "./useMissingScan";
import "../statements/statements.css";
import "./missing.css";
import { keepLast } from "../../lib/keepLast";

type Tab = "accounts" | "family" | "months";
const TABS: Tab[] = ["accounts", "family", "months"];

const caseMoney = keepLast(findingsMoney);

function counter(n: number, warn = false) {
  return n > 0 ? <span className={warn ? "tab-count tab-count-warn" : "tab-count"}>{n}</span> : null;
}

function Scanning() {
  return (
    <div className="page-center stack gap-sm">
      <Spinner size="lg" />
      <span className="muted">Scanning all transactions for surname matches…</span>
    </div>
  );
}

export default function MissingPage() {
  const navigate = useNavigateTo();
  const [params, setParams] = useSearchParams();
  const asked = params.get("tab");
  const tab: Tab = TABS.includes(asked as Tab) ? (asked as Tab) : "accounts";
  const statements = useCaseStore((s) => s.allStatements);
  const money = caseMoney(statements);
  const result = useCaseStore((s) => s.missingResult);
  const caseId = useCaseStore((s) => s.activeEntityId);
  const loaded = useCaseStore((s) => s.workspaceReady && !s.entitySwitching);
  const count = statements.length;
  const { scanning, error, scan, decide } = useMissingScan(count, caseId);

  if (!loaded) return <PageLoading />;

  const accounts = result?.missing_accounts ?? [];
  const family = result?.family_transfers ?? [];
  const pending = family.filter(isPending).length;
  const months = result?.missing_months ?? [];

  let body: React.ReactNode;
  if (scanning) {
    body = <Scanning />;
  } else if (count === 0 && !result && !error) {
    body = (
      <EmptyState
        title="No statements uploaded yet. Upload statements to run detection."
        actions={<Button onClick={() => navigate("/")}>Upload statements</Button>}
      />
    );
  } else if (tab === "accounts") {
    body = <AccountsTab accounts={accounts} result={result} money={money} />;
  } else if (tab === "family") {
    body = <FamilyTab family={family} pending={pending} money={money} onDecide={(f, yes) => void decide(f, yes)} />;
  } else {
    body = <MonthsTab groups={result ? monthGroups(result) : []} />;
  }

  return (
    <div className="page" data-testid="missing-page">
      <PageHeader
        title="Missing Statement Detection"
        left={
          <Button variant="ghost" size="sm" icon={<ArrowLeft size={16} />} onClick={() => navigate(-1)}>
            Back
          </Button>
        }
        right={
          <>
            <Button
              size="sm"
              variant="secondary"
              icon={<RefreshCw size={16} />}
              disabled={scanning}
              onClick={() => void scan()}
            >
              {scanning ? "Scanning…" : "Re-scan"}
            </Button>
            <AnalysisNav />
            <SettingsButton />
          </>
        }
      />
      <main className="page-body stack gap-md">
        <p className="muted missing-subtitle">
          Detect transfers to undisclosed accounts, family transfers, and missing months in uploaded statements
        </p>
        <HolderNotice onRescan={() => void scan()} />
        <Tabs
          label="Findings"
          active={tab}
          onChange={(id) => setParams({ tab: id }, { replace: true })}
          items={[
            { id: "accounts", label: <>Undisclosed Accounts {counter(accounts.length)}</> },
            {
              id: "family",
              label: (
                <>
                  Family Transfers {pending > 0 && <span className="tab-count tab-count-warn">{pending} pending</span>}
                </>
              ),
            },
            { id: "months", label: <>Missing Months {counter(months.length)}</> },
          ]}
        />
        {error && (
          <div className="missing-box missing-box-danger" role="alert">
            {error}
          </div>
        )}
        {body}
      </main>
    </div>
  );
}
