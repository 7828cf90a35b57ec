// The local language model: its download state, catalogue and selection.
import { get, post } from "./http";
import type { ModelCatalogStatus, ModelSelectReply, ModelStatus } from "./types";

export function getModelStatus(): Promise<ModelStatus> {
  return get("/model/status");
}

export function retryModel(): Promise<ModelStatus> {
  return post("/model/retry", {});
}

export function getModelCatalog(): Promise<ModelCatalogStatus> {
  return get("/model/catalog");
}

export function selectModel(modelId: string): Promise<ModelSelectReply> {
  return post("/model/select", { model_id: modelId });
}

export function selectCustomModel(path: string): Promise<ModelSelectReply> {
  return post("/model/select-custom", { path });
}
