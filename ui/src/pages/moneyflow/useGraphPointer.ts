// The money-flow view's pointer and wheel: the wheel zooms about the pointer, a
// drag on a node moves it, a drag on the background pans, and a press without
// a drag taps what is under it.
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type RefObject } from "react";
import { clampZoom, ZOOM } from "./view";
import type { ForceLayout } from "./useForceLayout";

const DRAG_THRESHOLD_PX = 2;

export interface Transform {
  x: number;
  y: number;
  k: number;
}
export const IDENTITY: Transform = { x: 0, y: 0, k: 1 };

interface Drag {
  id: string | null;
  lastX: number;
  lastY: number;
  travelled: number;
  moved: boolean;
}

function toSvg(svg: SVGSVGElement, clientX: number, clientY: number): { x: number; y: number } | null {
  const ctm = svg.getScreenCTM?.();
  if (!ctm) return null;
  const inv = ctm.inverse();
  return { x: inv.a * clientX + inv.c * clientY + inv.e, y: inv.b * clientX + inv.d * clientY + inv.f };
}

// The zoom and pan of the drawing; the page must not scroll under the wheel, so
// the wheel's listener is one that may cancel it.
export function useZoom(svgRef: RefObject<SVGSVGElement | null>) {
  const [transform, setTransform] = useState<Transform>(IDENTITY);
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
  }, [svgRef]);
  return { transform, setTransform };
}

export function useGraphPointer(
  svgRef: RefObject<SVGSVGElement | null>,
  layout: ForceLayout,
  { transform, setTransform }: ReturnType<typeof useZoom>,
  onTap: (id: string | null) => void,
) {
  const drag = useRef<Drag | null>(null);

  const toGraph = (clientX: number, clientY: number) => {
    const p = svgRef.current ? toSvg(svgRef.current, clientX, clientY) : null;
    if (!p) return null;
    return { x: (p.x - transform.x) / transform.k, y: (p.y - transform.y) / transform.k };
  };

  const onPointerDown = (e: ReactPointerEvent<SVGSVGElement>) => {
    if (e.button !== 0) return;
    const g = toGraph(e.clientX, e.clientY);
    if (!g) return;
    const hit = layout.nodeAt(g.x, g.y);
    e.currentTarget.setPointerCapture?.(e.pointerId);
    drag.current = { id: hit?.id ?? null, lastX: e.clientX, lastY: e.clientY, travelled: 0, moved: false };
    if (hit) {
      hit.fx = hit.x;
      hit.fy = hit.y;
      layout.hold();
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
      const s = layout.simNode(d.id);
      if (s) {
        s.fx = (s.fx ?? s.x ?? 0) + (dx * unit) / transform.k;
        s.fy = (s.fy ?? s.y ?? 0) + (dy * unit) / transform.k;
      }
      layout.runFrames();
    } else {
      setTransform((t) => ({ ...t, x: t.x + dx * unit, y: t.y + dy * unit }));
    }
  };

  const release = () => {
    const d = drag.current;
    drag.current = null;
    layout.letGo();
    if (d?.id && d.id !== "central") {
      const s = layout.simNode(d.id);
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
    onTap(d.id);
  };

  return { onPointerDown, onPointerMove, onPointerUp, onPointerLeave: () => void release() };
}
