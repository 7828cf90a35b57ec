// The lines of the case as the Analysis table shows them: in the view's order
// and filter, each marked as an alert when it carries a flag or a finding, with
// the counts above the table and the selected line.
import { useCallback, useMemo } from "react";
import type { Statement, Transaction } from "../../api/types";
import { keepLast } from "../../lib/keepLast";
import type { ImportQueueItem } from "../../store/caseStore";
import { buildRows, discrepancyIds, filterRows, isAlert, isUncategorised, sortRows } from "./rows";
import type { TableView } from "./useTableView";

const caseRows = keepLast(buildRows);

export function useAnalysisRows(statements: Statement[], queue: ImportQueueItem[], view: TableView) {
  const { search, sortKey, sortDir, uncategorisedOnly, selectedId } = view;
  const rows = caseRows(statements);
  const shown = useMemo(
    () => sortRows(filterRows(rows, search, uncategorisedOnly), sortKey, sortDir),
    [rows, search, uncategorisedOnly, sortKey, sortDir],
  );
  const discrepancies = useMemo(() => discrepancyIds(queue.map((q) => q.verification)), [queue]);
  const alertOf = useCallback((r: { t: Transaction }) => isAlert(r.t, discrepancies), [discrepancies]);
  const alertCount = useMemo(() => rows.filter(alertOf).length, [rows, alertOf]);
  const uncategorised = useMemo(() => rows.filter((r) => isUncategorised(r.t)).length, [rows]);
  const allTransactions = useMemo(() => rows.map((r) => r.t), [rows]);
  const selected = useMemo(
    () => (selectedId ? (rows.find((r) => r.t.id === selectedId)?.t ?? null) : null),
    [rows, selectedId],
  );
  const shownIds = useMemo(() => shown.map((r) => r.t.id), [shown]);
  return { shown, shownIds, alertOf, alertCount, uncategorised, allTransactions, selected };
}
