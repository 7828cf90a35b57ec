// Saving the category editor's choice: one line on its own, or the correction
// sent to the service with its keyword and every statement categorised again,
// told in a notice that offers to undo a kept rule.
import { deleteKeywordRule, forgetMerchant, overrideCategory } from "../../api/categorise";
import type { Transaction } from "../../api/types";
import { useIdentity } from "../../identity/IdentityProvider";
import { useCaseStore } from "../../store/caseStore";
import type { CategoriseCounts } from "../statements/categoriseRun";
import { errorText } from "../cases/texts";
import type { EditorChoice } from "./CategoryEditor";
import { correctionMessage } from "./correction";
import type { Taxonomy } from "./taxonomy";
import { changedSince, movedTo, restoredStatements, snapshotCategories } from "./undo";
import type { ToastState } from "./useUndoToast";

const statementsNow = () => useCaseStore.getState().allStatements;

export function ownerOf(id: string) {
  return statementsNow().find((s) => s.transactions.some((t) => t.id === id));
}

// The line stored in the case with the chosen category, and saved with its statement.
function changeOne(t: Transaction, choice: EditorChoice) {
  const owner = ownerOf(t.id);
  if (!owner) return;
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

export interface CorrectionRun {
  startBusy: () => void;
  endBusy: () => void;
  setError: (message: string | null) => void;
  setCounts: (counts: CategoriseCounts) => void;
  recategoriseAll: () => Promise<CategoriseCounts>;
  setToast: (toast: ToastState | null) => void;
}

export function useCorrection(taxonomy: Taxonomy, run: CorrectionRun) {
  const { getIdToken } = useIdentity();
  const { startBusy, endBusy, setError, setCounts, recategoriseAll, setToast } = run;
  const labelOf = (category: string, sub: string | null) =>
    taxonomy.label(category) + (sub ? ` / ${taxonomy.subLabel(category, sub)}` : "");

  // Resolves once the choice is stored; `done` follows a save that reached the service.
  return async (t: Transaction, choice: EditorChoice, done: () => void) => {
    const description = t.description_clean || t.description;
    setError(null);
    if (!choice.applyAll && !choice.keyword) {
      changeOne(t, choice);
      done();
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
      if (stored.keyword_refused) changeOne(t, choice);
      setCounts(await recategoriseAll());
      const changed = changedSince(statementsNow(), snap);
      const message = correctionMessage({
        keyword: choice.keyword,
        refused: stored.keyword_refused === true,
        label: labelOf(choice.category, choice.subcategory),
        own: t.id,
        changed,
        moved: new Set(movedTo(statementsNow(), changed, choice)).size,
      });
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
      done();
    } catch (err) {
      setError(errorText(err, "Categorisation failed"));
    } finally {
      endBusy();
    }
  };
}
