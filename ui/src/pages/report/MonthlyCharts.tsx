import type { CurrencyDisplay } from "../../lib/money";
import type { MonthSummary } from "./reportModel";

// The monthly income/expense bars and the net-flow line.
export function MonthlyCharts(_props: { months: MonthSummary[]; currency: CurrencyDisplay }) {
  return null;
}
