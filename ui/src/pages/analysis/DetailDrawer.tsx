import { X } from "lucide-react";
import type { Transaction } from "../../api/types";
import { formatMoney, toCents } from "../../lib/money";
import { Badge, Button, IconButton, severityVariant } from "../../ui";
import type { Taxonomy } from "./taxonomy";

// Money in the drawer: two places, no symbol, in the one money format.
const plain = (value: unknown): string => formatMoney(value);

// The line's category and subcategory with where it came from, and the way to change it.
function CategoryFact({ t, taxonomy, onEdit }: { t: Transaction; taxonomy: Taxonomy; onEdit: () => void }) {
  const source = t.category_source || "rule";
  if (!t.category)
    return (
      <Button size="sm" variant="secondary" onClick={onEdit}>
        Assign Category
      </Button>
    );
  return (
    <span className="row gap-xs rv-wrap">
      {taxonomy.label(t.category)}
      {t.subcategory && <span> / {taxonomy.subLabel(t.category, t.subcategory)}</span>}
      <Badge variant={source === "ai" ? "info" : "default"}>{source}</Badge>
      <button type="button" className="link-btn" onClick={onEdit}>
        Edit
      </button>
    </span>
  );
}

function FlagList({ flags }: { flags: Transaction["flags"] }) {
  return flags.map((f, i) => (
    <span key={i} className="row gap-xs">
      <Badge variant={severityVariant(f.severity)}>{f.severity}</Badge>
      <span className="small">{f.description}</span>
    </span>
  ));
}

export function DetailDrawer({
  t,
  balancePrinted = true,
  taxonomy,
  onClose,
  onEdit,
  onDelete,
}: {
  t: Transaction;
  // False for a statement that prints no running balance: its balances are the rows' sums.
  balancePrinted?: boolean;
  taxonomy: Taxonomy;
  onClose: () => void;
  onEdit: () => void;
  onDelete: () => void;
}) {
  const description = t.description_clean || t.description;
  const amount = toCents(t.amount);
  const discrepancy = toCents(t.balance_discrepancy);
  return (
    <div className="drawer-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <aside className="drawer" aria-label="Transaction Detail" data-testid="detail-drawer">
        <header className="row between">
          <h2 className="title-sm">Transaction Detail</h2>
          <IconButton label="Close" onClick={onClose}>
            <X size={18} />
          </IconButton>
        </header>
        <dl className="rv-facts">
          <dt>Date</dt>
          <dd>{t.date}</dd>
          <dt>Description</dt>
          <dd>{description}</dd>
          {t.description_clean && t.description_clean !== t.description && (
            <>
              <dt>Raw Description</dt>
              <dd className="small mono">{t.description}</dd>
            </>
          )}
          <dt>Amount</dt>
          <dd className={amount !== null && amount < 0 ? "mono danger-text" : "mono success-text"}>
            {plain(t.amount)}
          </dd>
          <dt>Page / Row</dt>
          <dd>
            p.{t.page_number ?? "—"} / r.{t.row_number}
          </dd>
          {balancePrinted && (
            <>
              <dt>Balance (printed)</dt>
              <dd className="mono">{plain(t.balance)}</dd>
            </>
          )}
          <dt>Balance (calculated)</dt>
          <dd className="mono">{plain(t.balance_calculated)}</dd>
          {discrepancy !== null && Math.abs(discrepancy) > 1 && (
            <>
              <dt>Discrepancy</dt>
              <dd className="mono danger-text">{plain(t.balance_discrepancy)}</dd>
            </>
          )}
          {t.payment_method && (
            <>
              <dt>Method</dt>
              <dd>
                <Badge>{t.payment_method}</Badge> <span className="small muted">technical type</span>
              </dd>
            </>
          )}
          <dt>Category</dt>
          <dd>
            <CategoryFact t={t} taxonomy={taxonomy} onEdit={onEdit} />
          </dd>
          {t.merchant_context && (
            <>
              <dt>AI Search Context</dt>
              <dd className="small">&ldquo;{t.merchant_context}&rdquo;</dd>
            </>
          )}
          {(t.flags?.length ?? 0) > 0 && (
            <>
              <dt>Flags</dt>
              <dd className="stack gap-xs">
                <FlagList flags={t.flags} />
              </dd>
            </>
          )}
        </dl>
        <footer className="row gap-sm">
          <Button variant="secondary" onClick={onEdit}>
            Edit Category
          </Button>
          <Button variant="danger" onClick={onDelete}>
            Delete Transaction
          </Button>
        </footer>
      </aside>
    </div>
  );
}
