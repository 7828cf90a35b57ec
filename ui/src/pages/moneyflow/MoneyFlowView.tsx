import { useCallback, useEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import {
  forceCollide,
  forceLink,
  forceManyBody,
  forceSimulation,
  forceX,
  forceY,
  type Simulation,
  type SimulationLinkDatum,
  type SimulationNodeDatum,
} from "d3-force";
import type { Statement } from "../../api/types";
import type { FlowEdge, FlowNode, MoneyFlowGraph } from "./graph";
import {
  CENTRE,
  clampZoom,
  cutLabel,
  displayLabel,
  highlighted,
  isAlarm,
  parentsOf,
  radiusFn,
  riskRing,
  toggleExpanded,
  typeColour,
  viewBoxOf,
  visibleIds,
  wrapCentral,
  ZOOM,
} from "./view";

interface SimNode extends SimulationNodeDatum {
  id: string;
  r: number;
}
type SimLink = SimulationLinkDatum<SimNode> & { edge: FlowEdge };

// Several simulation steps per frame, as many as fit in half a frame, so that
// a layout comes to rest in a fraction of a second instead of the four seconds
// of one step per frame.
const MAX_TICKS_PER_FRAME = 20;
const FRAME_BUDGET_MS = 8;
const JITTER = 5;
const DRAG_THRESHOLD_PX = 2;

interface Placed {
  x: number;
  y: number;
  r: number;
  delay: number;
}

interface Transform {
  x: number;
  y: number;
  k: number;
}
const IDENTITY: Transform = { x: 0, y: 0, k: 1 };

// A fixed sequence for the start offsets, so that the same case lays out the
// same way every time.
function seeded(seed: number): () => number {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

export interface MoneyFlowViewProps {
  graph: MoneyFlowGraph;
  selectedId: string | null;
  onSelect: (id: string | null) => void;
  masked: boolean;
  statements: Statement[];
  // Called once each time the layout comes to rest, with the time it took.
  onSettled?: (ms: number) => void;
}

export function MoneyFlowView({ graph, selectedId, onSelect, masked, statements, onSettled }: MoneyFlowViewProps) {
  const svgRef = useRef<SVGSVGElement>(null);
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());
  const [transform, setTransform] = useState<Transform>(IDENTITY);
  const [graphSeen, setGraphSeen] = useState(graph);
  const [positions, setPositions] = useState<ReadonlyMap<string, Placed>>(new Map());
  const simNodes = useRef(new Map<string, SimNode>());
  const simRef = useRef<Simulation<SimNode, SimLink> | null>(null);
  const linksRef = useRef<SimLink[]>([]);
  const rafRef = useRef<number | null>(null);
  const settleStart = useRef<number | null>(null);
  const random = useRef(seeded(20240301));
  const drag = useRef<{ id: string | null; lastX: number; lastY: number; travelled: number; moved: boolean } | null>(
    null,
  );
  const appear = useRef(new Map<string, number>());
  const onSettledRef = useRef(onSettled);
  useEffect(() => {
    onSettledRef.current = onSettled;
  });

  // A new graph (another period) starts collapsed and unzoomed.
  if (graphSeen !== graph) {
    setGraphSeen(graph);
    setExpanded(new Set());
    setTransform(IDENTITY);
  }

  const byId = useMemo(() => new Map(graph.nodes.map((n) => [n.id, n])), [graph]);
  const parents = useMemo(() => parentsOf(graph), [graph]);
  const radius = useMemo(() => radiusFn(graph), [graph]);
  const visible = useMemo(() => visibleIds(graph, expanded), [graph, expanded]);
  const visibleEdges = useMemo(() => {
    const v = new Set(visible);
    return graph.edges.filter((e) => v.has(e.source_id) && v.has(e.target_id));
  }, [graph, visible]);

  // What a render draws: a copy of the simulation's positions.
  const snapshot = useCallback(() => {
    const out = new Map<string, Placed>();
    for (const [id, s] of simNodes.current) {
      if (s.x === undefined || s.y === undefined) continue;
      out.set(id, { x: s.x, y: s.y, r: s.r, delay: (appear.current.get(id) ?? 0) * 0.05 });
    }
    setPositions(out);
  }, []);

  const runFrames = useCallback(() => {
    if (rafRef.current !== null) return;
    const step = () => {
      const sim = simRef.current;
      if (!sim) {
        rafRef.current = null;
        return;
      }
      const began = performance.now();
      for (let i = 0; i < MAX_TICKS_PER_FRAME && sim.alpha() >= sim.alphaMin(); i++) {
        sim.tick();
        if (performance.now() - began > FRAME_BUDGET_MS) break;
      }
      snapshot();
      if (sim.alpha() < sim.alphaMin() && drag.current?.id == null) {
        rafRef.current = null;
        if (settleStart.current !== null) {
          const now = performance.now();
          // How long the layout took to come to rest, for whoever measures it.
          performance.measure?.("money-flow-layout", { start: settleStart.current, end: now });
          onSettledRef.current?.(now - settleStart.current);
          settleStart.current = null;
        }
        return;
      }
      rafRef.current = requestAnimationFrame(step);
    };
    rafRef.current = requestAnimationFrame(step);
  }, [snapshot]);

  // The simulation is made once; it is driven frame by frame, never by its own timer.
  useEffect(() => {
    const sim = forceSimulation<SimNode, SimLink>([])
      .force("charge", forceManyBody<SimNode>().strength(-300))
      .force("x", forceX<SimNode>(CENTRE).strength(0.04))
      .force("y", forceY<SimNode>(CENTRE).strength(0.04))
      .velocityDecay(0.3)
      .stop();
    simRef.current = sim;
    return () => {
      sim.stop();
      simRef.current = null;
      if (rafRef.current !== null) cancelAnimationFrame(rafRef.current);
      rafRef.current = null;
    };
  }, []);

  // Re-seeded whenever the visible links change; known nodes keep their place.
  useEffect(() => {
    const sim = simRef.current;
    if (!sim) return;
    const cache = simNodes.current;
    for (const id of [...cache.keys()]) if (!visible.includes(id)) cache.delete(id);
    let order = 0;
    for (const id of visible) {
      const n = byId.get(id)!;
      let s = cache.get(id);
      if (!s) {
        const parent = cache.get(parents.get(id) ?? "");
        const px = parent?.x ?? CENTRE;
        const py = parent?.y ?? CENTRE;
        s = {
          id,
          r: radius(n),
          x: px + (random.current() * 2 - 1) * JITTER,
          y: py + (random.current() * 2 - 1) * JITTER,
        };
        cache.set(id, s);
        if (!appear.current.has(id)) appear.current.set(id, order++);
      }
      s.r = radius(n);
      if (id === "central") {
        s.fx = CENTRE;
        s.fy = CENTRE;
      }
    }
    for (const id of [...appear.current.keys()]) if (!cache.has(id)) appear.current.delete(id);
    const nodes = visible.map((id) => cache.get(id)!);
    const links: SimLink[] = visibleEdges.map((edge) => ({ source: edge.source_id, target: edge.target_id, edge }));
    linksRef.current = links;
    sim.nodes(nodes);
    sim.force(
      "link",
      forceLink<SimNode, SimLink>(links)
        .id((d) => d.id)
        .distance((l) => (l.source as SimNode).r + (l.target as SimNode).r + 60)
        .strength(1),
    );
    sim.force(
      "collide",
      forceCollide<SimNode>().radius((d) => d.r + 25),
    );
    sim.alpha(0.4);
    settleStart.current = performance.now();
    snapshot();
    runFrames();
  }, [visible, visibleEdges, byId, parents, radius, runFrames, snapshot]);

  // The page must not scroll under the wheel: a listener that may cancel it.
  useEffect(() => {
    const svg = svgRef.current;
    if (!svg) return;
    const onWheel = (e: WheelEvent) => {
      e.preventDefault();
      const p = toSvg(svg, e.clientX, e.clientY);
      if (!p) return;
      const factor = e.deltaY < 0 ? ZOOM.step : 1 / ZOOM.step;
      setTransform((t) => {
        const k = clampZoom(t.k * factor);
        const ratio = k / t.k;
        return { k, x: p.x - (p.x - t.x) * ratio, y: p.y - (p.y - t.y) * ratio };
      });
    };
    svg.addEventListener("wheel", onWheel, { passive: false });
    return () => svg.removeEventListener("wheel", onWheel);
  }, []);

  const nodeAt = (gx: number, gy: number): SimNode | null => {
    let best: SimNode | null = null;
    let bestD = Infinity;
    for (const id of visible) {
      const s = simNodes.current.get(id);
      if (!s || s.x === undefined || s.y === undefined) continue;
      const d = Math.hypot(s.x - gx, s.y - gy);
      if (d < s.r && d < bestD) {
        best = s;
        bestD = d;
      }
    }
    return best;
  };

  const toGraph = (clientX: number, clientY: number) => {
    const p = svgRef.current ? toSvg(svgRef.current, clientX, clientY) : null;
    if (!p) return null;
    return { x: (p.x - transform.x) / transform.k, y: (p.y - transform.y) / transform.k };
  };

  const onPointerDown = (e: ReactPointerEvent<SVGSVGElement>) => {
    if (e.button !== 0) return;
    const g = toGraph(e.clientX, e.clientY);
    if (!g) return;
    const hit = nodeAt(g.x, g.y);
    e.currentTarget.setPointerCapture?.(e.pointerId);
    drag.current = { id: hit?.id ?? null, lastX: e.clientX, lastY: e.clientY, travelled: 0, moved: false };
    if (hit) {
      hit.fx = hit.x;
      hit.fy = hit.y;
      settleStart.current ??= performance.now();
      simRef.current?.alphaTarget(0.2);
      runFrames();
    }
  };

  const onPointerMove = (e: ReactPointerEvent<SVGSVGElement>) => {
    const d = drag.current;
    if (!d) return;
    const dx = e.clientX - d.lastX;
    const dy = e.clientY - d.lastY;
    d.lastX = e.clientX;
    d.lastY = e.clientY;
    d.travelled += Math.abs(dx) + Math.abs(dy);
    if (d.travelled > DRAG_THRESHOLD_PX) d.moved = true;
    if (!d.moved) return;
    const ctm = svgRef.current?.getScreenCTM();
    const unit = ctm && ctm.a !== 0 ? 1 / ctm.a : 1;
    if (d.id) {
      const s = simNodes.current.get(d.id);
      if (s) {
        s.fx = (s.fx ?? s.x ?? 0) + (dx * unit) / transform.k;
        s.fy = (s.fy ?? s.y ?? 0) + (dy * unit) / transform.k;
      }
      runFrames();
    } else {
      setTransform((t) => ({ ...t, x: t.x + dx * unit, y: t.y + dy * unit }));
    }
  };

  const release = () => {
    const d = drag.current;
    drag.current = null;
    simRef.current?.alphaTarget(0);
    if (d?.id && d.id !== "central") {
      const s = simNodes.current.get(d.id);
      if (s) {
        s.fx = null;
        s.fy = null;
      }
    }
    return d;
  };

  const onPointerUp = () => {
    const d = release();
    if (!d || d.moved) return;
    if (!d.id) {
      onSelect(null);
      return;
    }
    const n = byId.get(d.id);
    if (n && n.children.length > 0) setExpanded((s) => toggleExpanded(graph, s, n.id));
    onSelect(d.id);
  };

  const bright = highlighted(graph, selectedId);
  const box = viewBoxOf(visible.map((id) => positions.get(id)).filter((p): p is Placed => !!p));

  return (
    <div className="mf-view">
      <svg
        ref={svgRef}
        className="mf-svg"
        viewBox={`${box.x} ${box.y} ${box.width} ${box.height}`}
        role="img"
        aria-label="Money-flow graph"
        data-scale={transform.k}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onPointerLeave={() => release()}
      >
        <defs>
          {[
            ["flagged", "#fca5a5"],
            ["credit", "#86efac"],
            ["other", "#cbd5e1"],
          ].map(([name, colour]) => (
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
        <g transform={`translate(${transform.x},${transform.y}) scale(${transform.k})`}>
          {visibleEdges.map((e) => (
            <EdgeLine
              key={e.id}
              edge={e}
              source={positions.get(e.source_id)}
              target={positions.get(e.target_id)}
              dim={bright !== null && !(bright.has(e.source_id) && bright.has(e.target_id))}
            />
          ))}
          {visible.map((id) => {
            const s = positions.get(id);
            const n = byId.get(id)!;
            if (!s) return null;
            return (
              <NodeDisc
                key={id}
                node={n}
                sim={s}
                label={displayLabel(n, graph, statements, masked)}
                selected={selectedId === id}
                expanded={expanded.has(id)}
                dim={bright !== null && !bright.has(id)}
              />
            );
          })}
        </g>
        <text
          x={box.x + box.width - 12}
          y={box.y + box.height - 12}
          textAnchor="end"
          className="mf-period"
          fontSize={11}
          fill="#6366f1"
          opacity={0.7}
        >
          {graph.period_label}
        </text>
      </svg>
      <div className="mf-zoom">
        <button
          type="button"
          aria-label="Zoom in"
          onClick={() => setTransform((t) => ({ ...t, k: clampZoom(t.k * ZOOM.button) }))}
        >
          +
        </button>
        <button
          type="button"
          aria-label="Zoom out"
          onClick={() => setTransform((t) => ({ ...t, k: clampZoom(t.k / ZOOM.button) }))}
        >
          −
        </button>
        <button type="button" aria-label="Fit" onClick={() => setTransform(IDENTITY)}>
          fit
        </button>
      </div>
    </div>
  );
}

function toSvg(svg: SVGSVGElement, clientX: number, clientY: number): { x: number; y: number } | null {
  const ctm = svg.getScreenCTM?.();
  if (!ctm) return null;
  const inv = ctm.inverse();
  return { x: inv.a * clientX + inv.c * clientY + inv.e, y: inv.b * clientX + inv.d * clientY + inv.f };
}

function EdgeLine({ edge, source, target, dim }: { edge: FlowEdge; source?: Placed; target?: Placed; dim: boolean }) {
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

function NodeDisc({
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
