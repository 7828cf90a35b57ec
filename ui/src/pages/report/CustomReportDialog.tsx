import { useState } from "react";
import { Button, Dialog, Field } from "../../ui";
import { cents, type CustomReport } from "./reportModel";

// The taxonomy's subcategories under their categories, keyed
// "category / subcategory", with their display labels.
export interface SubcategoryLabels {
  categories: { key: string; label: string; subs: string[] }[];
  labels: Record<string, string>;
}

export function CustomReportDialog({
  open,
  labels,
  subTotals,
  money,
  onClose,
  onCreate,
}: {
  open: boolean;
  labels: SubcategoryLabels | null;
  subTotals: Record<string, string>;
  money: (cents: number) => string;
  onClose: () => void;
  onCreate: (report: CustomReport) => void;
}) {
  const [name, setName] = useState("");
  const [ticked, setTicked] = useState<string[]>([]);
  const [showAll, setShowAll] = useState(false);
  const close = () => {
    setName("");
    setTicked([]);
    onClose();
  };
  const amount = (k: string) => Math.abs(cents(subTotals[k]));
  const groups = (labels?.categories ?? [])
    .map((c) => ({ ...c, subs: c.subs.filter((k) => showAll || amount(k) > 0 || ticked.includes(k)) }))
    .filter((c) => c.subs.length > 0);
  const toggle = (k: string) => setTicked((t) => (t.includes(k) ? t.filter((x) => x !== k) : [...t, k]));
  const canCreate = name.trim() !== "" && ticked.length > 0;

  return (
    <Dialog
      open={open}
      title="Add custom report"
      onClose={close}
      width={560}
      footer={
        <>
          <Button variant="secondary" onClick={close}>
            Cancel
          </Button>
          <Button
            disabled={!canCreate}
            onClick={() => {
              onCreate({ name: name.trim(), subcats: ticked });
              setName("");
              setTicked([]);
            }}
          >
            Create Report
          </Button>
        </>
      }
    >
      <Field
        label="Report Name"
        placeholder="e.g. Vacation Expenses"
        value={name}
        onChange={(e) => setName(e.target.value)}
      />
      <div className="row gap-sm custom-pick-head">
        <span className="field-label grow">Select Subcategories</span>
        <button type="button" className="link-btn" onClick={() => setShowAll((v) => !v)}>
          {showAll ? "Only with spending" : "Show all categories"}
        </button>
      </div>
      <div className="custom-pick">
        {groups.length === 0 ? (
          <p className="muted">{labels ? "No spending in this period." : "Loading categories…"}</p>
        ) : (
          groups.map((c) => (
            <fieldset key={c.key} className="custom-group">
              <legend>{c.label}</legend>
              {c.subs.map((k) => (
                <label key={k} className="custom-option">
                  <input type="checkbox" checked={ticked.includes(k)} onChange={() => toggle(k)} />
                  <span className="grow">{labels?.labels[k] ?? k}</span>
                  <span className="report-num muted">{money(amount(k))}</span>
                </label>
              ))}
            </fieldset>
          ))
        )}
      </div>
    </Dialog>
  );
}
