// The box being drawn on a page and the pointer's place on it, in PDF points.
import { useState } from "react";
import type { BoundingBox, PdfPageLayout } from "../../api/types";
import { boxFromDrag, type Point } from "./mapper";

export interface Drag {
  page: number;
  origin: Point;
  current: Point;
}

// onBox hears of every box drawn that is big enough to be one.
export function useDrag(onBox: (page: PdfPageLayout, box: BoundingBox) => void) {
  const [drag, setDrag] = useState<Drag | null>(null);
  const [pointer, setPointer] = useState<Point | null>(null);

  const down = (page: PdfPageLayout, at: Point) => setDrag({ page: page.page_number, origin: at, current: at });
  const move = (page: PdfPageLayout, at: Point) => {
    setPointer(at);
    if (drag && drag.page === page.page_number) setDrag({ ...drag, current: at });
  };
  const end = (page: PdfPageLayout) => {
    if (!drag || drag.page !== page.page_number) return;
    setDrag(null);
    const box = boxFromDrag(page, drag.origin, drag.current);
    if (box) onBox(page, box);
  };
  const leave = (page: PdfPageLayout) => {
    setPointer(null);
    end(page);
  };

  return { drag, pointer, down, move, end, leave };
}
