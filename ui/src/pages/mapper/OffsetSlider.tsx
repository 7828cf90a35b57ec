// The vertical alignment slider. Its range follows the page as drawn: a drag
// of the thumb moves the word boxes by as many pixels as the pointer moved, and
// an arrow key by one fine step.
import { useEffect, useRef, useState } from "react";
import { OFFSET_STEP, offsetSpan, SLIDER_THUMB_PX } from "./mapper";

function useWidth() {
  const ref = useRef<HTMLInputElement>(null);
  const [width, setWidth] = useState(0);
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    const measure = () => setWidth(el.clientWidth);
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, []);
  return [ref, width] as const;
}

export function OffsetSlider({
  offset,
  pagePx,
  onChange,
}: {
  offset: number;
  // The height in pixels of the page the boxes are aligned on.
  pagePx: number;
  onChange: (offset: number) => void;
}) {
  const [ref, width] = useWidth();
  const span = offsetSpan(width - SLIDER_THUMB_PX, pagePx, offset);
  return (
    <input
      ref={ref}
      type="range"
      className="offset-slider"
      aria-label="Vertical Alignment"
      min={-span}
      max={span}
      step={OFFSET_STEP}
      value={offset}
      onChange={(e) => onChange(Math.round(Number(e.target.value) / OFFSET_STEP) * OFFSET_STEP)}
    />
  );
}
