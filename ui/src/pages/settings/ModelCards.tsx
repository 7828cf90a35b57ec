// The parts of the model section: the switch's progress, a card a listed
// model with its way to switch, and the card for a model file of one's own.
import type { ModelCatalogEntry, ModelCatalogStatus, ModelStatus } from "../../api/types";
import { Badge, Button, Progress } from "../../ui";
import { barPercent, megabytes } from "./settingsModel";
import { busy, type ModelCatalogState } from "./useModelCatalog";

export function DownloadProgress({ status }: { status: ModelStatus }) {
  return (
    <div className="model-progress">
      <strong>{status.state === "checking" ? "Verifying model…" : "Downloading model…"}</strong>
      <Progress value={barPercent(status.progress_pct)} />
      <p className="small muted">
        {megabytes(status.downloaded_bytes)} MB / {megabytes(status.total_bytes)} MB · {Math.round(status.progress_pct)}
        %
      </p>
      <p className="small muted">
        You can keep working — this runs in the background, and your current model stays active until the new one is
        ready.
      </p>
    </div>
  );
}

function ConfirmDownload({ model: m, state }: { model: ModelCatalogEntry; state: ModelCatalogState }) {
  return (
    <div className="model-confirm">
      <p className="small">
        This downloads {m.size_label} directly from {m.source_label} and replaces your current model. If your network
        blocks {m.source_label}, the download fails and your current model stays untouched. Continue?
      </p>
      <div className="row gap-sm">
        <Button size="sm" onClick={() => void state.switchTo(m.id)}>
          Download &amp; switch
        </Button>
        <Button size="sm" variant="secondary" onClick={() => state.setConfirming(null)}>
          Cancel
        </Button>
      </div>
    </div>
  );
}

// Whether the model is in use, being switched to, or can be chosen.
function ModelAction({ model: m, state }: { model: ModelCatalogEntry; state: ModelCatalogState }) {
  const { status, pending } = state;
  const working = pending ?? status?.target_model_id ?? null;
  if (m.active && m.on_disk) return <span className="success-text small"> In use</span>;
  if (working === m.id) return <span className="muted small"> Working…</span>;
  return (
    <Button
      size="sm"
      variant="secondary"
      disabled={busy(status ?? undefined) || pending !== null}
      onClick={() => (m.on_disk ? void state.switchTo(m.id) : state.setConfirming(m.id))}
    >
      {m.on_disk ? "Use this model" : `Download ${m.size_label}`}
    </Button>
  );
}

export function ModelCard({ model: m, state }: { model: ModelCatalogEntry; state: ModelCatalogState }) {
  return (
    <div className="model-card" data-model={m.id}>
      <div className="grow">
        <div className="row gap-sm">
          <strong>{m.name}</strong>
          <Badge variant="info">{m.tier}</Badge>
          {m.active && m.on_disk && <span className="success-text small"> Active</span>}
          {m.active && !m.on_disk && <Badge variant="warning">Not downloaded</Badge>}
        </div>
        <p className="field-help">{m.description}</p>
        <p className="muted small">
          {m.size_label} · {m.ram_hint}
          {m.on_disk && !m.active && " · Downloaded"}
        </p>
        {state.confirming === m.id && <ConfirmDownload model={m} state={state} />}
      </div>
      <div>
        <ModelAction model={m} state={state} />
      </div>
    </div>
  );
}

export function CustomModelCard({
  custom,
  customBusy,
  onChoose,
}: {
  custom: ModelCatalogStatus["custom"];
  customBusy: boolean;
  onChoose: () => void;
}) {
  return (
    <div className="model-card" data-model="custom">
      <div className="grow">
        <div className="row gap-sm">
          <strong>Custom model</strong>
          <Badge variant="warning">Advanced</Badge>
          {custom.active && <span className="success-text small"> Active</span>}
        </div>
        <p className="field-help">
          Run your own local GGUF model — for example one your organisation has vetted or hosts internally. It should be
          a chat/instruct model; accuracy depends on the model you choose.
        </p>
        {custom.active && <p className="mono small">{custom.path}</p>}
      </div>
      <Button size="sm" variant="secondary" loading={customBusy} onClick={onChoose}>
        {customBusy ? " Loading…" : " Choose .gguf file…"}
      </Button>
    </div>
  );
}
