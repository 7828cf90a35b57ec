// The box being drawn on a page and the pointer's place on it, in PDF points.
// A drag is followed on the window from the press to the release, so a fast
// pointer that leaves the page, or a release before the page has drawn the
// last move, still ends the box where the pointer is.
import { useEffect, useRef, useState } from "react";
import type { BoundingBox, PdfPageLayout } from "../../api/types";
import { boxFromDrag, type Point } from "./mapper";

export interface Drag {
  page: number;
  origin: Point;
  current: Point;
}

interface ClientPoint {
  clientX: number;
  clientY: number;
}

// A client position on a sheet drawn at `zoom`, in page points kept on the page.
export function pagePoint(sheet: Element, page: PdfPageLayout, zoom: number, at: ClientPoint): Point {
  const r = sheet.getBoundingClientRect();
  const clamp = (v: number, max: number) => Math.min(max, Math.max(0, v));
  return {
    x: clamp((at.clientX - r.left) / zoom, page.width),
    y: clamp((at.clientY - r.top) / zoom, page.height),
  };
}

// onBox hears of every box drawn that is big enough to be one.
export function useDrag(onBox: (page: PdfPageLayout, box: BoundingBox) => void) {
  const [drag, setDrag] = useState<Drag | null>(null);
  const [pointer, setPointer] = useState<Point | null>(null);
  const onBoxNow = useRef(onBox);
  const stop = useRef<(() => void) | null>(null);
  useEffect(() => {
    onBoxNow.current = onBox;
  }, [onBox]);
  useEffect(() => () => stop.current?.(), []);

  const down = (page: PdfPageLayout, sheet: Element, zoom: number, at: ClientPoint) => {
    stop.current?.();
    const toPage = (e: ClientPoint) => pagePoint(sheet, page, zoom, e);
    const origin = toPage(at);
    const track = (current: Point) => setDrag({ page: page.page_number, origin, current });
    const onMove = (e: MouseEvent) => {
      const current = toPage(e);
      setPointer(current);
      track(current);
    };
    const onUp = (e: MouseEvent) => {
      finish();
      const box = boxFromDrag(page, origin, toPage(e));
      if (box) onBoxNow.current(page, box);
    };
    const finish = () => {
      window.removeEventListener("mousemove", onMove);
      window.removeEventListener("mouseup", onUp);
      stop.current = null;
      setDrag(null);
    };
    window.addEventListener("mousemove", onMove);
    window.addEventListener("mouseup", onUp);
    stop.current = finish;
    track(origin);
  };
  // The pointer's place while it hovers a page without drawing.
  const hover = (at: Point | null) => {
    if (!stop.current) setPointer(at);
  };

  return { drag, pointer, down, hover };
}
