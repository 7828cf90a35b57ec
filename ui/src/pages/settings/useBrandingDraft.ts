// The branding form: a draft of the stored branding that follows it whenever
// it changes, saved as a whole; a logo change stores only the logo.
import { useEffect, useState } from "react";
import * as api from "../../api";
import { isInsideShell, LOGO_FILTER, openDialog } from "../../lib/shellBridge";
import { errorText } from "../cases/texts";
import { savedAt } from "./parts";
import { brandingFrom, DEFAULT_BRANDING, normaliseAccent, validAccent, type Branding } from "./settingsModel";

// The stored logo as a page-made blob: URL (the window's image policy allows
// those besides its own files); null while loading, without a logo or when it
// cannot be read. The request carries the launch secret, which an image
// element's own request could not.
export function useLogoPreview(logoPath: string, version: number): string | null {
  const key = `${logoPath}\n${version}`;
  const [preview, setPreview] = useState<{ key: string; url: string } | null>(null);
  useEffect(() => {
    if (!logoPath) return;
    let live = true;
    let made: string | null = null;
    api.getBrandingLogo(version).then(
      (blob) => {
        if (!live || !blob) return;
        made = URL.createObjectURL(blob);
        setPreview({ key, url: made });
      },
      (err) => console.warn("Logo preview unavailable:", err),
    );
    return () => {
      live = false;
      if (made) URL.revokeObjectURL(made);
    };
  }, [logoPath, version, key]);
  return preview?.key === key ? preview.url : null;
}

// What a save stores: the typed texts trimmed, the accent as checked. The
// logo is stored by its own requests.
function toSave(draft: Branding, accent: string): Partial<Branding> {
  return {
    use_custom: draft.use_custom,
    firm_name: draft.firm_name.trim(),
    firm_tagline: draft.firm_tagline.trim(),
    firm_address: draft.firm_address.trim(),
    firm_contact: draft.firm_contact.trim(),
    firm_website: draft.firm_website.trim(),
    accent_color: accent,
  };
}

export function useBrandingDraft(branding: Branding, onChange: (b: Branding) => void) {
  const [draft, setDraft] = useState<Branding>(branding);
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  // Grows with every logo change, so a file replaced at the same path is
  // still seen as new.
  const [logoVersion, setLogoVersion] = useState(0);
  const [shown, setShown] = useState(branding);
  if (shown !== branding) {
    setShown(branding);
    setDraft(branding);
  }

  const take = (reply: api.SettingsDocument) => {
    const next = brandingFrom(reply.report_branding);
    onChange(next);
    setDraft(next);
  };

  const save = async () => {
    const accent = normaliseAccent(draft.accent_color || DEFAULT_BRANDING.accent_color);
    if (!validAccent(accent)) {
      setError("Accent colour must be a 6-digit hex code (e.g. 1E3A5F).");
      return;
    }
    setSaving(true);
    setError(null);
    try {
      take(await api.saveSettings({ report_branding: toSave(draft, accent) }));
      setSaved(savedAt());
    } catch (err) {
      setError(errorText(err, "Save failed"));
    } finally {
      setSaving(false);
    }
  };

  // What the user typed and has not saved yet stays in the form.
  const takeLogo = (reply: api.SettingsDocument) => {
    const stored = brandingFrom(reply.report_branding);
    setShown(stored);
    onChange(stored);
    setDraft((d) => ({ ...d, logo_path: stored.logo_path }));
  };

  const logo = async (reset: boolean) => {
    setError(null);
    try {
      if (reset) {
        takeLogo(await api.resetBrandingLogo());
      } else {
        if (!isInsideShell()) return;
        const picked = await openDialog({ multiple: false, filters: [LOGO_FILTER] });
        const path = Array.isArray(picked) ? picked[0] : picked;
        if (!path) return;
        takeLogo(await api.setBrandingLogo(path));
      }
      setLogoVersion((v) => v + 1);
      setSaved(savedAt());
    } catch (err) {
      setError(errorText(err, "Logo upload failed"));
    }
  };

  return { draft, setDraft, saving, saved, error, logoVersion, save, logo };
}
