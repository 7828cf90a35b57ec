// The mapper's bottom bar: the field being mapped, the pointer's place on the
// page and the way to parse with the mapping.
import { Pencil } from "lucide-react";
import { Alert, Button } from "../../ui";
import type { Point } from "./mapper";

export function MapperFooter({
  aligning,
  activeTitle,
  parseError,
  pointer,
  zoom,
  canParse,
  parsing,
  onCancel,
  onParse,
}: {
  aligning: boolean;
  activeTitle: string;
  parseError: string | null;
  pointer: Point | null;
  zoom: number;
  canParse: boolean;
  parsing: boolean;
  onCancel: () => void;
  onParse: () => void;
}) {
  return (
    <footer className={aligning ? "bottom-bar mapper-footer mapper-inactive" : "bottom-bar mapper-footer"}>
      <span className="row gap-xs">
        <Pencil size={14} aria-hidden="true" /> Now mapping: <strong>{activeTitle}</strong>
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
      <Button variant="secondary" onClick={onCancel}>
        Cancel
      </Button>
      <Button disabled={aligning || !canParse || parsing} onClick={onParse}>
        {parsing ? "Parsing…" : "Parse Statement"}
      </Button>
    </footer>
  );
}
