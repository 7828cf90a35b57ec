import { Button } from "../../ui";
import { BrandingPreview, FirmFields, LogoPicker } from "./BrandingParts";
import { SaveLine, Section } from "./parts";
import { DEFAULT_BRANDING, normaliseAccent, validAccent, type Branding } from "./settingsModel";
import { useBrandingDraft, useLogoPreview } from "./useBrandingDraft";

export function BrandingSection({
  branding,
  onChange,
  loaded,
}: {
  branding: Branding;
  onChange: (b: Branding) => void;
  loaded: boolean;
}) {
  const { draft, setDraft, saving, saved, error, logoVersion, save, logo } = useBrandingDraft(branding, onChange);
  const shownLogo = { url: useLogoPreview(draft.logo_path, logoVersion), version: logoVersion };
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
        <LogoPicker logoPath={draft.logo_path} logo={shownLogo} onLogo={(reset) => void logo(reset)} />
        <FirmFields draft={draft} banner={banner} setDraft={setDraft} />
        <BrandingPreview draft={draft} banner={banner} logo={shownLogo} />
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
