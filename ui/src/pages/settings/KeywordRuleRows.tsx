// The table of keyword rules: a row a rule, the one being changed with its
// category and subcategory to choose.
import { Pencil, Trash2 } from "lucide-react";
import { Badge, Button, IconButton, Spinner } from "../../ui";
import { categoryChoices, type KeywordRulesState, type Rule, type RuleEdit } from "./useKeywordRules";

const IGNORED_TIP =
  "This keyword is a generic banking term (e.g. a SEPA mechanism). The categoriser ignores this rule — deleting it is safe and recommended.";

function EditRow({ editing, state }: { editing: RuleEdit; state: KeywordRulesState }) {
  const { choices, setEditing, savingEdit, saveEdit } = state;
  return (
    <tr data-rule={editing.keyword}>
      <td className="mono">{editing.keyword}</td>
      <td>
        <select
          className="input"
          aria-label="Category"
          value={editing.category}
          onChange={(e) => setEditing({ ...editing, category: e.target.value, subcategory: "" })}
        >
          {categoryChoices(choices, editing.category).map((c) => (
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
        <Button size="sm" loading={savingEdit} disabled={!editing.category} onClick={() => void saveEdit()}>
          Save changes
        </Button>
        <Button size="sm" variant="secondary" onClick={() => setEditing(null)}>
          Cancel
        </Button>
      </td>
    </tr>
  );
}

function RuleRow({ rule: r, state }: { rule: Rule; state: KeywordRulesState }) {
  return (
    <tr data-rule={r.keyword}>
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
        <IconButton label={`Change the category assigned to "${r.keyword}"`} onClick={() => void state.edit(r)}>
          <Pencil size={14} />
        </IconButton>
        <IconButton label={`Delete rule "${r.keyword}"`} variant="danger" onClick={() => void state.remove(r.keyword)}>
          {state.deleting === r.keyword ? <Spinner size="sm" /> : <Trash2 size={14} />}
        </IconButton>
      </td>
    </tr>
  );
}

export function RulesTable({ rules, state }: { rules: Rule[]; state: KeywordRulesState }) {
  const { editing } = state;
  return (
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
              <EditRow key={r.keyword} editing={editing} state={state} />
            ) : (
              <RuleRow key={r.keyword} rule={r} state={state} />
            ),
          )}
        </tbody>
      </table>
    </div>
  );
}
