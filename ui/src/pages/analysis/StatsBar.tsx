import type { Dispatch } from "react";
import { Search } from "lucide-react";
import { Button } from "../../ui";
import type { CategoriseCounts } from "../statements/categoriseRun";
import type { TableAction } from "./useTableView";

// The line above the table: how many lines and alerts are shown, what the last
// run categorised, the review of the uncategorised lines, the filter and the search.
export function StatsBar({
  shown,
  alertCount,
  counts,
  uncategorised,
  busy,
  uncategorisedOnly,
  search,
  onReview,
  dispatch,
}: {
  shown: number;
  alertCount: number;
  counts: CategoriseCounts | null;
  uncategorised: number;
  busy: boolean;
  uncategorisedOnly: boolean;
  search: string;
  onReview: () => void;
  dispatch: Dispatch<TableAction>;
}) {
  return (
    <div className="stats-bar">
      <span>
        <strong>{shown}</strong> transactions
      </span>
      <span className={alertCount > 0 ? "stat-alert" : undefined}>
        <strong>{alertCount}</strong> alerts
      </span>
      {counts && (
        <span className="muted">
          {counts.rule_count + counts.cached_count} categorised · {counts.uncategorised_count} pending
        </span>
      )}
      <span className="grow" />
      {uncategorised > 0 && !busy && (
        <Button size="sm" variant="secondary" title="Step through each uncategorised transaction" onClick={onReview}>
          Review {uncategorised} uncategorised →
        </Button>
      )}
      <Button
        size="sm"
        variant={uncategorisedOnly ? "primary" : "secondary"}
        aria-pressed={uncategorisedOnly}
        onClick={() => dispatch({ type: "toggleFilter" })}
      >
        {uncategorisedOnly ? "Uncategorised" : "Filter"}
      </Button>
      <label className="search-field">
        <Search size={14} aria-hidden="true" />
        <input
          className="input"
          placeholder="Search transactions…"
          aria-label="Search transactions"
          value={search}
          onChange={(e) => dispatch({ type: "search", text: e.target.value })}
        />
      </label>
    </div>
  );
}
