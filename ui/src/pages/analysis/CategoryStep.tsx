import type { Taxonomy } from "./taxonomy";

// Step 1 of the category editor: the primary category and its subcategory, by
// key; a value the taxonomy does not know stays offered as it is.
export function CategoryStep({
  taxonomy,
  category,
  subcategory,
  onCategory,
  onSubcategory,
}: {
  taxonomy: Taxonomy;
  category: string;
  subcategory: string;
  onCategory: (category: string) => void;
  onSubcategory: (subcategory: string) => void;
}) {
  const entries = taxonomy.entries;
  if (!entries) return <p className="muted">{taxonomy.error ?? "Loading categories..."}</p>;
  const known = entries.some((e) => e.key === category);
  const subs = entries.find((e) => e.key === category)?.subcategories ?? [];
  return (
    <section className="stack gap-sm">
      <h3 className="title-sm">Step 1 · Choose the category</h3>
      <label className="field">
        <span className="field-label">Primary Category</span>
        <select className="input" value={category} onChange={(e) => onCategory(e.target.value)}>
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
          <select className="input" value={subcategory} onChange={(e) => onSubcategory(e.target.value)}>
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
  );
}
