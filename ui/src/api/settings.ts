// The settings document, the branding logo, the demo case and support samples.
import { get, post } from "./http";
import type { DemoReseedReply, JsonObject } from "./types";

export function getSettings(): Promise<JsonObject> {
  return get("/settings");
}

// Sends the partial document unchanged; the service merges it.
export function saveSettings(partial: JsonObject): Promise<JsonObject> {
  return post("/settings", partial);
}

export function setBrandingLogo(sourcePath: string): Promise<JsonObject> {
  return post("/settings/branding/logo", { source_path: sourcePath });
}

export function resetBrandingLogo(): Promise<JsonObject> {
  return post("/settings/branding/logo/reset", {});
}

export function reseedDemo(): Promise<DemoReseedReply> {
  return post("/demo/reseed", {});
}

export function anonymiseForSupport(filePath: string, password?: string | null): Promise<JsonObject> {
  return post("/support/anonymise", { file_path: filePath, password: password ?? null });
}

export function submitSupport(record: JsonObject): Promise<JsonObject> {
  return post("/support/submit", record);
}

export function openSupport(token: string): Promise<JsonObject> {
  return post("/support/open", { token });
}
