// One page of the statement as drawn for mapping: its image, the service's word
// boxes moved by the alignment offset, the boxes mapped so far and the one
// being drawn.
import type { PdfPageLayout, PdfWord } from "../../api/types";
import { boxLabel, FIELDS, type FieldSpec, type Mapping, type Point } from "./mapper";
import { pagePoint, type Drag } from "./useDrag";

// The height a box's label takes above it; a box nearer the page's top has
// its label inside.
const LABEL_ROOM_PX = 16;

interface Size {
  w: number;
  h: number;
}

function WordBoxes({
  words,
  size: { w, h },
  offset,
  aligning,
  highlight,
}: {
  words: PdfWord[];
  size: Size;
  offset: number;
  aligning: boolean;
  highlight: PdfWord | null;
}) {
  return (
    <>
      {words.map((word, i) => {
        const lit = aligning && highlight === word;
        return (
          <div
            key={i}
            className={aligning ? (lit ? "word-box word-box-lit" : "word-box word-box-align") : "word-box"}
            style={{
              left: word.x0 * w,
              top: (word.top + offset) * h,
              width: (word.x1 - word.x0) * w,
              height: (word.bottom - word.top) * h,
            }}
          >
            {lit && <span className="word-box-label">CENTER THIS BOX</span>}
          </div>
        );
      })}
    </>
  );
}

function FieldBox({
  field: f,
  mapping,
  pageNumber,
  size: { w, h },
}: {
  field: FieldSpec;
  mapping: Mapping;
  pageNumber: number;
  size: Size;
}) {
  const b = mapping[f.key]?.box;
  if (!b || b.page !== pageNumber || b.x1 <= b.x0) return null;
  return (
    <div
      className="field-box"
      data-field={f.key}
      style={{
        left: b.x0 * w,
        top: b.y0 * h,
        width: (b.x1 - b.x0) * w,
        height: (b.y1 - b.y0) * h,
        borderColor: f.colour,
        background: `${f.colour}22`,
      }}
    >
      <span
        className={b.y0 * h < LABEL_ROOM_PX ? "field-box-label field-box-label-inside" : "field-box-label"}
        style={{ background: f.colour }}
        title={f.title}
      >
        {boxLabel(f)}
      </span>
    </div>
  );
}

function DrawBox({ drag, zoom }: { drag: Drag; zoom: number }) {
  return (
    <div
      className="draw-box"
      style={{
        left: Math.min(drag.origin.x, drag.current.x) * zoom,
        top: Math.min(drag.origin.y, drag.current.y) * zoom,
        width: Math.abs(drag.current.x - drag.origin.x) * zoom,
        height: Math.abs(drag.current.y - drag.origin.y) * zoom,
      }}
    />
  );
}

// How every page is drawn: the zoom and offset, the step, the mapping so far
// and the pointer's handlers.
export interface SheetView {
  zoom: number;
  offset: number;
  aligning: boolean;
  highlight: PdfWord | null;
  mapping: Mapping;
  drag: Drag | null;
  onDown: (page: PdfPageLayout, sheet: Element, at: { clientX: number; clientY: number }) => void;
  onHover: (p: Point | null) => void;
}

export function PageView({
  page,
  zoom,
  offset,
  aligning,
  highlight,
  mapping,
  drag,
  onDown,
  onHover,
}: { page: PdfPageLayout } & SheetView) {
  const size = { w: page.width * zoom, h: page.height * zoom };
  const mine = drag?.page === page.page_number ? drag : null;
  return (
    <section className="mapper-page">
      <h3 className="small muted">
        Page {page.page_number} ({Math.round(page.width)} × {Math.round(page.height)} pt)
      </h3>
      <div
        className="mapper-sheet"
        data-testid={`mapper-page-${page.page_number}`}
        style={{ width: size.w, height: size.h }}
        onMouseDown={(e) => {
          if (e.button !== 0) return;
          e.preventDefault();
          onDown(page, e.currentTarget, e);
        }}
        onMouseMove={(e) => onHover(pagePoint(e.currentTarget, page, zoom, e))}
        onMouseLeave={() => onHover(null)}
      >
        {page.image_data ? (
          <img
            src={`data:image/jpeg;base64,${page.image_data}`}
            alt=""
            draggable={false}
            width={size.w}
            height={size.h}
          />
        ) : (
          <div className="mapper-noimage">No preview available</div>
        )}
        <WordBoxes words={page.words} size={size} offset={offset} aligning={aligning} highlight={highlight} />
        {FIELDS.map((f) => (
          <FieldBox key={f.key} field={f} mapping={mapping} pageNumber={page.page_number} size={size} />
        ))}
        {mine && <DrawBox drag={mine} zoom={zoom} />}
      </div>
    </section>
  );
}
