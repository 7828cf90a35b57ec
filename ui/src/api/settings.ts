// The settings document, the branding logo, the demo case and support samples.
import { get, post, replyText, send } from "./http";
import type { DemoReseedReply, JsonObject } from "./types";

export function getSettings(): Promise<JsonObject> {
  return get("/settings");
}

// Sends the partial document unchanged; the service merges it.
export function saveSettings(partial: JsonObject): Promise<JsonObject> {
  return post("/settings", partial);
}

// The user's stored consent to community sharing, read afresh for every correction so a
// withdrawal holds at once; a document that cannot be read gives no consent.
export async function communitySyncAllowed(): Promise<boolean> {
  try {
    const doc = await getSettings();
    return doc.allow_community_sync !== false;
  } catch {
    return false;
  }
}

export function setBrandingLogo(sourcePath: string): Promise<JsonObject> {
  return post("/settings/branding/logo", { source_path: sourcePath });
}

// The stored logo's bytes, or null when there is none. `version` makes every
// logo change a new address, so no cache can answer with the old picture.
export async function getBrandingLogo(version: number): Promise<Blob | null> {
  const res = await send("GET", `/settings/branding/logo?v=${version}`);
  if (res.status === 404) return null;
  if (!res.ok) throw new Error(`Sidecar request failed (${res.status}): ${await replyText(res, "Unknown error")}`);
  return res.blob();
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
