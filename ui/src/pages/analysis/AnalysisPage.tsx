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
import { categoriseOne, needsCategories, type CategoriseCounts } from "../statements/categoriseRun";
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
  type SortDir,
  type SortKey,
} from "./rows";
import { TransactionTable } from "./TransactionTable";
import { useTaxonomy } from "./taxonomy";
import { UndisclosedBanner } from "./UndisclosedBanner";
import { changedSince, movedTo, restoredStatements, snapshotCategories } from "./undo";
import "../statements/statements.css";
import { plural } from "../../lib/words";
import "./analysis.css";

export const DELETE_QUESTION =
  "Are you sure you want to delete this transaction?\n\nNote: Any removed transactions will still appear in the audit trail of exported reports to maintain forensic chain of custody.";

interface ToastState {
  message: string;
  undo?: () => Promise<void>;
}

const statementsNow = () => useCaseStore.getState().allStatements;
const addCounts = (a: CategoriseCounts, b: Partial<CategoriseCounts>): CategoriseCounts => ({
  rule_count: a.rule_count + (b.rule_count ?? 0),
  cached_count: a.cached_count + (b.cached_count ?? 0),
  uncategorised_count: a.uncategorised_count + (b.uncategorised_count ?? 0),
});
const NO_COUNTS: CategoriseCounts = { rule_count: 0, cached_count: 0, uncategorised_count: 0 };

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
  const [search, setSearch] = useState("");
  const [sortKey, setSortKey] = useState<SortKey>("date");
  const [sortDir, setSortDir] = useState<SortDir>("asc");
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [editorOpen, setEditorOpen] = useState(false);
  const [reportingAi, setReportingAi] = useState(false);
  const [uncategorisedOnly, setUncategorisedOnly] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [progress, setProgress] = useState<{ current: number; total: number } | null>(null);
  const [counts, setCounts] = useState<CategoriseCounts | null>(null);
  const [reviewMode, setReviewMode] = useState(false);
  const [toast, setToast] = useState<ToastState | null>(null);
  const [undoing, setUndoing] = useState(false);
  const busyRef = useRef(false);

  const rows = useMemo(() => buildRows(statements), [statements]);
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

  const startBusy = () => {
    busyRef.current = true;
    setBusy(true);
  };
  const endBusy = () => {
    busyRef.current = false;
    setBusy(false);
    setProgress(null);
  };

  // Categorises the statements without any category, once per change of the
  // number of statements.
  const statementCount = statements.length;
  useEffect(() => {
    if (!loaded || busyRef.current) return;
    const todo = statementsNow().filter(needsCategories);
    if (todo.length === 0) return;
    let live = true;
    void (async () => {
      startBusy();
      let sum = NO_COUNTS;
      try {
        for (const [i, s] of todo.entries()) {
          if (live) setProgress({ current: i + 1, total: todo.length });
          try {
            const reply = await categoriseOne(s.id, true);
            if (!reply) continue;
            sum = addCounts(sum, reply);
            if (reply.error && live) setError(reply.error);
          } catch (err) {
            if (live) setError(errorText(err, "Categorisation failed"));
          }
        }
        if (live) setCounts(sum);
      } finally {
        if (live) endBusy();
        else busyRef.current = false;
      }
    })();
    return () => {
      live = false;
    };
  }, [statementCount, loaded]);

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

  // Every statement again, in order; the first failure stops the run.
  const recategoriseAll = async (): Promise<CategoriseCounts> => {
    const all = statementsNow();
    let sum = NO_COUNTS;
    for (const [i, s] of all.entries()) {
      setProgress({ current: i + 1, total: all.length });
      const reply = await categoriseOne(s.id, false);
      if (reply) sum = addCounts(sum, reply);
    }
    return sum;
  };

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
      setSelectedId(next);
      setEditorOpen(true);
      return;
    }
    setReviewMode(false);
    setUncategorisedOnly(false);
    setSelectedId(null);
    setToast({ message: "All transactions categorised. 🎉" });
  };

  const labelOf = (category: string, sub: string | null) =>
    taxonomy.label(category) + (sub ? ` / ${taxonomy.subLabel(category, sub)}` : "");

  const saveEditor = async (choice: EditorChoice) => {
    const t = selected;
    setEditorOpen(false);
    if (!t) return;
    const description = t.description_clean || t.description;
    setError(null);
    if (!choice.applyAll && !choice.keyword) {
      // One line: stored in the case and saved with its statement.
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
      if (reviewMode) continueReview(t.id);
      return;
    }
    startBusy();
    try {
      const snap = snapshotCategories(statementsNow());
      await overrideCategory({
        descriptionClean: description,
        category: choice.category,
        subcategory: choice.subcategory,
        keyword: choice.keyword,
        authToken: await getIdToken(),
        counterpartyIban: t.counterparty_iban ?? null,
      });
      setCounts(await recategoriseAll());
      const changed = changedSince(statementsNow(), snap);
      const label = labelOf(choice.category, choice.subcategory);
      // What the correction did, told apart from what else the re-run changed.
      const moved = new Set(movedTo(statementsNow(), changed, choice));
      const others = changed.length - moved.size;
      const message =
        (moved.size > 0
          ? `${plural(moved.size, "transaction")} re-categorised to ${label}.`
          : `Rule saved — no other loaded transactions matched. Future imports will get ${label}.`) +
        (others > 0 ? ` The same re-run changed the category of ${plural(others, "other transaction")}.` : "");
      const undo = choice.keyword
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

  const runUndo = async () => {
    if (!toast?.undo) return;
    setUndoing(true);
    try {
      await toast.undo();
    } catch (err) {
      setError(errorText(err, "Undo failed"));
      setToast(null);
    } finally {
      setUndoing(false);
    }
  };

  useEffect(() => {
    if (!toast || undoing) return;
    const timer = setTimeout(() => setToast(null), toast.undo ? 12_000 : 6_000);
    return () => clearTimeout(timer);
  }, [toast, undoing]);

  const startReview = () => {
    const first = nextUncategorised();
    if (!first) return;
    setReviewMode(true);
    setUncategorisedOnly(true);
    setSelectedId(first);
    setEditorOpen(true);
  };

  const closeEditor = () => {
    setEditorOpen(false);
    if (reviewMode) {
      setReviewMode(false);
      setSelectedId(null);
    }
  };

  const deleteSelected = () => {
    if (!selected) return;
    if (!window.confirm(DELETE_QUESTION)) return;
    useCaseStore.getState().removeTransaction(selected.id);
    setSelectedId(null);
  };

  const onSort = (key: SortKey) => {
    if (key === sortKey) setSortDir(sortDir === "asc" ? "desc" : "asc");
    else {
      setSortKey(key);
      setSortDir("asc");
    }
  };

  // Keys move through the shown rows while no dialog is open and no field has the focus.
  const shownIds = useMemo(() => shown.map((r) => r.t.id), [shown]);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (editorOpen) return;
      const el = document.activeElement;
      if (el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement || el instanceof HTMLSelectElement)
        return;
      if (e.key === "Escape") setSelectedId(null);
      else if (e.key === "Enter" && selectedId) {
        e.preventDefault();
        setEditorOpen(true);
      } else if (e.key === "ArrowDown" || e.key === "ArrowUp") {
        e.preventDefault();
        setSelectedId(moveSelection(shownIds, selectedId, e.key));
      }
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [editorOpen, selectedId, shownIds]);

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
            onClick={() => setUncategorisedOnly(!uncategorisedOnly)}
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
              onChange={(e) => setSearch(e.target.value)}
            />
          </label>
        </div>
        <TransactionTable
          rows={shown}
          sortKey={sortKey}
          sortDir={sortDir}
          onSort={onSort}
          selectedId={selectedId}
          onSelect={setSelectedId}
          alerts={alertOf}
          taxonomy={taxonomy}
        />
      </main>
      {selected && !editorOpen && !reviewMode && (
        <DetailDrawer
          t={selected}
          taxonomy={taxonomy}
          onClose={() => setSelectedId(null)}
          onEdit={() => setEditorOpen(true)}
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
