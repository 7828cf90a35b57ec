// The fields of a hand mapping: what each holds, which the service captured
// by itself, the field being mapped and the one being typed. A box drawn or a
// value typed replaces the captured value and drops its mark, so these change
// together through one reducer.
import { useReducer } from "react";
import type { BoundingBox, PdfLayoutResponse } from "../../api/types";
import { EMPTY_BOX, type FieldKey, type Mapping } from "./mapper";

export interface MappingState {
  mapping: Mapping;
  auto: Set<FieldKey>;
  active: FieldKey;
  typing: FieldKey | null;
}

export type MappingAction =
  | { type: "detected"; layout: PdfLayoutResponse }
  | { type: "choose"; key: FieldKey }
  | { type: "drawn"; key: FieldKey; box: BoundingBox; text: string }
  | { type: "typed"; key: FieldKey; text: string }
  | { type: "cleared"; key: FieldKey }
  | { type: "typing"; key: FieldKey | null };

const START: MappingState = { mapping: {}, auto: new Set(), active: "opening_balance", typing: null };

// The balances the service read from the document, marked as captured.
function detected(layout: PdfLayoutResponse): Pick<MappingState, "mapping" | "auto"> {
  const meta = layout.detected_metadata;
  const mapping: Mapping = {};
  const auto = new Set<FieldKey>();
  for (const key of ["opening_balance", "closing_balance"] as const) {
    const value = meta?.[key];
    if (value) {
      mapping[key] = { box: EMPTY_BOX, text: value };
      auto.add(key);
    }
  }
  return { mapping, auto };
}

function unmarked(auto: Set<FieldKey>, key: FieldKey): Set<FieldKey> {
  const next = new Set(auto);
  next.delete(key);
  return next;
}

export function mappingReducer(state: MappingState, action: MappingAction): MappingState {
  switch (action.type) {
    case "detected":
      return { ...state, ...detected(action.layout) };
    case "choose":
      return { ...state, active: action.key };
    case "drawn":
      return {
        ...state,
        mapping: { ...state.mapping, [action.key]: { box: action.box, text: action.text } },
        auto: unmarked(state.auto, action.key),
      };
    case "typed": {
      const box = state.mapping[action.key]?.box ?? EMPTY_BOX;
      return {
        ...state,
        mapping: { ...state.mapping, [action.key]: { box, text: action.text } },
        auto: unmarked(state.auto, action.key),
      };
    }
    case "cleared": {
      const mapping = { ...state.mapping };
      delete mapping[action.key];
      return { ...state, mapping, auto: unmarked(state.auto, action.key), active: action.key };
    }
    case "typing":
      return { ...state, typing: action.key };
  }
}

export function useMapping() {
  return useReducer(mappingReducer, START);
}
