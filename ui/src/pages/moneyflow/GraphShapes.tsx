// The shapes of the money-flow drawing: the arrow heads, a flow's line and a
// node's disc with its label and badge.
import type { FlowEdge, FlowNode } from "./graph";
import type { Placed } from "./useForceLayout";
import { cutLabel, isAlarm, riskRing, typeColour, wrapCentral } from "./view";

const ARROW_COLOURS = [
  ["flagged", "#fca5a5"],
  ["credit", "#86efac"],
  ["other", "#cbd5e1"],
];

export function ArrowMarkers() {
  return (
    <defs>
      {ARROW_COLOURS.map(([name, colour]) => (
        <marker
          key={name}
          id={`mf-arrow-${name}`}
          viewBox="0 0 10 10"
          refX="5"
          refY="5"
          markerWidth="7"
          markerHeight="7"
          markerUnits="userSpaceOnUse"
          orient="auto-start-reverse"
        >
          <path d="M0,0 L10,5 L0,10 z" fill={colour} />
        </marker>
      ))}
    </defs>
  );
}

export function EdgeLine({
  edge,
  source,
  target,
  dim,
}: {
  edge: FlowEdge;
  source?: Placed;
  target?: Placed;
  dim: boolean;
}) {
  if (!source || !target) return null;
  const dx = target.x - source.x;
  const dy = target.y - source.y;
  const len = Math.hypot(dx, dy);
  const trimS = source.r + 7;
  const trimT = target.r + 7;
  if (len - trimS - trimT < 0.1) return null;
  const ux = dx / len;
  const uy = dy / len;
  const colour = edge.is_flagged ? "flagged" : edge.edge_type === "credit" ? "credit" : "other";
  const stroke = { flagged: "#fca5a5", credit: "#86efac", other: "#cbd5e1" }[colour];
  const start = edge.is_bidirectional || edge.edge_type === "credit";
  const end = edge.is_bidirectional || edge.edge_type === "debit";
  return (
    <line
      className="mf-edge"
      x1={source.x + ux * trimS}
      y1={source.y + uy * trimS}
      x2={target.x - ux * trimT}
      y2={target.y - uy * trimT}
      stroke={stroke}
      strokeWidth={edge.is_flagged ? 2.5 : 1.5}
      strokeOpacity={dim ? 0.15 : 0.8}
      markerStart={start ? `url(#mf-arrow-${colour})` : undefined}
      markerEnd={end ? `url(#mf-arrow-${colour})` : undefined}
    />
  );
}

export function NodeDisc({
  node,
  sim,
  label,
  selected,
  expanded,
  dim,
}: {
  node: FlowNode;
  sim: Placed;
  label: string;
  selected: boolean;
  expanded: boolean;
  dim: boolean;
}) {
  const r = sim.r;
  const central = node.id === "central";
  const style = { animationDelay: `${sim.delay}s`, opacity: dim ? 0.2 : undefined };
  const common = { className: "mf-node", "data-id": node.id, "data-type": node.node_type, style };
  const badge =
    !central && node.children.length > 0 ? (
      <g className="mf-badge" transform={`translate(${r * 0.75},${-r * 0.75})`}>
        <circle r={5.5} fill={expanded ? "#6366f1" : "#ffffff"} stroke="#6366f1" strokeWidth={1} />
        <text y={2.8} textAnchor="middle" fontSize={8} fontWeight={700} fill={expanded ? "#ffffff" : "#6366f1"}>
          {expanded ? "−" : "+"}
        </text>
      </g>
    ) : null;
  if (isAlarm(node)) {
    return (
      <g {...common} transform={`translate(${sim.x},${sim.y})`}>
        <circle r={r + 6} fill="none" stroke="#dc2626" strokeDasharray="4 3" strokeWidth={selected ? 2.5 : 1.5} />
        <circle className="mf-disc" r={r} fill="#ef4444" fillOpacity={0.9} />
        <text y={r >= 18 ? 5 : 3.5} textAnchor="middle" fontSize={r >= 18 ? 14 : 10} fontWeight={700} fill="#ffffff">
          ?
        </text>
        <text y={r + 18} textAnchor="middle" fontSize={9} fill="#dc2626" className="mf-label">
          {label.length > 16 ? label.slice(0, 15) + "…" : label}
        </text>
        {badge}
      </g>
    );
  }
  const ring = riskRing(node);
  const big = r >= 18;
  return (
    <g {...common} transform={`translate(${sim.x},${sim.y})`}>
      {selected ? (
        <circle r={r + 5} fill="none" stroke="#6366f1" strokeWidth={2} />
      ) : (
        ring && <circle r={r + 4} fill="none" stroke={ring} strokeDasharray="4 2" strokeWidth={1.5} />
      )}
      <circle className="mf-disc" r={r} fill={typeColour(node.node_type)} fillOpacity={central ? 1 : 0.88} />
      {central ? (
        <CentralLabel label={label} r={r} />
      ) : (
        <text y={r + (big ? 13 : 11)} textAnchor="middle" fontSize={big ? 9 : 8} className="mf-label">
          {cutLabel(label, big ? 16 : 13)}
        </text>
      )}
      {badge}
    </g>
  );
}

// Below this the centre's label is no longer readable.
const CENTRAL_MIN_FONT = 6;

function CentralLabel({ label, r }: { label: string; r: number }) {
  const limit = r >= 24 ? 9 : 7;
  const lines = wrapCentral(label, limit);
  // A word longer than a line is set smaller rather than cut.
  const longest = Math.max(...lines.map((l) => l.length));
  const base = r >= 24 ? 10 : 8;
  const size = longest > limit ? Math.max(CENTRAL_MIN_FONT, (base * limit) / longest) : base;
  const top = size / 3 - ((lines.length - 1) * (size + 2)) / 2;
  return (
    <text textAnchor="middle" fontSize={size} fontWeight={700} fill="#ffffff">
      {lines.map((l, i) => (
        <tspan key={i} x={0} y={top + i * (size + 2)}>
          {l}
        </tspan>
      ))}
    </text>
  );
}
