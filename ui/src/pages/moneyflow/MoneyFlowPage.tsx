import { useEffect, useRef, useState } from "react";
import { useNavigateTo } from "../../app/navigation";
import { ArrowLeft } from "lucide-react";
import { AnalysisNav, SettingsButton } from "../../app/AnalysisNav";
import { PageHeader } from "../../app/PageHeader";
import { PeriodSelector } from "../shared/PeriodSelector";
import { CurrencyNotice, useCurrencyChoice } from "../shared/CurrencyNotice";
import { NoStatementsPage } from "../shared/NoStatementsPage";
import { FULL_PERIOD, periodOptions, periodWindow, type PeriodChoice, type PeriodOptions } from "../../lib/period";
import type { CurrencyDisplay } from "../../lib/money";
import { useCaseStore } from "../../store/caseStore";
import { Alert, IconButton, Spinner } from "../../ui";
import type { Statement } from "../../api/types";
import type { GraphAnswer, MoneyFlowGraph } from "./graph";
import { useMoneyFlowGraph } from "./useMoneyFlowGraph";
import { MoneyFlowView } from "./MoneyFlowView";
import { MoneyFlowSide } from "./MoneyFlowSide";
import { NodePanel, TransactionDrawer } from "./NodePanel";
import "../shared/views.css";
import "./moneyflow.css";
import { holderAndPeriod } from "../../lib/holderName";
import { keepLast } from "../../lib/keepLast";

const FADE_MS = 180;
const periodsOf = keepLast(periodOptions);

// The chosen period; a new choice fades the drawing out before it is taken.
function useFadedPeriod() {
  const [period, setPeriod] = useState<PeriodChoice>(FULL_PERIOD);
  const [fading, setFading] = useState(false);
  const fadeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(
    () => () => {
      if (fadeTimer.current) clearTimeout(fadeTimer.current);
    },
    [],
  );

  const choosePeriod = (next: PeriodChoice) => {
    setFading(true);
    if (fadeTimer.current) clearTimeout(fadeTimer.current);
    fadeTimer.current = setTimeout(() => {
      setPeriod(next);
      setFading(false);
    }, FADE_MS);
  };
  return { period, fading, choosePeriod };
}

// The selected node and the line of it opened in the drawer; a new graph clears both.
function useNodeSelection(graph: MoneyFlowGraph | null) {
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [rowIndex, setRowIndex] = useState<number | null>(null);
  const [graphSeen, setGraphSeen] = useState(graph);
  if (graphSeen !== graph) {
    setGraphSeen(graph);
    setSelectedId(null);
    setRowIndex(null);
  }
  const select = (id: string | null) => {
    if (id !== selectedId) setRowIndex(null);
    setSelectedId(id);
  };
  const selected = graph?.nodes.find((n) => n.id === selectedId) ?? null;
  return { selectedId, selected, select, rowIndex, setRowIndex };
}

function MoneyFlowHeader({
  graph,
  statements,
  periods,
}: {
  graph: MoneyFlowGraph | null;
  statements: Statement[];
  periods: { options: PeriodOptions; value: PeriodChoice; onChange: (p: PeriodChoice) => void } | null;
}) {
  const navigate = useNavigateTo();
  return (
    <PageHeader
      left={
        <IconButton label="Back" onClick={() => navigate(-1)}>
          <ArrowLeft size={18} />
        </IconButton>
      }
      title={
        <span className="cf-title">
          Money Flow
          {graph && <span className="cf-subtitle">{holderAndPeriod(statements, graph.period_label)}</span>}
        </span>
      }
      right={
        <>
          {periods && <PeriodSelector {...periods} />}
          <AnalysisNav />
          <SettingsButton />
        </>
      }
    />
  );
}

// The drawing, or the spinner while the first graph is worked out, or why there is none.
function GraphSection({
  built,
  dimmed,
  statements,
  currency,
}: {
  built: GraphAnswer | null;
  dimmed: boolean;
  statements: Statement[];
  currency: CurrencyDisplay;
}) {
  const graph = built?.graph ?? null;
  const { selectedId, selected, select, rowIndex, setRowIndex } = useNodeSelection(graph);
  const pcCurrency = { symbol: currency.symbol, position: currency.position };
  return (
    <section className={dimmed ? "mf-main card mf-fading" : "mf-main card"}>
      {!built ? (
        <div className="page-center">
          <Spinner size="lg" />
        </div>
      ) : built.error !== null ? (
        <div className="mf-error">
          <Alert variant="error">{built.error}</Alert>
        </div>
      ) : (
        <>
          <MoneyFlowView
            graph={built.graph}
            selectedId={selectedId}
            onSelect={select}
            masked={false}
            statements={statements}
          />
          {selected && (
            <NodePanel
              node={selected}
              graph={built.graph}
              statements={statements}
              currency={pcCurrency}
              selectedIndex={rowIndex}
              onSelectIndex={setRowIndex}
            />
          )}
          {selected && rowIndex !== null && (
            <TransactionDrawer
              node={selected}
              index={rowIndex}
              statements={statements}
              currency={currency}
              onIndex={setRowIndex}
            />
          )}
        </>
      )}
    </section>
  );
}

export default function MoneyFlowPage() {
  const navigate = useNavigateTo();
  const allStatements = useCaseStore((s) => s.allStatements);
  const choice = useCurrencyChoice();
  const { statements, currency } = choice;
  const missingResult = useCaseStore((s) => s.missingResult);
  const { period, fading, choosePeriod } = useFadedPeriod();
  const options = periodsOf(statements);
  const win = periodWindow(period);
  const start = win?.start ?? null;
  const end = win?.end ?? null;
  const { answer: built, pending } = useMoneyFlowGraph(allStatements, statements, missingResult, start, end);
  const graph = built?.graph ?? null;
  const header = (
    <MoneyFlowHeader
      graph={graph}
      statements={statements}
      periods={allStatements.length > 0 ? { options, value: period, onChange: choosePeriod } : null}
    />
  );

  if (allStatements.length === 0) return <NoStatementsPage header={header} />;

  const pcCurrency = { symbol: currency.symbol, position: currency.position };
  return (
    <div className="page mf-page">
      {header}
      <main className="mf-body">
        {choice.groups.length > 1 && (
          <div className="mf-notice">
            <CurrencyNotice choice={choice} />
          </div>
        )}
        <GraphSection
          built={built}
          dimmed={fading || (pending && built !== null)}
          statements={statements}
          currency={currency}
        />
        {graph && <MoneyFlowSide graph={graph} statements={statements} currency={pcCurrency} navigate={navigate} />}
      </main>
    </div>
  );
}
