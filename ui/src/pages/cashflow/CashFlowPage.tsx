import { useMemo, useState } from "react";
import { useNavigateTo } from "../../app/navigation";
import { ArrowLeft } from "lucide-react";
import { AnalysisNav, SettingsButton } from "../../app/AnalysisNav";
import { PageHeader } from "../../app/PageHeader";
import { PeriodSelector } from "../shared/PeriodSelector";
import { CurrencyNotice, useCurrencyChoice } from "../shared/CurrencyNotice";
import { FULL_PERIOD, periodOptions, periodWindow, type PeriodChoice } from "../../lib/period";
import { useCaseStore } from "../../store/caseStore";
import { Alert, IconButton } from "../../ui";
import { CashFlowDiagram } from "./CashFlowDiagram";
import { buildCashFlowModel, type CashFlowModel } from "./model";
import { NoStatementsPage } from "../shared/NoStatementsPage";
import { CashFlowSide } from "./CashFlowSide";
import { keepLast } from "../../lib/keepLast";
import "../shared/views.css";
import "./cashflow.css";

const cashFlowModel = keepLast(buildCashFlowModel);
const periodsOf = keepLast(periodOptions);

type Built = { model: CashFlowModel; error: null } | { model: null; error: string };

export default function CashFlowPage() {
  const navigate = useNavigateTo();
  const allStatements = useCaseStore((s) => s.allStatements);
  const caseName = useCaseStore((s) => s.activeEntity?.holderName ?? "");
  const choice = useCurrencyChoice();
  const { statements, currency } = choice;
  const [period, setPeriod] = useState<PeriodChoice>(FULL_PERIOD);
  const options = periodsOf(statements);
  const win = periodWindow(period);
  const start = win?.start ?? null;
  const end = win?.end ?? null;
  const built = useMemo<Built>(() => {
    try {
      return { model: cashFlowModel(statements, start, end, caseName), error: null };
    } catch (err) {
      return { model: null, error: err instanceof Error ? err.message : String(err) };
    }
  }, [statements, start, end, caseName]);

  const header = (
    <PageHeader
      left={
        <IconButton label="Back" onClick={() => navigate(-1)}>
          <ArrowLeft size={18} />
        </IconButton>
      }
      title={
        <span className="cf-title">
          Cash Flow
          {built.model && (
            <span className="cf-subtitle">{built.model.accountLabel} · click a category to break it down</span>
          )}
        </span>
      }
      right={
        <>
          {allStatements.length > 0 && <PeriodSelector options={options} value={period} onChange={setPeriod} />}
          <AnalysisNav />
          <SettingsButton />
        </>
      }
    />
  );

  if (allStatements.length === 0) return <NoStatementsPage header={header} />;

  const model = built.model;
  return (
    <div className="page">
      {header}
      <main className="cf-body">
        {choice.groups.length > 1 && (
          <div className="cf-notice">
            <CurrencyNotice choice={choice} />
          </div>
        )}
        <section className="cf-main card">
          {built.error !== null ? (
            <Alert variant="error">{built.error}</Alert>
          ) : (
            <CashFlowDiagram key={`${start}-${end}`} model={model!} currency={currency} />
          )}
        </section>
        {model && <CashFlowSide model={model} currency={currency} navigate={navigate} />}
      </main>
    </div>
  );
}
