import { useEffect, useState } from "react";
import * as api from "../../api";
import { isInsideShell, LOGO_FILTER, openDialog } from "../../lib/shellBridge";
import { Button, Field, Logo } from "../../ui";
import { SaveLine, savedAt, Section } from "./parts";
import { brandingFrom, DEFAULT_BRANDING, normaliseAccent, validAccent, type Branding } from "./settingsModel";

type TextKey = "firm_name" | "firm_tagline" | "firm_address" | "firm_contact" | "firm_website";

const FIELDS: { key: TextKey; label: string; placeholder: string }[] = [
  { key: "firm_name", label: "Firm name", placeholder: "Jansen & de Vries Advocaten" },
  { key: "firm_tagline", label: "Tagline", placeholder: "Family Law · Asset Tracing" },
  { key: "firm_address", label: "Address", placeholder: "Keizersgracht 123, 1015 CJ Amsterdam" },
  { key: "firm_contact", label: "Phone / email", placeholder: "+31 20 123 4567 · office@example.com" },
  { key: "firm_website", label: "Website", placeholder: "https://www.example.com" },
];

const baseName = (p: string) => p.split(/[\\/]/).pop() ?? p;

// The stored logo as a page-made blob: URL (the window's image policy allows
// those besides its own files); null while loading, without a logo or when it
// cannot be read. The request carries the launch secret, which an image
// element's own request could not.
function useLogoPreview(logoPath: string, version: number): string | null {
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

function LogoImage({ url, size, version }: { url: string | null; size: number; version: number }) {
  if (!url) return <Logo size={size} />;
  return (
    <img
      src={url}
      alt="Firm logo"
      className="branding-logo-img"
      data-logo-version={version}
      width={size}
      height={size}
      style={{ objectFit: "contain" }}
    />
  );
}

export function BrandingSection({
  branding,
  onChange,
  loaded,
}: {
  branding: Branding;
  onChange: (b: Branding) => void;
  loaded: boolean;
}) {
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
      take(
        await api.saveSettings({
          report_branding: {
            use_custom: draft.use_custom,
            firm_name: draft.firm_name.trim(),
            firm_tagline: draft.firm_tagline.trim(),
            firm_address: draft.firm_address.trim(),
            firm_contact: draft.firm_contact.trim(),
            firm_website: draft.firm_website.trim(),
            accent_color: accent,
          },
        }),
      );
      setSaved(savedAt());
    } catch (err) {
      setError((err instanceof Error && err.message) || "Save failed");
    } finally {
      setSaving(false);
    }
  };

  // A logo change stores only the logo: what the user typed and has not
  // saved yet stays in the form.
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
      setError((err instanceof Error && err.message) || "Logo upload failed");
    }
  };

  const logoUrl = useLogoPreview(draft.logo_path, logoVersion);
  const accent = normaliseAccent(draft.accent_color);
  const banner = validAccent(accent) ? `#${accent}` : `#${DEFAULT_BRANDING.accent_color}`;
  const off = !draft.use_custom;

  return (
    <Section
      title="Report Branding"
      intro={
        <>
          Stamp every Excel and PDF report you export with your firm&apos;s branding — logo, name, contact details and
          accent colour — so clients see the report as <strong>yours</strong>, not Kestrova&apos;s. Leave the toggle off
          to keep the default Kestrova chrome.
        </>
      }
    >
      <label className="row gap-sm">
        <input
          type="checkbox"
          checked={draft.use_custom}
          disabled={!loaded}
          onChange={(e) => setDraft({ ...draft, use_custom: e.target.checked })}
        />
        Use my firm&apos;s branding on every report
      </label>
      <fieldset className={off ? "branding-fields branding-off" : "branding-fields"} disabled={off}>
        <div className="branding-logo">
          <span className="field-label">Logo</span>
          <div className="row gap-md">
            <span className="branding-logo-box" data-logo-version={logoVersion}>
              <LogoImage url={logoUrl} size={40} version={logoVersion} />
            </span>
            <div className="stack gap-xs">
              {draft.logo_path && <span className="mono small">{baseName(draft.logo_path)}</span>}
              <div className="row gap-sm">
                <Button size="sm" variant="secondary" onClick={() => void logo(false)}>
                  {draft.logo_path ? "Replace logo" : "Upload logo (PNG / JPG)"}
                </Button>
                {draft.logo_path && (
                  <Button size="sm" variant="ghost" onClick={() => void logo(true)}>
                    Remove custom logo (use Kestrova default)
                  </Button>
                )}
              </div>
            </div>
          </div>
          <p className="field-help">
            PNG or JPG, ≤ 5 MB. A square logo with transparent background looks best on the report cover.
          </p>
        </div>
        <div className="branding-grid">
          {FIELDS.map((f) => (
            <Field
              key={f.key}
              label={f.label}
              placeholder={f.placeholder}
              value={draft[f.key]}
              onChange={(e) => setDraft({ ...draft, [f.key]: e.target.value })}
            />
          ))}
          <div className="field">
            <label className="field-label" htmlFor="accent-colour">
              Accent colour
            </label>
            <div className="row gap-sm">
              <input
                type="color"
                title="Pick accent colour"
                aria-label="Pick accent colour"
                value={banner}
                onChange={(e) => setDraft({ ...draft, accent_color: normaliseAccent(e.target.value) })}
              />
              <input
                id="accent-colour"
                className="input settings-accent"
                placeholder="1E3A5F"
                value={draft.accent_color}
                onChange={(e) => setDraft({ ...draft, accent_color: normaliseAccent(e.target.value).slice(0, 6) })}
              />
            </div>
            <p className="field-help">Drives the cover banner, section titles and KPI tiles.</p>
          </div>
        </div>
        <span className="field-label">Preview</span>
        <div className="branding-banner" style={{ background: banner }} data-testid="branding-preview">
          <LogoImage url={logoUrl} size={36} version={logoVersion} />
          <div>
            <strong>{(draft.firm_name.trim() || DEFAULT_BRANDING.firm_name).toUpperCase()}</strong>
            <div>Forensic Financial Analysis</div>
            <div className="small">{draft.firm_tagline.trim() || DEFAULT_BRANDING.firm_tagline}</div>
          </div>
        </div>
        <p className="field-help">
          Approximation of the report cover banner. The actual workbook + PDF render at full resolution.
        </p>
      </fieldset>
      <div className="row gap-sm">
        <Button loading={saving} disabled={!loaded} onClick={() => void save()}>
          {saving ? "Saving…" : "Save branding"}
        </Button>
        <SaveLine saved={saved} error={error} />
      </div>
    </Section>
  );
}
