// The forensic insights panel on its own, for browser checks: mounts the
// panel into an element and exposes its computations.
import { createRoot } from "react-dom/client";
import { ForensicInsights, type ForensicInsightsProps } from "../src/pages/insights/ForensicInsights";

export {
  balanceTimeline,
  benford,
  periodTransactions,
  recurring,
  topCounterparties,
} from "../src/pages/insights/stats";

export function mount(element: HTMLElement, props: ForensicInsightsProps): void {
  createRoot(element).render(<ForensicInsights {...props} />);
}
