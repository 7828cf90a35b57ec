// The side panel's head: step 1 aligns the service's word boxes with the
// image, step 2 locks that alignment while the fields are mapped.
import { Button } from "../../ui";
import { OffsetSlider } from "./OffsetSlider";

// The offset as a percentage of the page's height.
function percent(offset: number, digits: number): string {
  return `${(offset * 100).toFixed(digits)}%`;
}

export function AlignStep({
  offset,
  pagePx,
  onOffset,
  onConfirm,
}: {
  offset: number;
  pagePx: number;
  onOffset: (offset: number) => void;
  onConfirm: () => void;
}) {
  return (
    <section className="card card-padded stack gap-sm">
      <h2 className="title-sm">Step 1: Align Document</h2>
      <p className="small">
        Use the slider below to align the <strong className="danger-text">red boxes</strong> perfectly over the text in
        the document. This ensures surgical accuracy.
      </p>
      <label className="stack gap-xs">
        <span className="row between small">
          <span>Vertical Alignment</span>
          <span className="mono">{percent(offset, 1)}</span>
        </span>
        <OffsetSlider offset={offset} pagePx={pagePx} onChange={onOffset} />
        <span className="row between small muted">
          <span>Move Up</span>
          <span>Move Down</span>
        </span>
      </label>
      <Button onClick={onConfirm}>Confirm Alignment &amp; Start Mapping →</Button>
    </section>
  );
}

export function MapStep({ offset, onUnlock }: { offset: number; onUnlock: () => void }) {
  return (
    <section className="card card-padded stack gap-xs">
      <h2 className="title-sm">Step 2: Map Fields</h2>
      <p className="small">
        <strong>Alignment Locked</strong>
        <button type="button" className="link-btn" onClick={onUnlock}>
          {" "}
          Unlock &amp; Adjust
        </button>
      </p>
      <p className="small muted">
        Alignment is set at {percent(offset, 2)}. Now select a field and drag a box over the text.
      </p>
    </section>
  );
}
