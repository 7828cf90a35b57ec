import { useEffect, useState } from "react";
import { Pencil, Trash2 } from "lucide-react";
import * as api from "../../api";
import { Badge, Button, IconButton, Spinner } from "../../ui";
import { Section } from "./parts";

interface Rule {
  keyword: string;
  category: string;
  subcategory: string | null;
  skipped_legacy: boolean;
}

const IGNORED_TIP =
  "This keyword is a generic banking term (e.g. a SEPA mechanism). The categoriser ignores this rule — deleting it is safe and recommended.";

const message = (err: unknown, fallback: string) => (err instanceof Error && err.message) || fallback;

export function KeywordRules() {
  const [rules, setRules] = useState<Rule[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<string | null>(null);
  const [bulk, setBulk] = useState(false);
  const [editing, setEditing] = useState<{ keyword: string; category: string; subcategory: string } | null>(null);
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
        setError(message(err, "Failed to load rules"));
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
      setError(message(err, "Delete failed"));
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
      setError(message(err, "Update failed"));
    } finally {
      setSavingEdit(false);
    }
  };

  const ignored = (rules ?? []).filter((r) => r.skipped_legacy).length;
  const categories = editing
    ? [...new Set([...(choices ? Object.keys(choices) : []), editing.category])].sort((a, b) => a.localeCompare(b))
    : [];

  return (
    <Section
      id="keyword-rules"
      title="Category Keyword Rules"
      intro="Rules you created when re-categorising transactions. Any transaction whose description contains all the words of a rule's keyword is automatically assigned that category. Deleting a rule stops future auto-assignment; transactions you categorised manually keep their category."
    >
      {rules === null ? (
        <p className="muted">
          <Spinner size="sm" /> Loading rules…
        </p>
      ) : rules.length === 0 ? (
        <p className="muted">
          No keyword rules yet. Create one from a transaction&apos;s category editor by selecting keywords under
          &quot;Surgical Keyword Selection&quot;.
        </p>
      ) : (
        <>
          {ignored > 0 && (
            <Button variant="danger" size="sm" loading={bulk} onClick={() => void removeIgnored()}>
              Delete {ignored} ignored {ignored === 1 ? "rule" : "rules"}
            </Button>
          )}
          <div className="table-wrap">
            <table className="table">
              <thead>
                <tr>
                  <th>Keyword</th>
                  <th>Category</th>
                  <th>Subcategory</th>
                  <th>Action</th>
                </tr>
              </thead>
              <tbody>
                {rules.map((r) =>
                  editing?.keyword === r.keyword ? (
                    <tr key={r.keyword} data-rule={r.keyword}>
                      <td className="mono">{r.keyword}</td>
                      <td>
                        <select
                          className="input"
                          aria-label="Category"
                          value={editing.category}
                          onChange={(e) => setEditing({ ...editing, category: e.target.value, subcategory: "" })}
                        >
                          {categories.map((c) => (
                            <option key={c}>{c}</option>
                          ))}
                        </select>
                      </td>
                      <td>
                        <select
                          className="input"
                          aria-label="Subcategory"
                          value={editing.subcategory}
                          onChange={(e) => setEditing({ ...editing, subcategory: e.target.value })}
                        >
                          <option value="">—</option>
                          {(choices?.[editing.category] ?? []).map((s) => (
                            <option key={s}>{s}</option>
                          ))}
                        </select>
                      </td>
                      <td className="row gap-xs">
                        <Button
                          size="sm"
                          loading={savingEdit}
                          disabled={!editing.category}
                          onClick={() => void saveEdit()}
                        >
                          Save changes
                        </Button>
                        <Button size="sm" variant="secondary" onClick={() => setEditing(null)}>
                          Cancel
                        </Button>
                      </td>
                    </tr>
                  ) : (
                    <tr key={r.keyword} data-rule={r.keyword}>
                      <td className="mono">
                        {r.keyword}{" "}
                        {r.skipped_legacy && (
                          <span title={IGNORED_TIP}>
                            <Badge variant="warning">IGNORED</Badge>
                          </span>
                        )}
                      </td>
                      <td>{r.category}</td>
                      <td>{r.subcategory || "—"}</td>
                      <td className="row gap-xs">
                        <IconButton
                          label={`Change the category assigned to "${r.keyword}"`}
                          onClick={() => void edit(r)}
                        >
                          <Pencil size={14} />
                        </IconButton>
                        <IconButton
                          label={`Delete rule "${r.keyword}"`}
                          variant="danger"
                          onClick={() => void remove(r.keyword)}
                        >
                          {deleting === r.keyword ? <Spinner size="sm" /> : <Trash2 size={14} />}
                        </IconButton>
                      </td>
                    </tr>
                  ),
                )}
              </tbody>
            </table>
          </div>
        </>
      )}
      {error && <p className="error-line">{error}</p>}
      <p className="field-help">
        Rules marked <strong>IGNORED</strong> use a generic banking term as their keyword (e.g. a SEPA transfer marker).
        The categoriser skips them to avoid mis-filing unrelated transactions — deleting them is safe.
      </p>
      <p className="field-help">
        Category changes apply to <strong>future</strong> imports immediately; to re-file transactions already imported,
        use the re-categorise button on the Analysis screen.
      </p>
    </Section>
  );
}
