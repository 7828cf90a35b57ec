import { useEffect, useState } from "react";
import { ArrowLeft } from "lucide-react";
import { useNavigateTo } from "../../app/navigation";
import { CurrencyNotice, useCurrencyChoice } from "../shared/CurrencyNotice";
import { AnalysisNav, SettingsButton } from "../../app/AnalysisNav";
import { PageHeader } from "../../app/PageHeader";
import { holderAndPeriod } from "../../lib/holderName";
import { centsToText, formatMoney } from "../../lib/money";
import { useCaseStore } from "../../store/caseStore";
import { Alert, Button, Spinner } from "../../ui";
import { missingForStatements } from "../missing/forStatements";
import { CustomReportDialog } from "./CustomReportDialog";
import { MonthlyCharts } from "./MonthlyCharts";
import { PeriodInsights } from "./PeriodInsights";
import { PeriodSidebar } from "./PeriodSidebar";
import { ReportBody } from "./ReportBody";
import {
  loadCustomReports,
  periodTitle,
  saveCustomReports,
  type CustomReport,
  type Period,
  type PeriodReport,
} from "./reportModel";
import { useReportPeriod } from "./useReportPeriod";
import { useSubcategoryLabels } from "./useSubcategoryLabels";
import { useMissingDetection } from "./useMissingDetection";
import { useTableExports } from "./useTableExports";
import type { Statement } from "../../api/types";
import "./report.css";

// The user's own category reports, kept in this window's storage.
function useCustomReports(): [CustomReport[], (next: CustomReport[]) => void] {
  const [custom, setCustom] = useState<CustomReport[]>(loadCustomReports);
  const change = (next: CustomReport[]) => {
    setCustom(next);
    saveCustomReports(next);
  };
  return [custom, change];
}

// The page's title with the holder of its figures' accounts and the period shown, the way back and the analysis screens.
function ReportHeader({
  report,
  period,
  statements,
  onBack,
}: {
  report: PeriodReport | null;
  period: Period;
  statements: Statement[];
  onBack: () => void;
}) {
  return (
    <PageHeader
      title={
        <span className="report-title">
          Full Period Report
          {report && (
            <span className="muted report-subtitle">{holderAndPeriod(statements, periodTitle(period, report))}</span>
          )}
        </span>
      }
      left={
        <Button variant="ghost" size="sm" icon={<ArrowLeft size={16} />} onClick={onBack}>
          Back
        </Button>
      }
      right={
        <>
          <AnalysisNav />
          <SettingsButton />
        </>
      }
    />
  );
}

export default function ReportPage() {
  const navigate = useNavigateTo();
  const allStatements = useCaseStore((s) => s.allStatements);
  // The report covers one currency at a time: its totals are sums.
  const choice = useCurrencyChoice();
  const { statements, currency } = choice;
  const missingResult = useCaseStore((s) => s.missingResult);
  const ready = useCaseStore((s) => s.workspaceReady);
  const { available, period, report, loading, error, setError, show } = useReportPeriod(statements);
  const [custom, changeCustom] = useCustomReports();
  const labels = useSubcategoryLabels();
  const [adding, setAdding] = useState(false);
  const exports = useTableExports({ report, period, custom, statements, onError: setError });

  useEffect(() => {
    if (ready && allStatements.length === 0) navigate("/", { replace: true });
  }, [ready, allStatements.length, navigate]);
  useMissingDetection(allStatements);

  const money = (c: number) => formatMoney(centsToText(Math.abs(c)), currency);

  if (allStatements.length === 0) return null;

  return (
    <div className="page" data-testid="report-page">
      <ReportHeader report={report} period={period} statements={statements} onBack={() => navigate("/transactions")} />
      <div className="report-layout">
        <PeriodSidebar available={available} period={period} onShow={(p) => void show(p)} />
        <main className="page-body report-body">
          <CurrencyNotice choice={choice} />
          {loading ? (
            <div className="page-center">
              <Spinner size="lg" />
              <p className="muted">Building report…</p>
            </div>
          ) : error ? (
            <Alert variant="error">{error}</Alert>
          ) : !report ? (
            <p className="muted">Select a period from the sidebar to view the report.</p>
          ) : (
            <ReportBody
              report={report}
              money={money}
              missing={
                period.mode === "full" && missingResult
                  ? missingForStatements(missingResult, allStatements, statements).missing_months
                  : []
              }
              custom={custom}
              labels={labels}
              onAddCustom={() => setAdding(true)}
              onDeleteCustom={(name) => changeCustom(custom.filter((r) => r.name !== name))}
              insights={
                <PeriodInsights
                  statements={statements}
                  periodStart={report.period_start}
                  periodEnd={report.period_end}
                  currency={currency}
                />
              }
              charts={<MonthlyCharts months={report.monthly_breakdown ?? []} currency={currency} />}
              exports={exports}
            />
          )}
        </main>
      </div>
      <CustomReportDialog
        open={adding}
        labels={labels}
        subTotals={report?.subcategory_totals ?? {}}
        money={money}
        onClose={() => setAdding(false)}
        onCreate={(r) => {
          changeCustom([...custom, r]);
          setAdding(false);
        }}
      />
    </div>
  );
}
