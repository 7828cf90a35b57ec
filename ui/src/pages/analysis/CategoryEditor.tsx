import { useMemo, useState } from "react";
import type { Transaction } from "../../api/types";
import { Button, Dialog } from "../../ui";
import { CategoryStep } from "./CategoryStep";
import { correctionCount } from "./keywords";
import { KeywordStep } from "./KeywordStep";
import type { Taxonomy } from "./taxonomy";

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
  const entry = taxonomy.entries?.find((e) => e.key === category);
  const outwardOnly = entry?.outward_only === true;
  const inwardOnly = entry?.inward_only === true;
  const matches = useMemo(
    () =>
      keyword.trim() && category
        ? correctionCount({ keyword, category, subcategory: subcategory || null, outwardOnly, inwardOnly }, loaded)
        : 0,
    [keyword, category, subcategory, outwardOnly, inwardOnly, loaded],
  );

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
        <CategoryStep
          taxonomy={taxonomy}
          category={category}
          subcategory={subcategory}
          onCategory={(next) => {
            setCategory(next);
            setSubcategory("");
          }}
          onSubcategory={setSubcategory}
        />
        <KeywordStep
          description={description}
          category={category}
          keyword={keyword}
          matches={matches}
          applyAll={applyAll}
          onWords={setWords}
          onApplyAll={setApplyAll}
        />
      </div>
    </Dialog>
  );
}
