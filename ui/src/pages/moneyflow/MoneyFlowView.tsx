import { useMemo, useRef, useState, type Dispatch, type SetStateAction } from "react";
import type { Statement } from "../../api/types";
import type { MoneyFlowGraph } from "./graph";
import { ArrowMarkers, EdgeLine, NodeDisc } from "./GraphShapes";
import { useForceLayout, type Placed } from "./useForceLayout";
import { IDENTITY, useGraphPointer, useZoom, type Transform } from "./useGraphPointer";
import {
  clampZoom,
  displayLabel,
  highlighted,
  parentsOf,
  radiusFn,
  toggleExpanded,
  viewBoxOf,
  visibleIds,
  ZOOM,
} from "./view";

export interface MoneyFlowViewProps {
  graph: MoneyFlowGraph;
  selectedId: string | null;
  onSelect: (id: string | null) => void;
  masked: boolean;
  statements: Statement[];
  // Called once each time the layout comes to rest, with the time it took.
  onSettled?: (ms: number) => void;
}

// What of the graph is shown: the visible nodes and the flows between them.
function useVisibleGraph(graph: MoneyFlowGraph, expanded: ReadonlySet<string>) {
  const byId = useMemo(() => new Map(graph.nodes.map((n) => [n.id, n])), [graph]);
  const parents = useMemo(() => parentsOf(graph), [graph]);
  const radius = useMemo(() => radiusFn(graph), [graph]);
  const visible = useMemo(() => visibleIds(graph, expanded), [graph, expanded]);
  const visibleEdges = useMemo(() => {
    const v = new Set(visible);
    return graph.edges.filter((e) => v.has(e.source_id) && v.has(e.target_id));
  }, [graph, visible]);
  return { byId, parents, radius, visible, visibleEdges };
}

function ZoomButtons({ setTransform }: { setTransform: Dispatch<SetStateAction<Transform>> }) {
  return (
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
  );
}

export function MoneyFlowView({ graph, selectedId, onSelect, masked, statements, onSettled }: MoneyFlowViewProps) {
  const svgRef = useRef<SVGSVGElement>(null);
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());
  const zoom = useZoom(svgRef);
  const { transform, setTransform } = zoom;
  const [graphSeen, setGraphSeen] = useState(graph);

  // A new graph (another period) starts collapsed and unzoomed.
  if (graphSeen !== graph) {
    setGraphSeen(graph);
    setExpanded(new Set());
    setTransform(IDENTITY);
  }

  const shown = useVisibleGraph(graph, expanded);
  const { byId, visible, visibleEdges } = shown;
  const layout = useForceLayout({ ...shown, onSettled });
  const { positions } = layout;

  // A tap on the background clears the selection; one on a node selects it and opens or closes its children.
  const tap = (id: string | null) => {
    if (!id) {
      onSelect(null);
      return;
    }
    const n = byId.get(id);
    if (n && n.children.length > 0) setExpanded((s) => toggleExpanded(graph, s, n.id));
    onSelect(id);
  };
  const pointer = useGraphPointer(svgRef, layout, zoom, tap);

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
        {...pointer}
      >
        <ArrowMarkers />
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
      <ZoomButtons setTransform={setTransform} />
    </div>
  );
}
