import { useEffect, useMemo, useRef, useState, type MouseEvent } from "react";
import { formatCaseMoney, formatCompactMoney } from "../../lib/money";
import { truncate } from "../../lib/words";
import type { CurrencyDisplay } from "../../lib/money";
import { CANVAS, COLUMN, layoutCashFlow, ribbonPath, type CashNode, type CashRibbon } from "./layout";
import type { CashFlowModel } from "./model";
import { COLOURS, HATCH_PATTERN } from "./svg";

// Folding subcategories stay drawn this long so that they can slide away.
const REMOVAL_DELAY_MS = 300;
const TOOLTIP_OFFSET = 12;
const TIP_SIZE = { width: 240, height: 110 };

function sideColour(side: string): string {
  return side === "in" ? COLOURS.in : side === "out" ? COLOURS.out : COLOURS.account;
}

interface Tip {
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

export function CashFlowDiagram({ model, currency }: { model: CashFlowModel; currency: CurrencyDisplay }) {
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());
  const [closing, setClosing] = useState<ReadonlySet<string>>(new Set());
  const timers = useRef(new Map<string, ReturnType<typeof setTimeout>>());
  const [tip, setTip] = useState<Tip | null>(null);
  const boxRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const t of pending.values()) clearTimeout(t);
      pending.clear();
    };
  }, []);

  // Folding categories keep their subcategories in the layout until they left.
  const drawn = useMemo(() => new Set([...expanded, ...closing]), [expanded, closing]);
  const layout = useMemo(() => {
    const l = layoutCashFlow(model, drawn);
    // A folding category already shows itself closed.
    return { ...l, nodes: l.nodes.map((n) => (n.kind === "cat" ? { ...n, expanded: expanded.has(n.id) } : n)) };
  }, [model, drawn, expanded]);
  const labelSides = useMemo(
    () => new Set<string>([...expanded].map((id) => (id.startsWith("in:") ? "in" : "out"))),
    [expanded],
  );

  const toggle = (node: CashNode) => {
    if (!node.expandable) return;
    setTip(null);
    const pending = timers.current.get(node.id);
    if (pending) {
      clearTimeout(pending);
      timers.current.delete(node.id);
    }
    if (expanded.has(node.id)) {
      setExpanded((s) => new Set([...s].filter((id) => id !== node.id)));
      setClosing((s) => new Set([...s, node.id]));
      timers.current.set(
        node.id,
        setTimeout(() => {
          timers.current.delete(node.id);
          setClosing((s) => new Set([...s].filter((id) => id !== node.id)));
        }, REMOVAL_DELAY_MS),
      );
    } else {
      setClosing((s) => new Set([...s].filter((id) => id !== node.id)));
      setExpanded((s) => new Set([...s, node.id]));
    }
  };

  const hover = (node: CashNode) => (e: MouseEvent) => {
    const el = boxRef.current;
    if (!el) return;
    const box = el.getBoundingClientRect();
    // Kept inside the diagram area.
    const x = Math.max(0, Math.min(e.clientX - box.left + TOOLTIP_OFFSET, el.clientWidth - TIP_SIZE.width));
    const y = Math.max(0, Math.min(e.clientY - box.top + TOOLTIP_OFFSET, el.clientHeight - TIP_SIZE.height));
    setTip({ x, y, node });
  };

  const ribbonClass = (r: CashRibbon) => {
    if (r.kind !== "cat-sub") return "cf-ribbon";
    if (closing.has(r.catId!)) return `cf-ribbon cf-leave-${r.side}`;
    return `cf-ribbon cf-enter-${r.side}`;
  };

  const labelFor = (node: CashNode) => {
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
    const above = labelSides.has(node.side);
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
  };

  const subClass = (node: CashNode) =>
    node.kind !== "sub" ? "" : closing.has(node.catId!) ? `cf-leave-${node.side}` : `cf-enter-${node.side}`;

  return (
    <div className="cf-diagram" ref={boxRef} onMouseLeave={() => setTip(null)}>
      <svg
        viewBox={`0 0 ${CANVAS.width} ${CANVAS.height}`}
        preserveAspectRatio="xMidYMid meet"
        role="img"
        aria-label="Cash-flow diagram"
      >
        <defs dangerouslySetInnerHTML={{ __html: HATCH_PATTERN }} />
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
        {layout.ribbons.map((r) => {
          const d = ribbonPath(r);
          return (
            <g key={r.id} className={ribbonClass(r)}>
              <path d={d} fill={sideColour(r.side)} fillOpacity={r.kind === "acct-cat" ? 0.34 : 0.26} />
              {r.flagged && <path d={d} fill="url(#flaghatch)" />}
            </g>
          );
        })}
        {layout.nodes.map((node) => {
          const h = Math.max(1, node.y1 - node.y0);
          const clickable = node.expandable;
          return (
            <g
              key={node.id}
              className={["cf-node", subClass(node), clickable ? "cf-clickable" : ""].filter(Boolean).join(" ")}
              data-id={node.id}
              onMouseMove={hover(node)}
              onClick={() => toggle(node)}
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
              {labelFor(node)}
              {node.expandable && h >= 12 && (
                <g className="cf-toggle" aria-label={node.expanded ? "Collapse" : "Expand"}>
                  <circle
                    cx={node.cx}
                    cy={(node.y0 + node.y1) / 2}
                    r={6}
                    fill="#ffffff"
                    stroke={sideColour(node.side)}
                  />
                  <text x={node.cx} y={(node.y0 + node.y1) / 2 + 3.5} textAnchor="middle" className="cf-toggle-sign">
                    {node.expanded ? "−" : "+"}
                  </text>
                </g>
              )}
            </g>
          );
        })}
      </svg>
      {tip && (
        <div className="cf-tooltip" style={{ left: tip.x, top: tip.y }} role="tooltip">
          {tipLines(tip.node, model, currency).map((line, i) => (
            <div key={i} className={i === 0 ? "cf-tip-title" : "cf-tip-line"}>
              {line}
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
