import { useMemo, useState } from "react";
import type { Transaction } from "../../api/types";
import { Button, Dialog } from "../../ui";
import { chipActive, correctionCount, descriptionChips, toggleChip } from "./keywords";
import type { Taxonomy } from "./taxonomy";
import { useKeywordCheck } from "./useKeywordCheck";

export interface EditorChoice {
  category: string;
  subcategory: string | null;
  applyAll: boolean;
  keyword: string;
}

// "Change Category": the category and subcategory chosen by key, and the words
// that make a rule for every transaction of the same merchant.
export function CategoryEditor({
  transaction,
  taxonomy,
  loaded,
  onSave,
  onClose,
}: {
  transaction: Transaction;
  taxonomy: Taxonomy;
  loaded: Transaction[];
  onSave: (choice: EditorChoice) => void;
  onClose: () => void;
}) {
  const description = transaction.description_clean || transaction.description;
  const [category, setCategory] = useState(transaction.category ?? "");
  const [subcategory, setSubcategory] = useState(transaction.subcategory ?? "");
  const [keyword, setKeyword] = useState("");
  const [applyAll, setApplyAll] = useState(false);
  const chips = useMemo(() => descriptionChips(description ?? ""), [description]);
  const entries = taxonomy.entries;
  const entry = entries?.find((e) => e.key === category);
  const outwardOnly = entry?.outward_only === true;
  const inwardOnly = entry?.inward_only === true;
  const matches = useMemo(
    () =>
      keyword.trim() && category
        ? correctionCount({ keyword, category, subcategory: subcategory || null, outwardOnly, inwardOnly }, loaded)
        : 0,
    [keyword, category, subcategory, outwardOnly, inwardOnly, loaded],
  );
  const check = useKeywordCheck(keyword);
  const known = entries?.some((e) => e.key === category) ?? false;
  const subs = entries?.find((e) => e.key === category)?.subcategories ?? [];

  const setWords = (next: string) => {
    setKeyword(next);
    if (next.trim() !== "") setApplyAll(true);
  };

  return (
    <Dialog
      open
      title="Change Category"
      onClose={onClose}
      width={560}
      footer={
        <>
          <Button variant="secondary" onClick={onClose}>
            Cancel
          </Button>
          <Button
            disabled={!category}
            onClick={() => onSave({ category, subcategory: subcategory || null, applyAll, keyword: keyword.trim() })}
          >
            Update Category
          </Button>
        </>
      }
    >
      <div className="stack gap-md editor">
        <p className="small muted editor-description">{description}</p>
        {!entries ? (
          <p className="muted">{taxonomy.error ?? "Loading categories..."}</p>
        ) : (
          <section className="stack gap-sm">
            <h3 className="title-sm">Step 1 · Choose the category</h3>
            <label className="field">
              <span className="field-label">Primary Category</span>
              <select
                className="input"
                value={category}
                onChange={(e) => {
                  setCategory(e.target.value);
                  setSubcategory("");
                }}
              >
                <option value="">—</option>
                {!known && category && <option value={category}>{category}</option>}
                {entries.map((e) => (
                  <option key={e.key} value={e.key}>
                    {e.label}
                  </option>
                ))}
              </select>
            </label>
            <label className="field">
              <span className="field-label">Subcategory (Optional)</span>
              {category ? (
                <select className="input" value={subcategory} onChange={(e) => setSubcategory(e.target.value)}>
                  <option value="">—</option>
                  {subcategory && !subs.some((s) => s.key === subcategory) && (
                    <option value={subcategory}>{subcategory}</option>
                  )}
                  {subs.map((s) => (
                    <option key={s.key} value={s.key}>
                      {s.label}
                    </option>
                  ))}
                </select>
              ) : (
                <span className="small muted">Select a primary category first</span>
              )}
            </label>
          </section>
        )}
        <section className="stack gap-sm">
          <h3 className="title-sm">
            Step 2 · Apply to all similar transactions<span className="muted"> (optional)</span>
          </h3>
          <p className="small">
            Click the words that identify this merchant. Every transaction containing <strong>all</strong> the selected
            words gets this category automatically — now and on future imports.
          </p>
          {category && !keyword.trim() && description && (
            <p className="small editor-note">
              Only this one transaction will change. To categorise <em>every</em> transaction of this merchant, tap its
              identifying words below.
            </p>
          )}
          {chips.length > 0 ? (
            <div className="row gap-xs rv-wrap" aria-label="Description words">
              {chips.map((c) => {
                const on = chipActive(keyword, c);
                return (
                  <button
                    key={c}
                    type="button"
                    className={on ? "word-chip word-chip-on" : "word-chip"}
                    aria-pressed={on}
                    title={on ? `Remove "${c}" from the keyword` : `Add "${c}" to the keyword`}
                    onClick={() => setWords(toggleChip(keyword, c))}
                  >
                    {c}
                  </button>
                );
              })}
            </div>
          ) : (
            <p className="small muted">No description tokens available</p>
          )}
          <input
            className="input"
            aria-label="Keyword"
            placeholder="Or type the identifying words yourself…"
            value={keyword}
            onChange={(e) => setWords(e.target.value)}
          />
          {keyword.trim() && check && (
            <p className="small" data-testid="will-apply">
              {check.tooGeneral
                ? `'${keyword.trim()}' is too general to be a rule; only this transaction will change.`
                : matches > 0
                  ? `Will apply to ${matches} loaded ${matches === 1 ? "transaction" : "transactions"} — and to future imports.`
                  : "No other loaded transactions match — the rule will still apply to future imports."}
            </p>
          )}
          <label className="row gap-sm small">
            <input type="checkbox" checked={applyAll} onChange={(e) => setApplyAll(e.target.checked)} />
            <span>
              <strong>Apply to matching transactions</strong>
              <br />
              <span className="muted">Automatically re-categorise all transactions found with this keyword.</span>
            </span>
          </label>
        </section>
      </div>
    </Dialog>
  );
}
