import { useMemo } from "react";
import { chipActive, descriptionChips, toggleChip, willApplyText } from "./keywords";
import { useKeywordCheck } from "./useKeywordCheck";

// The description's words as chips; a pressed chip is part of the keyword.
function WordChips({ chips, keyword, onWords }: { chips: string[]; keyword: string; onWords: (k: string) => void }) {
  return (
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
            onClick={() => onWords(toggleChip(keyword, c))}
          >
            {c}
          </button>
        );
      })}
    </div>
  );
}

// Step 2 of the category editor: the words that identify the merchant, as chips
// of the description or typed, what a rule of them would reach, and whether to
// apply it to the matching transactions.
export function KeywordStep({
  description,
  category,
  keyword,
  matches,
  applyAll,
  onWords,
  onApplyAll,
}: {
  description: string | undefined;
  category: string;
  keyword: string;
  matches: number;
  applyAll: boolean;
  onWords: (keyword: string) => void;
  onApplyAll: (applyAll: boolean) => void;
}) {
  const chips = useMemo(() => descriptionChips(description ?? ""), [description]);
  const check = useKeywordCheck(keyword);
  return (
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
        <WordChips chips={chips} keyword={keyword} onWords={onWords} />
      ) : (
        <p className="small muted">No description tokens available</p>
      )}
      <input
        className="input"
        aria-label="Keyword"
        placeholder="Or type the identifying words yourself…"
        value={keyword}
        onChange={(e) => onWords(e.target.value)}
      />
      {keyword.trim() && check && (
        <p className="small" data-testid="will-apply">
          {willApplyText(keyword, check.tooGeneral, matches)}
        </p>
      )}
      <label className="row gap-sm small">
        <input type="checkbox" checked={applyAll} onChange={(e) => onApplyAll(e.target.checked)} />
        <span>
          <strong>Apply to matching transactions</strong>
          <br />
          <span className="muted">Automatically re-categorise all transactions found with this keyword.</span>
        </span>
      </label>
    </section>
  );
}
