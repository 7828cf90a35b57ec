// Rules of the Settings page that hold without the page.
import { PRODUCT_SITE_URL } from "../../app/config";

export const DEFAULT_THRESHOLD = 500;

export interface Branding {
  use_custom: boolean;
  firm_name: string;
  firm_tagline: string;
  firm_address: string;
  firm_contact: string;
  firm_website: string;
  logo_path: string;
  accent_color: string;
}

export const DEFAULT_BRANDING: Branding = {
  use_custom: false,
  firm_name: "Kestrova",
  firm_tagline: "Forensic Bank Statement Analysis",
  firm_address: "",
  firm_contact: "",
  firm_website: PRODUCT_SITE_URL,
  logo_path: "",
  accent_color: "1E3A5F",
};

// The defaults overlaid with the document's branding. A field of the wrong
// type (a null name, say) keeps its default: the page trims and shows every
// text field and would fail on anything else.
export function brandingFrom(doc: unknown): Branding {
  const out: Branding = { ...DEFAULT_BRANDING };
  if (!doc || typeof doc !== "object") return out;
  const b = doc as Record<string, unknown>;
  for (const key of Object.keys(DEFAULT_BRANDING) as (keyof Branding)[]) {
    const value = b[key];
    if (typeof value === typeof DEFAULT_BRANDING[key]) (out as Record<keyof Branding, unknown>)[key] = value;
  }
  return out;
}

export function normaliseAccent(text: string): string {
  return text.trim().replace(/^#/, "").toUpperCase();
}

export function validAccent(text: string): boolean {
  return /^[0-9A-F]{6}$/.test(text);
}

// A threshold is any finite number of at least 0; null otherwise.
export function parseThreshold(text: string): number | null {
  if (text.trim() === "") return null;
  const n = Number(text);
  return Number.isFinite(n) && n >= 0 ? n : null;
}

// The download line's megabytes are decimal: bytes / 1,000,000.
export function megabytes(bytes: number): number {
  return Math.round(bytes / 1_000_000);
}

export function barPercent(pct: number): number {
  return Math.min(100, Math.max(2, pct));
}
