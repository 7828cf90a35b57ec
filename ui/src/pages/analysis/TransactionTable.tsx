import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { formatMoney } from "../../lib/money";
import { Badge } from "../../ui";
import type { Row, SortDir, SortKey } from "./rows";
import type { Taxonomy } from "./taxonomy";

// Every row has this height, so only the rows in view (and a few around them)
// need to exist: a case of thousands of lines sorts and filters without a stall.
export const ROW_HEIGHT = 36;
const OVERSCAN = 10;

const HEADERS: Array<{ label: string; sort?: SortKey; align?: "right"; width: string }> = [
  { label: "#", width: "56px", align: "right" },
  { label: "Date", sort: "date", width: "104px" },
  { label: "Account", width: "120px" },
  { label: "Description", sort: "description", width: "auto" },
  { label: "Amount", sort: "amount", align: "right", width: "128px" },
  { label: "Balance", align: "right", width: "128px" },
  { label: "Category", width: "150px" },
  { label: "Subcategory", width: "150px" },
];

// The column headers; a sortable column's header is a button that shows the order.
function TableHead({
  sortKey,
  sortDir,
  onSort,
}: {
  sortKey: SortKey;
  sortDir: SortDir;
  onSort: (key: SortKey) => void;
}) {
  return (
    <thead>
      <tr>
        {HEADERS.map((h) => (
          <th
            key={h.label}
            scope="col"
            style={{ textAlign: h.align ?? "left" }}
            aria-sort={h.sort === sortKey ? (sortDir === "asc" ? "ascending" : "descending") : undefined}
          >
            {h.sort ? (
              <button type="button" className="sort-btn" onClick={() => onSort(h.sort!)}>
                {h.label}
                {h.sort === sortKey ? (sortDir === "asc" ? " ↑" : " ↓") : ""}
              </button>
            ) : (
              h.label
            )}
          </th>
        ))}
      </tr>
    </thead>
  );
}

function TransactionRow({
  r,
  selected,
  alert,
  onSelect,
  taxonomy,
}: {
  r: Row;
  selected: boolean;
  alert: boolean;
  onSelect: (id: string) => void;
  taxonomy: Taxonomy;
}) {
  const t = r.t;
  const currency = { symbol: t.currency_symbol, position: t.currency_position };
  const negative = String(t.amount).trim().startsWith("-");
  const cls = [selected ? "row-active" : "", alert ? "row-alert" : ""].join(" ").trim();
  return (
    <tr
      data-testid="txn-row"
      data-id={t.id}
      className={cls || undefined}
      aria-selected={selected}
      onClick={() => onSelect(t.id)}
    >
      <td style={{ textAlign: "right" }}>{t.row_number}</td>
      <td>{t.date}</td>
      <td className="truncate">{r.account}</td>
      <td className="truncate" title={t.description_clean || t.description}>
        {t.description_clean || t.description}
      </td>
      <td style={{ textAlign: "right" }} className={negative ? "mono danger-text" : "mono success-text"}>
        {formatMoney(t.amount, currency)}
      </td>
      <td style={{ textAlign: "right" }} className="mono">
        {formatMoney(t.balance, currency)}
      </td>
      <td
        className="txn-category"
        data-testid="txn-category"
        title={t.category ? taxonomy.label(t.category) : undefined}
      >
        {t.category ? <Badge variant="info">{taxonomy.label(t.category)}</Badge> : "—"}
      </td>
      <td className="truncate small" data-testid="txn-subcategory">
        {t.subcategory ? taxonomy.subLabel(t.category, t.subcategory) : "—"}
      </td>
    </tr>
  );
}

export function TransactionTable({
  rows,
  sortKey,
  sortDir,
  onSort,
  selectedId,
  onSelect,
  alerts,
  taxonomy,
}: {
  rows: Row[];
  sortKey: SortKey;
  sortDir: SortDir;
  onSort: (key: SortKey) => void;
  selectedId: string | null;
  onSelect: (id: string) => void;
  alerts: (row: Row) => boolean;
  taxonomy: Taxonomy;
}) {
  const box = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [height, setHeight] = useState(600);

  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    const measure = () => setHeight(el.clientHeight || 600);
    measure();
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, []);

  // The selected row is scrolled into view when the selection moves.
  useEffect(() => {
    const el = box.current;
    if (!el || selectedId === null) return;
    const i = rows.findIndex((r) => r.t.id === selectedId);
    if (i < 0) return;
    const head = ROW_HEIGHT;
    const top = i * ROW_HEIGHT;
    if (top < el.scrollTop) el.scrollTop = top;
    else if (top + ROW_HEIGHT + head > el.scrollTop + el.clientHeight)
      el.scrollTop = top + ROW_HEIGHT + head - el.clientHeight;
  }, [selectedId]); // eslint-disable-line react-hooks/exhaustive-deps

  const first = Math.max(0, Math.floor(scrollTop / ROW_HEIGHT) - OVERSCAN);
  const last = Math.min(rows.length, Math.ceil((scrollTop + height) / ROW_HEIGHT) + OVERSCAN);
  const shown = rows.slice(first, last);

  return (
    <div className="txn-scroll" ref={box} onScroll={(e) => setScrollTop(e.currentTarget.scrollTop)}>
      <table className="table txn-table" aria-rowcount={rows.length}>
        <colgroup>
          {HEADERS.map((h) => (
            <col key={h.label} style={{ width: h.width }} />
          ))}
        </colgroup>
        <TableHead sortKey={sortKey} sortDir={sortDir} onSort={onSort} />
        <tbody>
          {first > 0 && <tr aria-hidden="true" style={{ height: first * ROW_HEIGHT }} />}
          {shown.map((r) => (
            <TransactionRow
              key={r.t.id}
              r={r}
              selected={r.t.id === selectedId}
              alert={alerts(r)}
              onSelect={onSelect}
              taxonomy={taxonomy}
            />
          ))}
          {last < rows.length && <tr aria-hidden="true" style={{ height: (rows.length - last) * ROW_HEIGHT }} />}
        </tbody>
      </table>
    </div>
  );
}
