// The fields to map, one card each: what it holds so far, whether the service
// captured it, and the ways to type or clear its value.
import { Fragment } from "react";
import { Button } from "../../ui";
import type { FieldKey, FieldSpec, FirstRow, MappedField } from "./mapper";
import type { FieldActions, Cards } from "./useFieldActions";
import type { MappingState } from "./useMapping";

// Which amount the first transaction row prints, so that the one it has is asked for.
function FirstRowChoice({ value, onChange }: { value: FirstRow; onChange: (v: FirstRow) => void }) {
  return (
    <li className="card mapper-first-row" role="radiogroup" aria-label="The first transaction row is a">
      <span className="small">The first transaction row is a</span>
      <span className="row gap-md">
        {(["debit", "credit"] as const).map((kind) => (
          <label key={kind} className="row gap-xs small">
            <input
              type="radio"
              name="first-row"
              value={kind}
              checked={value === kind}
              onChange={() => onChange(kind)}
            />
            {kind === "debit" ? "Debit" : "Credit"}
          </label>
        ))}
      </span>
    </li>
  );
}

function ValueEditor({
  field: f,
  value,
  setTyping,
  typeValue,
}: {
  field: FieldSpec;
  value: MappedField | undefined;
} & Pick<FieldActions, "setTyping" | "typeValue">) {
  return (
    <div className="row gap-xs" onClick={(e) => e.stopPropagation()}>
      <input
        className="input"
        aria-label={`${f.title} value`}
        autoFocus
        value={value?.text ?? ""}
        onChange={(e) => typeValue(f.key, e.target.value)}
        onKeyDown={(e) => (e.key === "Enter" || e.key === "Escape") && setTyping(null)}
      />
      <Button size="sm" variant="secondary" onClick={() => setTyping(null)}>
        Finish Editing
      </Button>
    </div>
  );
}

// A link inside a card that does its own work without choosing the card's field.
function CardLink({ onClick, children }: { onClick: () => void; children: string }) {
  return (
    <button
      type="button"
      className="link-btn small"
      onClick={(e) => {
        e.stopPropagation();
        onClick();
      }}
    >
      {children}
    </button>
  );
}

function FieldLinks({
  fieldKey,
  setTyping,
  clear,
}: { fieldKey: FieldKey } & Pick<FieldActions, "setTyping" | "clear">) {
  return (
    <div className="row gap-sm">
      <CardLink onClick={() => setTyping(fieldKey)}>Enter value manually</CardLink>
      <CardLink onClick={() => clear(fieldKey)}>Clear</CardLink>
    </div>
  );
}

function FieldCard({
  field: f,
  state: { mapping, auto, active, typing },
  actions,
  cardRef,
}: {
  field: FieldSpec;
  state: MappingState;
  actions: FieldActions;
  cardRef: (el: HTMLElement | null) => void;
}) {
  const m = mapping[f.key];
  return (
    <li
      ref={cardRef}
      className={f.key === active ? "card mapper-field mapper-field-active" : "card mapper-field"}
      style={{ borderLeftColor: f.colour }}
      data-testid={`field-${f.key}`}
      onClick={() => actions.choose(f.key)}
    >
      <div className="row between">
        <strong>
          {f.title}
          {!f.required && <span className="muted"> (opt)</span>}
        </strong>
        {auto.has(f.key) && <span className="badge badge-success">Captured automatically</span>}
      </div>
      {m ? (
        <p className="small mapper-preview" style={{ color: f.colour }}>
          {m.text || "no text found in region"}
        </p>
      ) : (
        <p className="small muted">{f.hint}</p>
      )}
      {typing === f.key ? (
        <ValueEditor field={f} value={m} setTyping={actions.setTyping} typeValue={actions.typeValue} />
      ) : (
        <FieldLinks fieldKey={f.key} setTyping={actions.setTyping} clear={actions.clear} />
      )}
    </li>
  );
}

export function FieldList({
  fields,
  aligning,
  state,
  actions,
  firstRow,
  onFirstRow,
  cards,
}: {
  fields: FieldSpec[];
  aligning: boolean;
  state: MappingState;
  actions: FieldActions;
  firstRow: FirstRow;
  onFirstRow: (v: FirstRow) => void;
  // Each card by its field, so that a chosen field can be scrolled into view.
  cards: Cards;
}) {
  return (
    <ul className={aligning ? "mapper-fields mapper-inactive" : "mapper-fields"} aria-disabled={aligning}>
      {fields.map((f) => (
        <Fragment key={f.key}>
          {f.key === "debit_column" && <FirstRowChoice value={firstRow} onChange={onFirstRow} />}
          <FieldCard
            field={f}
            state={state}
            actions={actions}
            cardRef={(el) => {
              cards.current[f.key] = el;
            }}
          />
        </Fragment>
      ))}
    </ul>
  );
}
