import { useNavigateTo } from "../../app/navigation";
import type { ModelStatus } from "../../api/types";
import { Button, Progress } from "../../ui";
import { modelPercent, useModelStatus } from "./useModelStatus";

const COMMON =
  "Kestrova can't analyse statements until the local AI engine is installed — categorisation and forensic checks all run on it.";

const mb = (bytes: number) => Math.round(bytes / 1_048_576);

// Whether the banner tells the model's state; while it does, nothing else in
// the header does.
function bannerShown(status: ModelStatus | null): status is ModelStatus {
  return !!status && status.state !== "ready" && status.state !== "unknown";
}

// The header's engine chip: "Starting" until the service answers, then
// "Engine Ready", unless the banner below says the AI engine is not ready, so
// the page never reads ready beside a banner that says otherwise.
export function EngineChip({ serviceReady }: { serviceReady: boolean }) {
  const { status } = useModelStatus();
  if (serviceReady && bannerShown(status)) return null;
  return (
    <span className={serviceReady ? "engine-chip engine-chip-ready" : "engine-chip"}>
      <span className="engine-dot" aria-hidden="true" />
      {serviceReady ? "Engine Ready" : "Starting"}
    </span>
  );
}

// Across the top of the Home page while the local model is not ready.
export function ModelBanner() {
  const hook = useModelStatus();
  const navigate = useNavigateTo();
  const { status, stalled, retry } = hook;
  if (!bannerShown(status)) return null;
  const pct = modelPercent(status);
  const sizes = `${mb(status.downloaded_bytes)} / ${mb(status.total_bytes)} MB`;
  const retryButton = (
    <Button size="sm" variant="secondary" onClick={() => void retry()}>
      Retry
    </Button>
  );

  if ((status.state === "downloading" || status.state === "checking") && !stalled) {
    return (
      <div className="model-banner model-banner-progress" role="status">
        <div className="model-banner-text">
          <strong>{status.state === "checking" ? "Verifying AI engine…" : "Setting up AI engine…"}</strong>
          <span className="small muted">{`${sizes} (${pct}%)`}</span>
        </div>
        <Progress value={pct} label="AI engine download" />
        <p className="small muted">One-time download. Statement imports unlock automatically when this finishes.</p>
      </div>
    );
  }

  let title: string;
  let text: string;
  if (stalled) {
    title = `AI engine download has stalled (${mb(status.downloaded_bytes)} / ${mb(status.total_bytes)} MB · ${pct}%)`;
    text = `The connection may be blocked or interrupted. ${COMMON} Retry to resume — it picks up where it left off.`;
  } else if (status.state === "no_internet") {
    title = "Can't reach the server to download the AI engine";
    text = `Check your internet connection, then retry. ${COMMON}`;
  } else {
    title = "AI engine setup failed";
    text = `${status.error || "Unknown error."} ${COMMON}`;
  }
  // Without the network the engine can still come from a model file on disk.
  const offline = status.state === "no_internet" || stalled;
  return (
    <div className="model-banner model-banner-problem" role="alert">
      <div className="model-banner-text">
        <strong>{title}</strong>
        <p className="small">{text}</p>
        {offline && (
          <p className="small" data-testid="model-from-disk">
            No connection? Use a GGUF model file you already have: Settings → AI Model → Custom model → Choose .gguf
            file…
          </p>
        )}
      </div>
      <div className="row gap-sm">
        {offline && (
          <Button size="sm" variant="secondary" onClick={() => navigate("/settings?section=ai-model")}>
            Choose a model file…
          </Button>
        )}
        {retryButton}
      </div>
    </div>
  );
}
