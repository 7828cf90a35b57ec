// The cash-flow page's side column: the period's figures, the legend and the
// ways to the other views.
import { formatCaseMoney, type CurrencyDisplay } from "../../lib/money";
import { Button } from "../../ui";
import type { CashFlowModel } from "./model";
import { COLOURS } from "./svg";

export function CashFlowSide({
  model,
  currency,
  navigate,
}: {
  model: CashFlowModel;
  currency: CurrencyDisplay;
  navigate: (to: string) => void;
}) {
  const net = model.net;
  return (
    <aside className="cf-side">
      <div className="card card-padded cf-figures">
        <div className="cf-figure">
          <span className="cf-figure-label">Total income</span>
          <span className="cf-figure-value" style={{ color: COLOURS.inDark }}>
            {formatCaseMoney(model.totalIn, currency)}
          </span>
        </div>
        <div className="cf-figure">
          <span className="cf-figure-label">Total outgoings</span>
          <span className="cf-figure-value" style={{ color: COLOURS.outDark }}>
            {formatCaseMoney(model.totalOut, currency)}
          </span>
        </div>
        <div className="cf-figure">
          <span className="cf-figure-label">Net flow</span>
          <span className={net >= 0 ? "cf-figure-value success-text" : "cf-figure-value danger-text"}>
            {net >= 0 ? "+" : "-"}
            {formatCaseMoney(Math.abs(net), currency)}
          </span>
        </div>
        {model.flaggedTotal > 0 && (
          <div className="cf-figure cf-flagged">
            <span className="cf-figure-label">Flagged activity</span>
            <span className="cf-figure-value" style={{ color: COLOURS.flag }}>
              {formatCaseMoney(model.flaggedTotal, currency)}
            </span>
            <span className="small muted">in transactions with forensic flags (hatched ribbons)</span>
          </div>
        )}
      </div>
      <div className="card card-padded cf-legend">
        {[
          ["Money in", COLOURS.in],
          ["Money out", COLOURS.out],
          ["Your account", COLOURS.account],
        ].map(([label, colour]) => (
          <div key={label} className="cf-legend-row">
            <span className="cf-swatch" style={{ background: colour }} />
            {label}
          </div>
        ))}
        <div className="cf-legend-row">
          <span className="cf-swatch cf-swatch-hatch" />
          Flagged flow
        </div>
        <p className="small muted cf-hint">
          Ribbon width is proportional to the amount. <strong>Click any category</strong> with a <strong>+</strong> to
          unfold its subcategories.
        </p>
      </div>
      <div className="stack gap-sm">
        <Button variant="secondary" onClick={() => navigate("/money-flow")}>
          Radial money flow
        </Button>
        <Button variant="secondary" onClick={() => navigate("/report")}>
          Full period report
        </Button>
      </div>
    </aside>
  );
}
