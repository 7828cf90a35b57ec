import { useMemo, useRef, type Dispatch, type RefObject } from "react";
import type { FieldKey } from "./mapper";
import type { MappingAction } from "./useMapping";

export interface FieldActions {
  choose: (key: FieldKey) => void;
  typeValue: (key: FieldKey, text: string) => void;
  clear: (key: FieldKey) => void;
  setTyping: (key: FieldKey | null) => void;
}

export type Cards = RefObject<Partial<Record<FieldKey, HTMLElement | null>>>;

// What a card's clicks and typing do to the mapping, and the cards by their
// field, so that a chosen field's card is scrolled into view.
export function useFieldActions(dispatch: Dispatch<MappingAction>): { actions: FieldActions; cards: Cards } {
  const cards = useRef<Partial<Record<FieldKey, HTMLElement | null>>>({});
  const actions = useMemo<FieldActions>(
    () => ({
      choose: (key) => {
        dispatch({ type: "choose", key });
        cards.current[key]?.scrollIntoView?.({ block: "nearest" });
      },
      typeValue: (key, text) => dispatch({ type: "typed", key, text }),
      clear: (key) => dispatch({ type: "cleared", key }),
      setTyping: (key) => dispatch({ type: "typing", key }),
    }),
    [dispatch],
  );
  return { actions, cards };
}
