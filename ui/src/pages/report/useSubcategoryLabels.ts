import { useMemo } from "react";
import { useTaxonomy } from "../analysis/taxonomy";
import type { TaxonomyEntry } from "../../api/categorise";
import type { SubcategoryLabels } from "./CustomReportDialog";

const NO_LABELS: SubcategoryLabels = { categories: [], labels: {} };

// Subcategories are keyed "category / subcategory", as the report's totals are.
export function subcategoryLabels(entries: TaxonomyEntry[]): SubcategoryLabels {
  const map: SubcategoryLabels = { categories: [], labels: {} };
  for (const c of entries) {
    map.categories.push({ key: c.key, label: c.label, subs: c.subcategories.map((s) => `${c.key} / ${s.key}`) });
    for (const s of c.subcategories) map.labels[`${c.key} / ${s.key}`] = s.label;
  }
  return map;
}

// The taxonomy's subcategories and their labels; none while it loads, an empty list when it
// cannot be read.
export function useSubcategoryLabels(): SubcategoryLabels | null {
  const { entries, error } = useTaxonomy();
  return useMemo(() => (entries ? subcategoryLabels(entries) : error ? NO_LABELS : null), [entries, error]);
}
