// The document side of the mapper: the zoom, the pages drawn so far and the
// way to draw the next batch of them.
import { Crosshair, Minus, Plus } from "lucide-react";
import type { PdfLayoutResponse } from "../../api/types";
import { Alert, Button } from "../../ui";
import { clampZoom, ZOOM_STEP } from "./mapper";
import { PageView, type SheetView } from "./PageView";
import type { useDocumentLayout } from "./useDocumentLayout";

function ZoomBar({ zoom, onZoom }: { zoom: number; onZoom: (zoom: number) => void }) {
  return (
    <div className="row gap-sm mapper-zoom">
      <Button
        size="sm"
        variant="secondary"
        icon={<Minus size={14} />}
        onClick={() => onZoom(clampZoom(zoom - ZOOM_STEP))}
      >
        Zoom Out
      </Button>
      <span className="mono small">{Math.round(zoom * 100)}%</span>
      <Button
        size="sm"
        variant="secondary"
        icon={<Plus size={14} />}
        onClick={() => onZoom(clampZoom(zoom + ZOOM_STEP))}
      >
        Zoom In
      </Button>
    </div>
  );
}

type Pages = Pick<ReturnType<typeof useDocumentLayout>, "next" | "showMore" | "loadingMore" | "moreError">;

function MorePages({
  next,
  showMore,
  loadingMore,
  moreError,
  pageCount,
}: Pages & { pageCount: PdfLayoutResponse["page_count"] }) {
  if (!next) return null;
  return (
    <div className="stack gap-xs mapper-more">
      <span className="small muted">
        Pages 1–{next.first_page - 1} of {pageCount} shown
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
  );
}

export function PagesPane({
  layout,
  pages,
  onZoom,
  ...view
}: {
  layout: PdfLayoutResponse;
  pages: Pages;
  onZoom: (zoom: number) => void;
} & SheetView) {
  return (
    <main className="mapper-pages">
      <ZoomBar zoom={view.zoom} onZoom={onZoom} />
      {view.aligning && (
        // The target is drawn, not typed: not every system has a font for the emoji.
        <div className="mapper-notice">
          <Crosshair size={16} aria-hidden="true" /> Align the red boxes with the text
        </div>
      )}
      {layout.pages.map((p) => (
        <PageView key={p.page_number} page={p} {...view} />
      ))}
      <MorePages {...pages} pageCount={layout.page_count} />
    </main>
  );
}
