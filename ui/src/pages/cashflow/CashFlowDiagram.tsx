import { useMemo, useRef, useState, type MouseEvent, type RefObject } from "react";
import type { CurrencyDisplay } from "../../lib/money";
import { CANVAS, layoutCashFlow, type CashNode } from "./layout";
import type { CashFlowModel } from "./model";
import { HATCH_PATTERN } from "./svg";
import { Headings, NodeShape, Ribbon, Tooltip, type Tip } from "./DiagramParts";
import { useFolding } from "./useFolding";

const TOOLTIP_OFFSET = 12;
const TIP_SIZE = { width: 240, height: 110 };

// The tooltip beside the pointer, kept inside the diagram area.
function useTip(boxRef: RefObject<HTMLDivElement | null>) {
  const [tip, setTip] = useState<Tip | null>(null);
  const hover = (node: CashNode) => (e: MouseEvent) => {
    const el = boxRef.current;
    if (!el) return;
    const box = el.getBoundingClientRect();
    const x = Math.max(0, Math.min(e.clientX - box.left + TOOLTIP_OFFSET, el.clientWidth - TIP_SIZE.width));
    const y = Math.max(0, Math.min(e.clientY - box.top + TOOLTIP_OFFSET, el.clientHeight - TIP_SIZE.height));
    setTip({ x, y, node });
  };
  return { tip, hover, hide: () => setTip(null) };
}

export function CashFlowDiagram({ model, currency }: { model: CashFlowModel; currency: CurrencyDisplay }) {
  const { expanded, closing, toggle } = useFolding();
  const boxRef = useRef<HTMLDivElement>(null);
  const { tip, hover, hide } = useTip(boxRef);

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

  const fold = (node: CashNode) => {
    if (!node.expandable) return;
    hide();
    toggle(node.id);
  };

  return (
    <div className="cf-diagram" ref={boxRef} onMouseLeave={hide}>
      <svg
        viewBox={`0 0 ${CANVAS.width} ${CANVAS.height}`}
        preserveAspectRatio="xMidYMid meet"
        role="img"
        aria-label="Cash-flow diagram"
      >
        <defs dangerouslySetInnerHTML={{ __html: HATCH_PATTERN }} />
        <Headings model={model} currency={currency} />
        {layout.ribbons.map((r) => (
          <Ribbon key={r.id} ribbon={r} closing={closing} />
        ))}
        {layout.nodes.map((node) => (
          <NodeShape
            key={node.id}
            node={node}
            closing={closing}
            labelAbove={node.kind === "cat" && labelSides.has(node.side)}
            currency={currency}
            onHover={hover(node)}
            onToggle={() => fold(node)}
          />
        ))}
      </svg>
      {tip && <Tooltip tip={tip} model={model} currency={currency} />}
    </div>
  );
}
