import { useState } from "react";
import { useCaseStore } from "../../store/caseStore";
import { errorText } from "../cases/texts";
import { AiContentDialog } from "../support/AiContentDialog";
import { PageLoading, useLeaveWhenEmpty } from "../statements/useCaseLoaded";
import { AnalysisHeader } from "./AnalysisHeader";
import { CategoryEditor, type EditorChoice } from "./CategoryEditor";
import { DetailDrawer } from "./DetailDrawer";
import type { SortKey } from "./rows";
import { AnalysisToast, RunStatus } from "./RunStatus";
import { StatsBar } from "./StatsBar";
import { TransactionTable } from "./TransactionTable";
import { useTaxonomy } from "./taxonomy";
import { UndisclosedBanner } from "./UndisclosedBanner";
import { useAnalysisRows } from "./useAnalysisRows";
import { useCategoriseRun } from "./useCategoriseRun";
import { ownerOf, useCorrection } from "./useCorrection";
import { useMissingCheck } from "./useMissingCheck";
import { useReview } from "./useReview";
import { useTableKeys } from "./useTableKeys";
import { useTableView } from "./useTableView";
import { useUndoToast } from "./useUndoToast";
import "../statements/statements.css";
import "./analysis.css";

export const DELETE_QUESTION =
  "Are you sure you want to delete this transaction?\n\nNote: Any removed transactions will still appear in the audit trail of exported reports to maintain forensic chain of custody.";

export default function AnalysisPage() {
  const statements = useCaseStore((s) => s.allStatements);
  const queue = useCaseStore((s) => s.fileQueue);
  const missingResult = useCaseStore((s) => s.missingResult);
  const taxonomy = useTaxonomy();
  const loaded = useLeaveWhenEmpty(statements.length === 0);

  const [bannerDismissed, setBannerDismissed] = useState(false);
  const [reportingAi, setReportingAi] = useState(false);
  const [view, dispatch] = useTableView();
  const { search, sortKey, sortDir, uncategorisedOnly, selectedId, editorOpen, reviewMode } = view;
  const statementCount = statements.length;
  const run = useCategoriseRun(loaded, statementCount);
  const { busy, progress, counts, error, setError } = run;
  const { toast, undoing, setToast, runUndo } = useUndoToast((err) => setError(errorText(err, "Undo failed")));
  const { startReview, continueReview } = useReview(view, dispatch, setToast);
  const saveCorrection = useCorrection(taxonomy, { ...run, setToast });

  const { shown, shownIds, alertOf, alertCount, uncategorised, allTransactions, selected } = useAnalysisRows(
    statements,
    queue,
    view,
  );

  useMissingCheck(loaded, missingResult, statementCount, busy);

  const saveEditor = async (choice: EditorChoice) => {
    const t = selected;
    dispatch({ type: "editorSaved" });
    if (!t) return;
    await saveCorrection(t, choice, () => {
      if (reviewMode) continueReview(t.id);
    });
  };

  const deleteSelected = () => {
    if (!selected) return;
    if (!window.confirm(DELETE_QUESTION)) return;
    useCaseStore.getState().removeTransaction(selected.id);
    dispatch({ type: "select", id: null });
  };

  const onSort = (key: SortKey) => dispatch({ type: "sort", key });
  const select = (id: string | null) => dispatch({ type: "select", id });

  useTableKeys(editorOpen, selectedId, shownIds, dispatch);

  if (statements.length === 0) return loaded ? null : <PageLoading />;

  return (
    <div className="page analysis-page" data-testid="analysis-page">
      <AnalysisHeader
        statements={statements}
        busy={busy}
        onReportAi={() => setReportingAi(true)}
        onRecategoriseAll={() => void run.runAllNow()}
      />
      <RunStatus busy={busy} progress={progress} error={error} />
      <main className="analysis-body">
        {missingResult && !bannerDismissed && (
          <UndisclosedBanner result={missingResult} onDismiss={() => setBannerDismissed(true)} />
        )}
        <StatsBar
          shown={shown.length}
          alertCount={alertCount}
          counts={counts}
          uncategorised={uncategorised}
          busy={busy}
          uncategorisedOnly={uncategorisedOnly}
          search={search}
          onReview={startReview}
          dispatch={dispatch}
        />
        <TransactionTable
          rows={shown}
          sortKey={sortKey}
          sortDir={sortDir}
          onSort={onSort}
          selectedId={selectedId}
          onSelect={select}
          alerts={alertOf}
          taxonomy={taxonomy}
        />
      </main>
      {selected && !editorOpen && !reviewMode && (
        <DetailDrawer
          t={selected}
          balancePrinted={!ownerOf(selected.id)?.balances_synthesised}
          taxonomy={taxonomy}
          onClose={() => select(null)}
          onEdit={() => dispatch({ type: "openEditor" })}
          onDelete={deleteSelected}
        />
      )}
      {selected && editorOpen && (
        <CategoryEditor
          key={selected.id}
          transaction={selected}
          taxonomy={taxonomy}
          loaded={allTransactions}
          onSave={(c) => void saveEditor(c)}
          onClose={() => dispatch({ type: "closeEditor" })}
        />
      )}
      <AiContentDialog open={reportingAi} onClose={() => setReportingAi(false)} />
      {toast && (
        <AnalysisToast toast={toast} undoing={undoing} onUndo={() => void runUndo()} onDismiss={() => setToast(null)} />
      )}
    </div>
  );
}
