// The category list of the editor: canonical keys with their labels. Keys are
// what transactions and rules store; labels are only shown.
import { useEffect, useState } from "react";
import { getTaxonomy, type TaxonomyEntry } from "../../api/categorise";

let cached: Promise<TaxonomyEntry[]> | null = null;

function loadTaxonomy(): Promise<TaxonomyEntry[]> {
  if (!cached) {
    cached = getTaxonomy().then(
      (r) => r.categories ?? [],
      (err) => {
        cached = null; // asked again next time
        throw err;
      },
    );
  }
  return cached;
}

export interface Taxonomy {
  entries: TaxonomyEntry[] | null;
  error: string | null;
  label: (category: string | null | undefined) => string;
  subLabel: (category: string | null | undefined, sub: string | null | undefined) => string;
}

export function labelsOf(entries: TaxonomyEntry[] | null): Pick<Taxonomy, "label" | "subLabel"> {
  const byKey = new Map((entries ?? []).map((e) => [e.key, e]));
  return {
    label: (c) => (c ? (byKey.get(c)?.label ?? c) : ""),
    subLabel: (c, s) => (s ? (byKey.get(c ?? "")?.subcategories.find((x) => x.key === s)?.label ?? s) : ""),
  };
}

export function useTaxonomy(): Taxonomy {
  const [entries, setEntries] = useState<TaxonomyEntry[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    loadTaxonomy().then(
      (e) => live && setEntries(e),
      (err) => live && setError(err instanceof Error ? err.message : "Failed to load categories"),
    );
    return () => {
      live = false;
    };
  }, []);
  return { entries, error, ...labelsOf(entries) };
}
