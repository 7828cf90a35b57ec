import type { ModelCatalogStatus, ModelStatus } from "../../api/types";
import { CustomModelCard, DownloadProgress, ModelCard } from "./ModelCards";
import { Section } from "./parts";
import { busy, useModelCatalog } from "./useModelCatalog";

// No model on disk to run, and no network to fetch one.
function offlineWithoutModel(catalog: ModelCatalogStatus, status: ModelStatus | null): boolean {
  if (catalog.custom.active || status?.state !== "no_internet") return false;
  return !catalog.models.some((m) => m.active && m.on_disk);
}

export function ModelSection() {
  const state = useModelCatalog();
  const { catalog, status, customBusy, error, chooseCustom } = state;
  const downloading = busy(status ?? undefined);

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
      {downloading && status && <DownloadProgress status={status} />}
      {catalog && offlineWithoutModel(catalog, status) && (
        <p className="small model-offline" role="status">
          The active model has not been downloaded, and the download cannot reach the network. Pick a GGUF model file
          from disk with <strong>Custom model</strong> below.
        </p>
      )}
      <div className="model-list">
        {catalog?.models.map((m) => (
          <ModelCard key={m.id} model={m} state={state} />
        ))}
        {catalog && (
          <CustomModelCard custom={catalog.custom} customBusy={customBusy} onChoose={() => void chooseCustom()} />
        )}
      </div>
      {error && <p className="error-line">{error}</p>}
    </Section>
  );
}
