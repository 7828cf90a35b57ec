// Where the money-flow view's visible nodes stand: a force simulation driven
// frame by frame, whose positions are copied into state for each render.
import { useCallback, useEffect, useRef, useState } from "react";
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
import type { FlowEdge, FlowNode } from "./graph";
import { CENTRE } from "./view";

export interface SimNode extends SimulationNodeDatum {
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

export interface Placed {
  x: number;
  y: number;
  r: number;
  delay: number;
}

// A fixed sequence for the start offsets, so that the same case lays out the
// same way every time.
function seeded(seed: number): () => number {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

export interface LayoutInputs {
  visible: string[];
  visibleEdges: FlowEdge[];
  byId: Map<string, FlowNode>;
  parents: Map<string, string>;
  radius: (n: FlowNode) => number;
  // Called once each time the layout comes to rest, with the time it took.
  onSettled?: (ms: number) => void;
}

export interface ForceLayout {
  positions: ReadonlyMap<string, Placed>;
  // The simulation's own node of an id, to pin or move it.
  simNode: (id: string) => SimNode | undefined;
  // The visible node under a point of the graph, the nearest when several are.
  nodeAt: (gx: number, gy: number) => SimNode | null;
  // Hold a dragged node: the layout keeps moving until `letGo`.
  hold: () => void;
  letGo: () => void;
  runFrames: () => void;
}

// Steps the simulation once per frame until it rests (and nothing is held).
function useFrameRunner(
  simRef: { current: Simulation<SimNode, SimLink> | null },
  held: () => boolean,
  snapshot: () => void,
  settleStart: { current: number | null },
  onSettled: LayoutInputs["onSettled"],
) {
  const rafRef = useRef<number | null>(null);
  const onSettledRef = useRef(onSettled);
  useEffect(() => {
    onSettledRef.current = onSettled;
  });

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
      if (sim.alpha() < sim.alphaMin() && !held()) {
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
  }, [simRef, held, snapshot, settleStart]);

  const stopFrames = useCallback(() => {
    if (rafRef.current !== null) cancelAnimationFrame(rafRef.current);
    rafRef.current = null;
  }, []);
  return { runFrames, stopFrames };
}

// The simulation's nodes for the visible ids: known ones keep their place, new
// ones start beside their parent.
function placeNodes(
  cache: Map<string, SimNode>,
  appear: Map<string, number>,
  random: () => number,
  { visible, byId, parents, radius }: LayoutInputs,
): SimNode[] {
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
        x: px + (random() * 2 - 1) * JITTER,
        y: py + (random() * 2 - 1) * JITTER,
      };
      cache.set(id, s);
      if (!appear.has(id)) appear.set(id, order++);
    }
    s.r = radius(n);
    if (id === "central") {
      s.fx = CENTRE;
      s.fy = CENTRE;
    }
  }
  for (const id of [...appear.keys()]) if (!cache.has(id)) appear.delete(id);
  return visible.map((id) => cache.get(id)!);
}

function linkForces(sim: Simulation<SimNode, SimLink>, edges: FlowEdge[]): void {
  const links: SimLink[] = edges.map((edge) => ({ source: edge.source_id, target: edge.target_id, edge }));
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
}

export function useForceLayout(inputs: LayoutInputs): ForceLayout {
  const { visible, visibleEdges, byId, parents, radius, onSettled } = inputs;
  const [positions, setPositions] = useState<ReadonlyMap<string, Placed>>(new Map());
  const simNodes = useRef(new Map<string, SimNode>());
  const simRef = useRef<Simulation<SimNode, SimLink> | null>(null);
  const settleStart = useRef<number | null>(null);
  const random = useRef(seeded(20240301));
  const holding = useRef(false);
  const appear = useRef(new Map<string, number>());

  // What a render draws: a copy of the simulation's positions.
  const snapshot = useCallback(() => {
    const out = new Map<string, Placed>();
    for (const [id, s] of simNodes.current) {
      if (s.x === undefined || s.y === undefined) continue;
      out.set(id, { x: s.x, y: s.y, r: s.r, delay: (appear.current.get(id) ?? 0) * 0.05 });
    }
    setPositions(out);
  }, []);
  const held = useCallback(() => holding.current, []);
  const { runFrames, stopFrames } = useFrameRunner(simRef, held, snapshot, settleStart, onSettled);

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
      stopFrames();
    };
  }, [stopFrames]);

  // Re-seeded whenever the visible links change; known nodes keep their place.
  useEffect(() => {
    const sim = simRef.current;
    if (!sim) return;
    const nodes = placeNodes(simNodes.current, appear.current, random.current, {
      visible,
      visibleEdges,
      byId,
      parents,
      radius,
    });
    sim.nodes(nodes);
    linkForces(sim, visibleEdges);
    sim.alpha(0.4);
    settleStart.current = performance.now();
    snapshot();
    runFrames();
  }, [visible, visibleEdges, byId, parents, radius, runFrames, snapshot]);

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

  const hold = () => {
    holding.current = true;
    settleStart.current ??= performance.now();
    simRef.current?.alphaTarget(0.2);
    runFrames();
  };
  const letGo = () => {
    holding.current = false;
    simRef.current?.alphaTarget(0);
  };

  return { positions, simNode: (id) => simNodes.current.get(id), nodeAt, hold, letGo, runFrames };
}
