// What a saved correction did, as the Analysis page's notice says it: the lines
// moved to the chosen category, told apart from what else the re-run changed;
// or, for a keyword the service kept no rule for, that the line changed alone.
import { plural } from "../../lib/words";

export interface CorrectionOutcome {
  keyword: string;
  // The service kept no rule for the keyword.
  refused: boolean;
  // The category's label, with " / " and the subcategory's when there is one.
  label: string;
  // The corrected line.
  own: string;
  // Every line whose category the save and its re-run changed.
  changed: string[];
  // How many of them now hold the chosen category.
  moved: number;
}

const alsoChanged = (others: number) =>
  others > 0 ? ` The same re-run changed the category of ${plural(others, "other transaction")}.` : "";

export function correctionMessage(o: CorrectionOutcome): string {
  if (o.refused) {
    const others = o.changed.filter((id) => id !== o.own).length;
    const alone = `'${o.keyword}' is too general to be a rule; this transaction was changed on its own`;
    return others > 0 ? `${alone}.${alsoChanged(others)}` : alone;
  }
  return (
    (o.moved > 0
      ? `${plural(o.moved, "transaction")} re-categorised to ${o.label}.`
      : `Rule saved — no other loaded transactions matched. Future imports will get ${o.label}.`) +
    alsoChanged(o.changed.length - o.moved)
  );
}
