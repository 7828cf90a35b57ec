// The keyword rules as the service keeps them: read on opening, deleted one
// at a time or all ignored ones at once, and one rule's category changed.
import { useEffect, useState } from "react";
import * as api from "../../api";
import { errorText } from "../cases/texts";

export interface Rule {
  keyword: string;
  category: string;
  subcategory: string | null;
  skipped_legacy: boolean;
}

export interface RuleEdit {
  keyword: string;
  category: string;
  subcategory: string;
}

// The categories offered for a rule: every one the service knows and the
// rule's own, in order.
export function categoryChoices(choices: Record<string, string[]> | null, current: string): string[] {
  return [...new Set([...(choices ? Object.keys(choices) : []), current])].sort((a, b) => a.localeCompare(b));
}

export function useKeywordRules() {
  const [rules, setRules] = useState<Rule[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<string | null>(null);
  const [bulk, setBulk] = useState(false);
  const [editing, setEditing] = useState<RuleEdit | null>(null);
  const [choices, setChoices] = useState<Record<string, string[]> | null>(null);
  const [savingEdit, setSavingEdit] = useState(false);

  const load = () =>
    api.getKeywordRules().then(
      (reply) => {
        setRules(reply.rules ?? []);
        if (typeof reply.error === "string" && reply.error) setError(reply.error);
      },
      (err) => {
        setRules([]);
        setError(errorText(err, "Failed to load rules"));
      },
    );

  useEffect(() => {
    void load();
  }, []);

  const remove = async (keyword: string) => {
    setDeleting(keyword);
    setError(null);
    try {
      const reply = await api.deleteKeywordRule(keyword);
      if (reply.success) setRules((r) => (r ?? []).filter((x) => x.keyword !== keyword));
      else setError(`Could not delete "${keyword}"`);
    } catch (err) {
      setError(errorText(err, "Delete failed"));
    } finally {
      setDeleting(null);
    }
  };

  // One after the other; a failure is passed over and the list read again.
  const removeIgnored = async () => {
    setBulk(true);
    for (const r of (rules ?? []).filter((x) => x.skipped_legacy)) {
      try {
        await api.deleteKeywordRule(r.keyword);
      } catch {
        // the reload shows what is left
      }
    }
    await load();
    setBulk(false);
  };

  const edit = async (r: Rule) => {
    setEditing({ keyword: r.keyword, category: r.category, subcategory: r.subcategory ?? "" });
    if (choices) return;
    try {
      setChoices(await api.getCategories());
    } catch {
      setError("Failed to load categories");
    }
  };

  const saveEdit = async () => {
    if (!editing) return;
    setSavingEdit(true);
    setError(null);
    const { keyword, category, subcategory } = editing;
    try {
      const reply = await api.updateKeywordRule(keyword, category, subcategory || null);
      if (reply.success) {
        setRules((rs) =>
          (rs ?? []).map((x) => (x.keyword === keyword ? { ...x, category, subcategory: subcategory || null } : x)),
        );
        setEditing(null);
      } else setError(`Could not update "${keyword}"`);
    } catch (err) {
      setError(errorText(err, "Update failed"));
    } finally {
      setSavingEdit(false);
    }
  };

  return {
    rules,
    error,
    deleting,
    bulk,
    editing,
    setEditing,
    choices,
    savingEdit,
    remove,
    removeIgnored,
    edit,
    saveEdit,
  };
}

export type KeywordRulesState = ReturnType<typeof useKeywordRules>;
