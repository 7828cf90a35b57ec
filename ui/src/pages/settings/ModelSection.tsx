import { useCallback, useEffect, useRef, useState } from "react";
import * as api from "../../api";
import type { ModelCatalogEntry, ModelCatalogStatus, ModelStatus } from "../../api/types";
import { isInsideShell, MODEL_FILTER, openDialog } from "../../lib/shellBridge";
import { Badge, Button, Progress } from "../../ui";
import { Section } from "./parts";
import { barPercent, megabytes } from "./settingsModel";

const POLL_MS = 2000;
// No model on disk to run, and no network to fetch one.
function offlineWithoutModel(catalog: ModelCatalogStatus, status: ModelStatus | null): boolean {
  if (catalog.custom.active || status?.state !== "no_internet") return false;
  return !catalog.models.some((m) => m.active && m.on_disk);
}

const busy = (s: ModelStatus | undefined) => s?.state === "downloading" || s?.state === "checking";

export function ModelSection() {
  const [catalog, setCatalog] = useState<ModelCatalogStatus | null>(null);
  const [status, setStatus] = useState<ModelStatus | null>(null);
  const [pending, setPending] = useState<string | null>(null);
  const [confirming, setConfirming] = useState<string | null>(null);
  const [customBusy, setCustomBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const live = useRef(true);

  const reload = useCallback(
    () =>
      api.getModelCatalog().then(
        (c) => {
          if (!live.current) return;
          setCatalog(c);
          setStatus(c.status);
        },
        () => {
          // the section stays without cards
        },
      ),
    [],
  );

  useEffect(() => {
    live.current = true;
    void reload();
    return () => {
      live.current = false;
    };
  }, [reload]);

  // While a download or check runs, the status is asked every two seconds.
  useEffect(() => {
    if (!busy(status ?? undefined)) return;
    const timer = setTimeout(async () => {
      try {
        const s = await api.getModelStatus();
        if (!live.current) return;
        setStatus(s);
        if (!busy(s)) {
          setPending(null);
          if (s.state !== "ready") setError(s.error || "Model switch failed.");
          void reload();
        }
      } catch {
        setStatus((prev) => (prev ? { ...prev } : prev));
      }
    }, POLL_MS);
    return () => clearTimeout(timer);
  }, [status, reload]);

  const switchTo = async (id: string) => {
    setConfirming(null);
    setPending(id);
    setError(null);
    try {
      const reply = await api.selectModel(id);
      if (reply.ok === false) {
        setError(reply.error || "Couldn't start the model switch.");
        setPending(null);
        return;
      }
      setStatus(reply);
      if (reply.state === "ready") {
        setPending(null);
        void reload();
      }
    } catch (err) {
      setError((err instanceof Error && err.message) || "Couldn't start the model switch.");
      setPending(null);
    }
  };

  const chooseCustom = async () => {
    if (!isInsideShell()) return;
    const picked = await openDialog({ multiple: false, filters: [MODEL_FILTER] });
    const path = Array.isArray(picked) ? picked[0] : picked;
    if (!path) return;
    setCustomBusy(true);
    setError(null);
    try {
      const reply = await api.selectCustomModel(path);
      if (reply.ok === false) setError(reply.error || "Couldn't load that model file.");
    } catch (err) {
      setError((err instanceof Error && err.message) || "Couldn't load that model file.");
    } finally {
      setCustomBusy(false);
      void reload();
    }
  };

  const downloading = busy(status ?? undefined);
  const working = pending ?? status?.target_model_id ?? null;
  const card = (m: ModelCatalogEntry) => (
    <div key={m.id} className="model-card" data-model={m.id}>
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
        {confirming === m.id && (
          <div className="model-confirm">
            <p className="small">
              This downloads {m.size_label} directly from {m.source_label} and replaces your current model. If your
              network blocks {m.source_label}, the download fails and your current model stays untouched. Continue?
            </p>
            <div className="row gap-sm">
              <Button size="sm" onClick={() => void switchTo(m.id)}>
                Download &amp; switch
              </Button>
              <Button size="sm" variant="secondary" onClick={() => setConfirming(null)}>
                Cancel
              </Button>
            </div>
          </div>
        )}
      </div>
      <div>
        {m.active && m.on_disk ? (
          <span className="success-text small"> In use</span>
        ) : working === m.id ? (
          <span className="muted small"> Working…</span>
        ) : (
          <Button
            size="sm"
            variant="secondary"
            disabled={downloading || pending !== null}
            onClick={() => (m.on_disk ? void switchTo(m.id) : setConfirming(m.id))}
          >
            {m.on_disk ? "Use this model" : `Download ${m.size_label}`}
          </Button>
        )}
      </div>
    </div>
  );

  return (
    <Section
      title="AI Model"
      id="ai-model"
      intro={
        <>
          Kestrova runs entirely on your computer using a local AI model for categorisation and parsing. The portable
          model is installed by default and works on any machine. If your computer is powerful, switch to a larger, more
          accurate model — it downloads directly from its source and replaces the current one. Your previous model is
          removed <strong>only after</strong> the new one has fully downloaded.
        </>
      }
    >
      {downloading && status && (
        <div className="model-progress">
          <strong>{status.state === "checking" ? "Verifying model…" : "Downloading model…"}</strong>
          <Progress value={barPercent(status.progress_pct)} />
          <p className="small muted">
            {megabytes(status.downloaded_bytes)} MB / {megabytes(status.total_bytes)} MB ·{" "}
            {Math.round(status.progress_pct)}%
          </p>
          <p className="small muted">
            You can keep working — this runs in the background, and your current model stays active until the new one is
            ready.
          </p>
        </div>
      )}
      {catalog && offlineWithoutModel(catalog, status) && (
        <p className="small model-offline" role="status">
          The active model has not been downloaded, and the download cannot reach the network. Pick a GGUF model file
          from disk with <strong>Custom model</strong> below.
        </p>
      )}
      <div className="model-list">
        {catalog?.models.map(card)}
        {catalog && (
          <div className="model-card" data-model="custom">
            <div className="grow">
              <div className="row gap-sm">
                <strong>Custom model</strong>
                <Badge variant="warning">Advanced</Badge>
                {catalog.custom.active && <span className="success-text small"> Active</span>}
              </div>
              <p className="field-help">
                Run your own local GGUF model — for example one your organisation has vetted or hosts internally. It
                should be a chat/instruct model; accuracy depends on the model you choose.
              </p>
              {catalog.custom.active && <p className="mono small">{catalog.custom.path}</p>}
            </div>
            <Button size="sm" variant="secondary" loading={customBusy} onClick={() => void chooseCustom()}>
              {customBusy ? " Loading…" : " Choose .gguf file…"}
            </Button>
          </div>
        )}
      </div>
      {error && <p className="error-line">{error}</p>}
    </Section>
  );
}
