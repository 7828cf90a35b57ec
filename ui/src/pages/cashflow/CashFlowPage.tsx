import { useMemo, useState } from "react";
import { useNavigateTo } from "../../app/navigation";
import { ArrowLeft } from "lucide-react";
import { AnalysisNav, SettingsButton } from "../../app/AnalysisNav";
import { PageHeader } from "../../app/PageHeader";
import { PeriodSelector } from "../shared/PeriodSelector";
import { CurrencyNotice, useCurrencyChoice } from "../shared/CurrencyNotice";
import { formatCaseMoney } from "../../lib/money";
import { FULL_PERIOD, periodOptions, periodWindow, type PeriodChoice } from "../../lib/period";
import { useCaseStore } from "../../store/caseStore";
import { Alert, Button, IconButton } from "../../ui";
import { CashFlowDiagram } from "./CashFlowDiagram";
import { buildCashFlowModel, type CashFlowModel } from "./model";
import { NoStatementsPage } from "../shared/NoStatementsPage";
import { COLOURS } from "./svg";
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
  const net = model?.net ?? 0;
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
        {model && (
          <aside className="cf-side">
            <div className="card card-padded cf-figures">
              <div className="cf-figure">
                <span className="cf-figure-label">Total income</span>
                <span className="cf-figure-value" style={{ color: COLOURS.inDark }}>
                  {formatCaseMoney(model.totalIn, currency)}
                </span>
              </div>
              <div className="cf-figure">
                <span className="cf-figure-label">Total outgoings</span>
                <span className="cf-figure-value" style={{ color: COLOURS.outDark }}>
                  {formatCaseMoney(model.totalOut, currency)}
                </span>
              </div>
              <div className="cf-figure">
                <span className="cf-figure-label">Net flow</span>
                <span className={net >= 0 ? "cf-figure-value success-text" : "cf-figure-value danger-text"}>
                  {net >= 0 ? "+" : "−"}
                  {formatCaseMoney(Math.abs(net), currency)}
                </span>
              </div>
              {model.flaggedTotal > 0 && (
                <div className="cf-figure cf-flagged">
                  <span className="cf-figure-label">Flagged activity</span>
                  <span className="cf-figure-value" style={{ color: COLOURS.flag }}>
                    {formatCaseMoney(model.flaggedTotal, currency)}
                  </span>
                  <span className="small muted">in transactions with forensic flags (hatched ribbons)</span>
                </div>
              )}
            </div>
            <div className="card card-padded cf-legend">
              {[
                ["Money in", COLOURS.in],
                ["Money out", COLOURS.out],
                ["Your account", COLOURS.account],
              ].map(([label, colour]) => (
                <div key={label} className="cf-legend-row">
                  <span className="cf-swatch" style={{ background: colour }} />
                  {label}
                </div>
              ))}
              <div className="cf-legend-row">
                <span className="cf-swatch cf-swatch-hatch" />
                Flagged flow
              </div>
              <p className="small muted cf-hint">
                Ribbon width is proportional to the amount. <strong>Click any category</strong> with a{" "}
                <strong>+</strong> to unfold its subcategories.
              </p>
            </div>
            <div className="stack gap-sm">
              <Button variant="secondary" onClick={() => navigate("/money-flow")}>
                Radial money flow
              </Button>
              <Button variant="secondary" onClick={() => navigate("/report")}>
                Full period report
              </Button>
            </div>
          </aside>
        )}
      </main>
    </div>
  );
}
