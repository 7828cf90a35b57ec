// The pieces of the cash-flow diagram: the column headings, a ribbon, a node
// with its label and fold sign, and the tooltip.
import type { MouseEvent } from "react";
import { formatCaseMoney, formatCompactMoney, type CurrencyDisplay } from "../../lib/money";
import { truncate } from "../../lib/words";
import { COLUMN, ribbonPath, type CashNode, type CashRibbon } from "./layout";
import type { CashFlowModel } from "./model";
import { COLOURS } from "./svg";

export function sideColour(side: string): string {
  return side === "in" ? COLOURS.in : side === "out" ? COLOURS.out : COLOURS.account;
}

export function Headings({ model, currency }: { model: CashFlowModel; currency: CurrencyDisplay }) {
  return (
    <>
      <text x={COLUMN.inCat} y={26} textAnchor="middle" className="cf-heading" fill={COLOURS.inDark}>
        MONEY IN
      </text>
      <text x={COLUMN.inCat} y={41} textAnchor="middle" className="cf-heading-total" fill={COLOURS.inDark}>
        {formatCaseMoney(model.totalIn, currency)}
      </text>
      <text x={COLUMN.outCat} y={26} textAnchor="middle" className="cf-heading" fill={COLOURS.outDark}>
        MONEY OUT
      </text>
      <text x={COLUMN.outCat} y={41} textAnchor="middle" className="cf-heading-total" fill={COLOURS.outDark}>
        {formatCaseMoney(model.totalOut, currency)}
      </text>
    </>
  );
}

export function Ribbon({ ribbon: r, closing }: { ribbon: CashRibbon; closing: ReadonlySet<string> }) {
  const className =
    r.kind !== "cat-sub"
      ? "cf-ribbon"
      : closing.has(r.catId!)
        ? `cf-ribbon cf-leave-${r.side}`
        : `cf-ribbon cf-enter-${r.side}`;
  const d = ribbonPath(r);
  return (
    <g className={className}>
      <path d={d} fill={sideColour(r.side)} fillOpacity={r.kind === "acct-cat" ? 0.34 : 0.26} />
      {r.flagged && <path d={d} fill="url(#flaghatch)" />}
    </g>
  );
}

// A node's name and value beside it; a category of a side with an unfolded
// one writes it above, so that the subcategories' labels have the side.
function NodeLabel({ node, above, currency }: { node: CashNode; above: boolean; currency: CurrencyDisplay }) {
  if (node.kind === "account") {
    return (
      <>
        <text x={node.cx} y={node.y0 - 24} textAnchor="middle" className="cf-acct-name">
          {truncate(node.label, 28)}
        </text>
        <text x={node.cx} y={node.y0 - 9} textAnchor="middle" className="cf-acct-word">
          account
        </text>
      </>
    );
  }
  const h = node.y1 - node.y0;
  const midY = (node.y0 + node.y1) / 2 + 4;
  const left = node.side === "in";
  if (node.kind === "sub") {
    if (h < 11) return null;
    return (
      <text
        x={left ? node.x - 7 : node.x + node.w + 7}
        y={midY}
        textAnchor={left ? "end" : "start"}
        className="cf-sub-label"
      >
        {`${truncate(node.label, 22)} · ${formatCompactMoney(node.value, currency)}`}
      </text>
    );
  }
  if (above) {
    return (
      <text x={node.cx} y={node.y0 - 5} textAnchor="middle" className="cf-above-label">
        {`${truncate(node.label, 20)} · ${formatCompactMoney(node.value, currency)}`}
      </text>
    );
  }
  if (h < 10) return null;
  return (
    <text
      x={left ? node.x - 8 : node.x + node.w + 8}
      y={midY}
      textAnchor={left ? "end" : "start"}
      className="cf-side-label"
    >
      {truncate(node.label, 20)}
      <tspan dx={6} className="cf-side-value">
        {formatCompactMoney(node.value, currency)}
      </tspan>
    </text>
  );
}

function FoldSign({ node }: { node: CashNode }) {
  return (
    <g className="cf-toggle" aria-label={node.expanded ? "Collapse" : "Expand"}>
      <circle cx={node.cx} cy={(node.y0 + node.y1) / 2} r={6} fill="#ffffff" stroke={sideColour(node.side)} />
      <text x={node.cx} y={(node.y0 + node.y1) / 2 + 3.5} textAnchor="middle" className="cf-toggle-sign">
        {node.expanded ? "−" : "+"}
      </text>
    </g>
  );
}

export function NodeShape({
  node,
  closing,
  labelAbove,
  currency,
  onHover,
  onToggle,
}: {
  node: CashNode;
  closing: ReadonlySet<string>;
  labelAbove: boolean;
  currency: CurrencyDisplay;
  onHover: (e: MouseEvent) => void;
  onToggle: () => void;
}) {
  const h = Math.max(1, node.y1 - node.y0);
  const clickable = node.expandable;
  const subClass =
    node.kind !== "sub" ? "" : closing.has(node.catId!) ? `cf-leave-${node.side}` : `cf-enter-${node.side}`;
  return (
    <g
      className={["cf-node", subClass, clickable ? "cf-clickable" : ""].filter(Boolean).join(" ")}
      data-id={node.id}
      onMouseMove={onHover}
      onClick={onToggle}
    >
      <rect
        x={node.x}
        y={node.y0}
        width={node.w}
        height={h}
        rx={2}
        fill={sideColour(node.side)}
        stroke={node.flagged ? COLOURS.flag : "#ffffff"}
        strokeWidth={1}
      />
      <NodeLabel node={node} above={labelAbove} currency={currency} />
      {node.expandable && h >= 12 && <FoldSign node={node} />}
    </g>
  );
}

export interface Tip {
  x: number;
  y: number;
  node: CashNode;
}

function tipLines(node: CashNode, model: CashFlowModel, currency: CurrencyDisplay): string[] {
  let value = formatCaseMoney(node.value, currency);
  if (node.kind !== "account") {
    const total = node.side === "in" ? model.totalIn : model.totalOut;
    const share = total > 0 ? Math.round((node.value / total) * 100) : 0;
    value += ` · ${share}% of ${node.side === "in" ? "income" : "spending"}`;
  }
  const lines = [node.label, value];
  if (node.count > 0) lines.push(`${node.count} ${node.count === 1 ? "transaction" : "transactions"}`);
  if (node.flagged) lines.push("⚠ contains flagged transactions");
  if (node.expandable) lines.push(node.expanded ? "Click to collapse" : "Click to break down");
  return lines;
}

export function Tooltip({ tip, model, currency }: { tip: Tip; model: CashFlowModel; currency: CurrencyDisplay }) {
  return (
    <div className="cf-tooltip" style={{ left: tip.x, top: tip.y }} role="tooltip">
      {tipLines(tip.node, model, currency).map((line, i) => (
        <div key={i} className={i === 0 ? "cf-tip-title" : "cf-tip-line"}>
          {line}
        </div>
      ))}
    </div>
  );
}
