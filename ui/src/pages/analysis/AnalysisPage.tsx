import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useNavigateTo } from "../../app/navigation";
import { ArrowLeft, Flag, ListChecks, RefreshCw, Search, X } from "lucide-react";
import { deleteKeywordRule, forgetMerchant, overrideCategory } from "../../api/categorise";
import { detectMissing } from "../../api/missing";
import type { Statement, Transaction } from "../../api/types";
import { AnalysisNav, SettingsButton } from "../../app/AnalysisNav";
import { PageHeader } from "../../app/PageHeader";
import { useIdentity } from "../../identity/IdentityProvider";
import { useCaseStore } from "../../store/caseStore";
import { Button, IconButton, Progress, Spinner } from "../../ui";
import { errorText } from "../cases/texts";
import { withRememberedDecisions } from "../missing/decisions";
import { AiContentDialog } from "../support/AiContentDialog";
import { PageLoading, useLeaveWhenEmpty } from "../statements/useCaseLoaded";
import { CategoryEditor, type EditorChoice } from "./CategoryEditor";
import { DetailDrawer } from "./DetailDrawer";
import {
  buildRows,
  discrepancyIds,
  filterRows,
  isAlert,
  isUncategorised,
  moveSelection,
  sortRows,
  type SortKey,
} from "./rows";
import { TransactionTable } from "./TransactionTable";
import { useTaxonomy } from "./taxonomy";
import { UndisclosedBanner } from "./UndisclosedBanner";
import { changedSince, movedTo, restoredStatements, snapshotCategories } from "./undo";
import { useCategoriseRun } from "./useCategoriseRun";
import { useTableView } from "./useTableView";
import { useUndoToast } from "./useUndoToast";
import "../statements/statements.css";
import { plural } from "../../lib/words";
import "./analysis.css";
import { keepLast } from "../../lib/keepLast";

export const DELETE_QUESTION =
  "Are you sure you want to delete this transaction?\n\nNote: Any removed transactions will still appear in the audit trail of exported reports to maintain forensic chain of custody.";

const statementsNow = () => useCaseStore.getState().allStatements;
const caseRows = keepLast(buildRows);

function ownerOf(id: string): Statement | undefined {
  return statementsNow().find((s) => s.transactions.some((t) => t.id === id));
}

export default function AnalysisPage() {
  const navigate = useNavigateTo();
  const { getIdToken } = useIdentity();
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
  const { busy, progress, counts, error, busyRef, startBusy, endBusy, setError, setCounts, recategoriseAll } =
    useCategoriseRun(loaded, statementCount);
  const { toast, undoing, setToast, runUndo } = useUndoToast((err) => setError(errorText(err, "Undo failed")));

  const rows = caseRows(statements);
  const shown = useMemo(
    () => sortRows(filterRows(rows, search, uncategorisedOnly), sortKey, sortDir),
    [rows, search, uncategorisedOnly, sortKey, sortDir],
  );
  const discrepancies = useMemo(() => discrepancyIds(queue.map((q) => q.verification)), [queue]);
  const alertOf = useCallback((r: { t: Transaction }) => isAlert(r.t, discrepancies), [discrepancies]);
  const alertCount = useMemo(() => rows.filter(alertOf).length, [rows, alertOf]);
  const uncategorised = useMemo(() => rows.filter((r) => isUncategorised(r.t)).length, [rows]);
  const allTransactions = useMemo(() => rows.map((r) => r.t), [rows]);
  const selected = useMemo(
    () => (selectedId ? (rows.find((r) => r.t.id === selectedId)?.t ?? null) : null),
    [rows, selectedId],
  );
  const banks = [...new Set(statements.map((s) => s.bank_name).filter((b): b is string => !!b))];

  // The missing-statement result, when the case holds none; a failure is not retried
  // until the statements change.
  const missingAsked = useRef<number | null>(null);
  useEffect(() => {
    if (!loaded || missingResult || statementCount === 0 || busy) return;
    if (missingAsked.current === statementCount) return;
    missingAsked.current = statementCount;
    detectMissing(statementsNow()).then(
      (r) => {
        const store = useCaseStore.getState();
        store.setMissingResult(withRememberedDecisions(store.activeEntityId, r));
      },
      () => {},
    );
  }, [loaded, missingResult, statementCount, busy]);
  useEffect(() => {
    if (missingResult) missingAsked.current = null;
  }, [missingResult]);

  const onRecategoriseAll = async () => {
    if (busyRef.current) return;
    startBusy();
    setError(null);
    try {
      setCounts(await recategoriseAll());
    } catch (err) {
      setError(errorText(err, "Batch categorisation failed"));
    } finally {
      endBusy();
    }
  };

  const nextUncategorised = (after?: string): string | null => {
    const candidates = sortRows(filterRows(buildRows(statementsNow()), search, true), sortKey, sortDir);
    return candidates.find((r) => r.t.id !== after)?.t.id ?? null;
  };

  const continueReview = (justSaved: string) => {
    const next = nextUncategorised(justSaved);
    if (next) {
      dispatch({ type: "reviewNext", id: next });
      return;
    }
    dispatch({ type: "reviewDone" });
    setToast({ message: "All transactions categorised. 🎉" });
  };

  const labelOf = (category: string, sub: string | null) =>
    taxonomy.label(category) + (sub ? ` / ${taxonomy.subLabel(category, sub)}` : "");

  const saveEditor = async (choice: EditorChoice) => {
    const t = selected;
    dispatch({ type: "editorSaved" });
    if (!t) return;
    const description = t.description_clean || t.description;
    setError(null);
    // One line: stored in the case and saved with its statement.
    const changeOne = () => {
      const owner = ownerOf(t.id);
      if (owner) {
        useCaseStore.getState().setStatementTransactions(
          owner.id,
          owner.transactions.map((x) =>
            x.id === t.id
              ? {
                  ...x,
                  category: choice.category,
                  subcategory: choice.subcategory,
                  category_source: "manual",
                  category_confidence: 1,
                }
              : x,
          ),
        );
      }
    };
    if (!choice.applyAll && !choice.keyword) {
      changeOne();
      if (reviewMode) continueReview(t.id);
      return;
    }
    startBusy();
    try {
      const snap = snapshotCategories(statementsNow());
      const stored = await overrideCategory({
        descriptionClean: description,
        category: choice.category,
        subcategory: choice.subcategory,
        keyword: choice.keyword,
        authToken: await getIdToken(),
        counterpartyIban: t.counterparty_iban ?? null,
      });
      // A keyword the service kept no rule for: the line is changed on its own.
      if (stored.keyword_refused) changeOne();
      setCounts(await recategoriseAll());
      const changed = changedSince(statementsNow(), snap);
      const label = labelOf(choice.category, choice.subcategory);
      // What the correction did, told apart from what else the re-run changed.
      const moved = new Set(movedTo(statementsNow(), changed, choice));
      const others = changed.length - moved.size;
      const message = stored.keyword_refused
        ? `'${choice.keyword}' is too general to be a rule; this transaction was changed on its own` +
          (changed.some((id) => id !== t.id)
            ? ` The same re-run changed the category of ${plural(changed.filter((id) => id !== t.id).length, "other transaction")}.`
            : "")
        : (moved.size > 0
            ? `${plural(moved.size, "transaction")} re-categorised to ${label}.`
            : `Rule saved — no other loaded transactions matched. Future imports will get ${label}.`) +
          (others > 0 ? ` The same re-run changed the category of ${plural(others, "other transaction")}.` : "");
      const undo =
        choice.keyword && !stored.keyword_refused
          ? async () => {
              await deleteKeywordRule(choice.keyword);
              await forgetMerchant(description, t.counterparty_iban ?? null, {
                category: choice.category,
                subcategory: choice.subcategory,
              });
              const store = useCaseStore.getState();
              for (const s of restoredStatements(statementsNow(), snap, new Set(changed)))
                store.setStatementTransactions(s.id, s.transactions);
              setToast({ message: "Rule deleted and previous categories restored." });
            }
          : undefined;
      setToast({ message, undo });
      if (reviewMode) continueReview(t.id);
    } catch (err) {
      setError(errorText(err, "Categorisation failed"));
    } finally {
      endBusy();
    }
  };

  const startReview = () => {
    const first = nextUncategorised();
    if (!first) return;
    dispatch({ type: "reviewStart", id: first });
  };

  const closeEditor = () => dispatch({ type: "closeEditor" });

  const deleteSelected = () => {
    if (!selected) return;
    if (!window.confirm(DELETE_QUESTION)) return;
    useCaseStore.getState().removeTransaction(selected.id);
    dispatch({ type: "select", id: null });
  };

  const onSort = (key: SortKey) => dispatch({ type: "sort", key });
  const select = (id: string | null) => dispatch({ type: "select", id });

  // Keys move through the shown rows while no dialog is open and no field has the focus.
  const shownIds = useMemo(() => shown.map((r) => r.t.id), [shown]);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (editorOpen) return;
      const el = document.activeElement;
      if (el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement || el instanceof HTMLSelectElement)
        return;
      if (e.key === "Escape") dispatch({ type: "select", id: null });
      else if (e.key === "Enter" && selectedId) {
        e.preventDefault();
        dispatch({ type: "openEditor" });
      } else if (e.key === "ArrowDown" || e.key === "ArrowUp") {
        e.preventDefault();
        dispatch({ type: "select", id: moveSelection(shownIds, selectedId, e.key) });
      }
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [editorOpen, selectedId, shownIds, dispatch]);

  if (statements.length === 0) return loaded ? null : <PageLoading />;
  const subtitle = plural(statements.length, "statement") + (banks.length > 0 ? ` · ${banks.join(", ")}` : "");

  return (
    <div className="page analysis-page" data-testid="analysis-page">
      <PageHeader
        title={
          <span className="stack">
            <span>Analysis</span>
            <span className="small muted analysis-subtitle" title={subtitle}>
              {subtitle}
            </span>
          </span>
        }
        left={
          <Button variant="ghost" size="sm" icon={<ArrowLeft size={16} />} onClick={() => navigate("/")}>
            Back
          </Button>
        }
        right={
          <>
            <AnalysisNav />
            <Button
              variant="ghost"
              size="sm"
              icon={<Flag size={16} />}
              title="Report AI-generated content"
              onClick={() => setReportingAi(true)}
            >
              Report AI
            </Button>
            <IconButton
              label="Manage category keyword rules"
              onClick={() => navigate("/settings?section=keyword-rules")}
            >
              <ListChecks size={18} />
            </IconButton>
            <IconButton label="Re-categorise all statements" onClick={() => void onRecategoriseAll()} disabled={busy}>
              {busy ? <Spinner size="sm" /> : <RefreshCw size={18} />}
            </IconButton>
            <SettingsButton />
          </>
        }
      />
      {busy && (
        <div className="overview-progress">
          <span className="small">
            {progress ? `Categorising ${progress.current}/${progress.total}…` : "Analysing…"}
          </span>
          <Progress value={progress ? (progress.current / progress.total) * 100 : null} label="Categorising" />
        </div>
      )}
      {error && (
        <div className="analysis-error" role="alert">
          {error}
        </div>
      )}
      <main className="analysis-body">
        {missingResult && !bannerDismissed && (
          <UndisclosedBanner result={missingResult} onDismiss={() => setBannerDismissed(true)} />
        )}
        <div className="stats-bar">
          <span>
            <strong>{shown.length}</strong> transactions
          </span>
          <span className={alertCount > 0 ? "stat-alert" : undefined}>
            <strong>{alertCount}</strong> alerts
          </span>
          {counts && (
            <span className="muted">
              {counts.rule_count + counts.cached_count} categorised · {counts.uncategorised_count} pending
            </span>
          )}
          <span className="grow" />
          {uncategorised > 0 && !busy && (
            <Button
              size="sm"
              variant="secondary"
              title="Step through each uncategorised transaction"
              onClick={startReview}
            >
              Review {uncategorised} uncategorised →
            </Button>
          )}
          <Button
            size="sm"
            variant={uncategorisedOnly ? "primary" : "secondary"}
            aria-pressed={uncategorisedOnly}
            onClick={() => dispatch({ type: "toggleFilter" })}
          >
            {uncategorisedOnly ? "Uncategorised" : "Filter"}
          </Button>
          <label className="search-field">
            <Search size={14} aria-hidden="true" />
            <input
              className="input"
              placeholder="Search transactions…"
              aria-label="Search transactions"
              value={search}
              onChange={(e) => dispatch({ type: "search", text: e.target.value })}
            />
          </label>
        </div>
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
          onClose={closeEditor}
        />
      )}
      <AiContentDialog open={reportingAi} onClose={() => setReportingAi(false)} />
      {toast && (
        <div className="analysis-toast toast" role="status" data-testid="analysis-toast">
          <span>{toast.message}</span>
          {toast.undo && (
            <Button size="sm" variant="secondary" loading={undoing} onClick={() => void runUndo()}>
              {undoing ? "Undoing…" : "Undo"}
            </Button>
          )}
          <button type="button" className="toast-close" aria-label="Dismiss" onClick={() => setToast(null)}>
            <X size={14} />
          </button>
        </div>
      )}
    </div>
  );
}
