// The settings document, the branding logo, the demo case and support samples.
import { get, post, replyText, send } from "./http";
import type { DemoReseedReply } from "./types";

// The settings document as the file holds it: the shipped defaults with the
// user's changes, and whatever else an older or hand-edited file carries, so
// every reader checks a value's type before it uses it.
export type SettingsDocument = Record<string, unknown>;

export function getSettings(): Promise<SettingsDocument> {
  return get("/settings");
}

// Sends the partial document unchanged; the service merges it and answers the
// document, or {error} when it could not be written.
export function saveSettings(partial: SettingsDocument): Promise<SettingsDocument> {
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

export function setBrandingLogo(sourcePath: string): Promise<SettingsDocument> {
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

export function resetBrandingLogo(): Promise<SettingsDocument> {
  return post("/settings/branding/logo/reset", {});
}

export function reseedDemo(): Promise<DemoReseedReply> {
  return post("/demo/reseed", {});
}

// Every outcome is a reply: `ok` false with the reason ("password_required", ...)
// when no copy could be made.
export interface AnonymisedCopy {
  ok: boolean;
  token: string | null;
  preview_path: string | null;
  page_count: number;
  size_bytes: number;
  reason: string | null;
}

export function anonymiseForSupport(filePath: string, password?: string | null): Promise<AnonymisedCopy> {
  return post("/support/anonymise", { file_path: filePath, password: password ?? null });
}

export interface SupportSubmission {
  token: string;
  original_filename?: string | null;
  app_version?: string | null;
  platform?: string | null;
  contact_email?: string | null;
  note?: string | null;
  uid?: string | null;
  parser_error?: string | null;
  parser_error_code?: string | null;
}

export interface SupportSubmitted {
  ok: boolean;
  id: string | null;
  error: string | null;
}

export function submitSupport(record: SupportSubmission): Promise<SupportSubmitted> {
  return post("/support/submit", record);
}

export interface SupportOpened {
  ok: boolean;
  error: string | null;
}

export function openSupport(token: string): Promise<SupportOpened> {
  return post("/support/open", { token });
}
