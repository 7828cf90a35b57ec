// The parts of the branding form: the logo and its buttons, the firm's texts
// and accent colour, and the banner that previews them.
import { Button, Field, Logo } from "../../ui";
import { DEFAULT_BRANDING, normaliseAccent, type Branding } from "./settingsModel";

type TextKey = "firm_name" | "firm_tagline" | "firm_address" | "firm_contact" | "firm_website";

const FIELDS: { key: TextKey; label: string; placeholder: string }[] = [
  { key: "firm_name", label: "Firm name", placeholder: "Jansen & de Vries Advocaten" },
  { key: "firm_tagline", label: "Tagline", placeholder: "Family Law · Asset Tracing" },
  { key: "firm_address", label: "Address", placeholder: "Keizersgracht 123, 1015 CJ Amsterdam" },
  { key: "firm_contact", label: "Phone / email", placeholder: "+31 20 123 4567 · office@example.com" },
  { key: "firm_website", label: "Website", placeholder: "https://www.example.com" },
];

const baseName = (p: string) => p.split(/[\\/]/).pop() ?? p;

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

export interface LogoShown {
  url: string | null;
  version: number;
}

export function LogoPicker({
  logoPath,
  logo,
  onLogo,
}: {
  logoPath: string;
  logo: LogoShown;
  onLogo: (reset: boolean) => void;
}) {
  return (
    <div className="branding-logo">
      <span className="field-label">Logo</span>
      <div className="row gap-md">
        <span className="branding-logo-box" data-logo-version={logo.version}>
          <LogoImage url={logo.url} size={40} version={logo.version} />
        </span>
        <div className="stack gap-xs">
          {logoPath && <span className="mono small">{baseName(logoPath)}</span>}
          <div className="row gap-sm">
            <Button size="sm" variant="secondary" onClick={() => onLogo(false)}>
              {logoPath ? "Replace logo" : "Upload logo (PNG / JPG)"}
            </Button>
            {logoPath && (
              <Button size="sm" variant="ghost" onClick={() => onLogo(true)}>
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
  );
}

export function FirmFields({
  draft,
  banner,
  setDraft,
}: {
  draft: Branding;
  // The accent as drawn: the typed one when it is valid, else the default.
  banner: string;
  setDraft: (b: Branding) => void;
}) {
  return (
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
  );
}

export function BrandingPreview({ draft, banner, logo }: { draft: Branding; banner: string; logo: LogoShown }) {
  return (
    <>
      <span className="field-label">Preview</span>
      <div className="branding-banner" style={{ background: banner }} data-testid="branding-preview">
        <LogoImage url={logo.url} size={36} version={logo.version} />
        <div>
          <strong>{(draft.firm_name.trim() || DEFAULT_BRANDING.firm_name).toUpperCase()}</strong>
          <div>Forensic Financial Analysis</div>
          <div className="small">{draft.firm_tagline.trim() || DEFAULT_BRANDING.firm_tagline}</div>
        </div>
      </div>
      <p className="field-help">
        Approximation of the report cover banner. The actual workbook + PDF render at full resolution.
      </p>
    </>
  );
}
