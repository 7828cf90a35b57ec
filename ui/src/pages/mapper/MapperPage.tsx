import { Fragment, useCallback, useEffect, useRef, useState } from "react";
import { useNavigateTo } from "../../app/navigation";
import { ArrowLeft, Crosshair, Minus, Pencil, Plus } from "lucide-react";
import type { BoundingBox, PdfLayoutResponse, PdfPageLayout, PdfWord } from "../../api/types";
import { PageHeader } from "../../app/PageHeader";
import { useCaseStore } from "../../store/caseStore";
import { Alert, Button, Spinner } from "../../ui";
import {
  canParse,
  clampZoom,
  boxLabel,
  FIELDS,
  fieldsFor,
  previewText,
  ZOOM_START,
  ZOOM_STEP,
  type FieldKey,
  type FirstRow,
  type Mapping,
  type Point,
} from "./mapper";
import { OffsetSlider } from "./OffsetSlider";
import { useDocumentLayout } from "./useDocumentLayout";
import { pagePoint, useDrag, type Drag } from "./useDrag";
import { useMapping } from "./useMapping";
import { useParseMapping } from "./useParseMapping";
import "./mapper.css";

// The height a box's label takes above it; a box nearer the page's top has
// its label inside.
const LABEL_ROOM_PX = 16;

function PageView({
  page,
  zoom,
  offset,
  aligning,
  highlight,
  mapping,
  drag,
  onDown,
  onHover,
}: {
  page: PdfPageLayout;
  zoom: number;
  offset: number;
  aligning: boolean;
  highlight: PdfWord | null;
  mapping: Mapping;
  drag: Drag | null;
  onDown: (page: PdfPageLayout, sheet: Element, at: { clientX: number; clientY: number }) => void;
  onHover: (p: Point | null) => void;
}) {
  const w = page.width * zoom;
  const h = page.height * zoom;
  const mine = drag?.page === page.page_number ? drag : null;
  return (
    <section className="mapper-page">
      <h3 className="small muted">
        Page {page.page_number} ({Math.round(page.width)} × {Math.round(page.height)} pt)
      </h3>
      <div
        className="mapper-sheet"
        data-testid={`mapper-page-${page.page_number}`}
        style={{ width: w, height: h }}
        onMouseDown={(e) => {
          if (e.button !== 0) return;
          e.preventDefault();
          onDown(page, e.currentTarget, e);
        }}
        onMouseMove={(e) => onHover(pagePoint(e.currentTarget, page, zoom, e))}
        onMouseLeave={() => onHover(null)}
      >
        {page.image_data ? (
          <img src={`data:image/jpeg;base64,${page.image_data}`} alt="" draggable={false} width={w} height={h} />
        ) : (
          <div className="mapper-noimage">No preview available</div>
        )}
        {page.words.map((word, i) => {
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
        {FIELDS.map((f) => {
          const b = mapping[f.key]?.box;
          if (!b || b.page !== page.page_number || b.x1 <= b.x0) return null;
          return (
            <div
              key={f.key}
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
        })}
        {mine && (
          <div
            className="draw-box"
            style={{
              left: Math.min(mine.origin.x, mine.current.x) * zoom,
              top: Math.min(mine.origin.y, mine.current.y) * zoom,
              width: Math.abs(mine.current.x - mine.origin.x) * zoom,
              height: Math.abs(mine.current.y - mine.origin.y) * zoom,
            }}
          />
        )}
      </div>
    </section>
  );
}

// Which amount the first transaction row prints, so that the one it has is asked for.
function FirstRowChoice({ value, onChange }: { value: FirstRow; onChange: (v: FirstRow) => void }) {
  return (
    <li className="card mapper-first-row" role="radiogroup" aria-label="The first transaction row is a">
      <span className="small">The first transaction row is a</span>
      <span className="row gap-md">
        {(["debit", "credit"] as const).map((kind) => (
          <label key={kind} className="row gap-xs small">
            <input
              type="radio"
              name="first-row"
              value={kind}
              checked={value === kind}
              onChange={() => onChange(kind)}
            />
            {kind === "debit" ? "Debit" : "Credit"}
          </label>
        ))}
      </span>
    </li>
  );
}

export default function MapperPage() {
  const navigate = useNavigateTo();
  const filePath = useCaseStore((s) => s.selectedFilePath);
  const [offset, setOffset] = useState(0);
  const [zoom, setZoom] = useState(ZOOM_START);
  const [step, setStep] = useState<"align" | "map">("align");
  const [firstRow, setFirstRow] = useState<FirstRow>("debit");
  const [{ mapping, auto, active, typing }, dispatch] = useMapping();
  const onLoaded = useCallback((layout: PdfLayoutResponse) => dispatch({ type: "detected", layout }), [dispatch]);
  const { layout, loadError, highlight, next, showMore, loadingMore, moreError } = useDocumentLayout(
    filePath,
    onLoaded,
  );
  const { drag, pointer, ...pointerOn } = useDrag((page: PdfPageLayout, box: BoundingBox) =>
    dispatch({ type: "drawn", key: active, box, text: previewText(page.words, box, offset) }),
  );
  const { parse, parsing, parseError } = useParseMapping(() => navigate("/"));
  const cards = useRef<Partial<Record<FieldKey, HTMLElement | null>>>({});

  useEffect(() => {
    if (!filePath) navigate("/", { replace: true });
  }, [filePath, navigate]);

  const goBack = () => {
    useCaseStore.getState().setSelectedFilePath(null);
    navigate("/");
  };

  if (!filePath) return null;
  if (loadError !== null) {
    return (
      <div className="page">
        <PageHeader title="Map Statement" />
        <main className="page-body">
          <Alert variant="error" title="Failed to load document" action={<Button onClick={goBack}>Go Back</Button>}>
            {loadError}
          </Alert>
        </main>
      </div>
    );
  }
  if (!layout) {
    return (
      <div className="page-center stack gap-sm">
        <Spinner size="lg" />
        <span className="muted">Loading document…</span>
      </div>
    );
  }

  const aligning = step === "align";
  const fields = fieldsFor(firstRow);
  const activeSpec = fields.find((f) => f.key === active)!;
  const choose = (key: FieldKey) => {
    dispatch({ type: "choose", key });
    cards.current[key]?.scrollIntoView?.({ block: "nearest" });
  };
  const typeValue = (key: FieldKey, text: string) => dispatch({ type: "typed", key, text });
  const clear = (key: FieldKey) => dispatch({ type: "cleared", key });
  const setTyping = (key: FieldKey | null) => dispatch({ type: "typing", key });
  const pct = (digits: number) => `${(offset * 100).toFixed(digits)}%`;

  return (
    <div className="page mapper" data-testid="mapper-page">
      <PageHeader
        title="Map Statement"
        left={
          <Button variant="ghost" size="sm" icon={<ArrowLeft size={16} />} onClick={() => navigate(-1)}>
            Back
          </Button>
        }
      />
      <div className="mapper-body">
        <aside className="mapper-side">
          {aligning ? (
            <section className="card card-padded stack gap-sm">
              <h2 className="title-sm">Step 1: Align Document</h2>
              <p className="small">
                Use the slider below to align the <strong className="danger-text">red boxes</strong> perfectly over the
                text in the document. This ensures surgical accuracy.
              </p>
              <label className="stack gap-xs">
                <span className="row between small">
                  <span>Vertical Alignment</span>
                  <span className="mono">{pct(1)}</span>
                </span>
                <OffsetSlider offset={offset} pagePx={(layout.pages[0]?.height ?? 0) * zoom} onChange={setOffset} />
                <span className="row between small muted">
                  <span>Move Up</span>
                  <span>Move Down</span>
                </span>
              </label>
              <Button onClick={() => setStep("map")}>Confirm Alignment &amp; Start Mapping →</Button>
            </section>
          ) : (
            <section className="card card-padded stack gap-xs">
              <h2 className="title-sm">Step 2: Map Fields</h2>
              <p className="small">
                <strong>Alignment Locked</strong>
                <button type="button" className="link-btn" onClick={() => setStep("align")}>
                  {" "}
                  Unlock &amp; Adjust
                </button>
              </p>
              <p className="small muted">
                Alignment is set at {pct(2)}. Now select a field and drag a box over the text.
              </p>
            </section>
          )}
          <ul className={aligning ? "mapper-fields mapper-inactive" : "mapper-fields"} aria-disabled={aligning}>
            {fields.map((f) => {
              const m = mapping[f.key];
              return (
                <Fragment key={f.key}>
                  {f.key === "debit_column" && <FirstRowChoice value={firstRow} onChange={setFirstRow} />}
                  <li
                    ref={(el) => {
                      cards.current[f.key] = el;
                    }}
                    className={f.key === active ? "card mapper-field mapper-field-active" : "card mapper-field"}
                    style={{ borderLeftColor: f.colour }}
                    data-testid={`field-${f.key}`}
                    onClick={() => choose(f.key)}
                  >
                    <div className="row between">
                      <strong>
                        {f.title}
                        {!f.required && <span className="muted"> (opt)</span>}
                      </strong>
                      {auto.has(f.key) && <span className="badge badge-success">Captured automatically</span>}
                    </div>
                    {m ? (
                      <p className="small mapper-preview" style={{ color: f.colour }}>
                        {m.text || "no text found in region"}
                      </p>
                    ) : (
                      <p className="small muted">{f.hint}</p>
                    )}
                    {typing === f.key ? (
                      <div className="row gap-xs" onClick={(e) => e.stopPropagation()}>
                        <input
                          className="input"
                          aria-label={`${f.title} value`}
                          autoFocus
                          value={m?.text ?? ""}
                          onChange={(e) => typeValue(f.key, e.target.value)}
                          onKeyDown={(e) => (e.key === "Enter" || e.key === "Escape") && setTyping(null)}
                        />
                        <Button size="sm" variant="secondary" onClick={() => setTyping(null)}>
                          Finish Editing
                        </Button>
                      </div>
                    ) : (
                      <div className="row gap-sm">
                        <button
                          type="button"
                          className="link-btn small"
                          onClick={(e) => {
                            e.stopPropagation();
                            setTyping(f.key);
                          }}
                        >
                          Enter value manually
                        </button>
                        <button
                          type="button"
                          className="link-btn small"
                          onClick={(e) => {
                            e.stopPropagation();
                            clear(f.key);
                          }}
                        >
                          Clear
                        </button>
                      </div>
                    )}
                  </li>
                </Fragment>
              );
            })}
          </ul>
        </aside>
        <main className="mapper-pages">
          <div className="row gap-sm mapper-zoom">
            <Button
              size="sm"
              variant="secondary"
              icon={<Minus size={14} />}
              onClick={() => setZoom(clampZoom(zoom - ZOOM_STEP))}
            >
              Zoom Out
            </Button>
            <span className="mono small">{Math.round(zoom * 100)}%</span>
            <Button
              size="sm"
              variant="secondary"
              icon={<Plus size={14} />}
              onClick={() => setZoom(clampZoom(zoom + ZOOM_STEP))}
            >
              Zoom In
            </Button>
          </div>
          {aligning && (
            // The target is drawn, not typed: not every system has a font for the emoji.
            <div className="mapper-notice">
              <Crosshair size={16} aria-hidden="true" /> Align the red boxes with the text
            </div>
          )}
          {layout.pages.map((p) => (
            <PageView
              key={p.page_number}
              page={p}
              zoom={zoom}
              offset={offset}
              aligning={aligning}
              highlight={highlight}
              mapping={mapping}
              drag={drag}
              onDown={(page, sheet, at) => !aligning && pointerOn.down(page, sheet, zoom, at)}
              onHover={pointerOn.hover}
            />
          ))}
          {next && (
            <div className="stack gap-xs mapper-more">
              <span className="small muted">
                Pages 1–{next.first_page - 1} of {layout.page_count} shown
              </span>
              <Button variant="secondary" disabled={loadingMore} onClick={() => void showMore()}>
                {loadingMore ? "Loading pages…" : `Show pages ${next.first_page}–${next.last_page}`}
              </Button>
              {moreError && (
                <Alert variant="error" title="Could not load more pages">
                  {moreError}
                </Alert>
              )}
            </div>
          )}
        </main>
      </div>
      <footer className={aligning ? "bottom-bar mapper-footer mapper-inactive" : "bottom-bar mapper-footer"}>
        <span className="row gap-xs">
          <Pencil size={14} aria-hidden="true" /> Now mapping: <strong>{activeSpec.title}</strong>
        </span>
        {parseError && (
          <Alert variant="error" title="Mapping didn't parse">
            {parseError}
          </Alert>
        )}
        <span className="grow" />
        <span className="mono small muted">
          Cursor (PDF pt):{"\u00a0"}
          {pointer ? `x=${pointer.x.toFixed(1)} y=${pointer.y.toFixed(1)}` : "— hover over page —"} zoom=
          {zoom.toFixed(2)}
        </span>
        <Button variant="secondary" onClick={() => navigate(-1)}>
          Cancel
        </Button>
        <Button
          disabled={aligning || !canParse(mapping, firstRow) || parsing}
          onClick={() => void parse(filePath, offset, mapping)}
        >
          {parsing ? "Parsing…" : "Parse Statement"}
        </Button>
      </footer>
    </div>
  );
}
