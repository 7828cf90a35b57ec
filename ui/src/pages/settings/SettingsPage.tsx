import { useEffect, useState } from "react";
import { ArrowLeft } from "lucide-react";
import { useSearchParams } from "react-router";
import { useNavigateTo } from "../../app/navigation";
import * as api from "../../api";
import { PageHeader } from "../../app/PageHeader";
import { Button, IconButton } from "../../ui";
import { SupportForm } from "../support/SupportForm";
import { BrandingSection } from "./BrandingSection";
import { CommunitySection } from "./CommunitySection";
import { KeywordRules } from "./KeywordRules";
import { ModelSection } from "./ModelSection";
import { brandingFrom, DEFAULT_THRESHOLD, parseThreshold, type Branding } from "./settingsModel";
import { SaveLine, savedAt, Section } from "./parts";
import "./settings.css";

// Scrolling waits this long so the section has been laid out.
const SECTION_SCROLL_DELAY_MS = 150;

function ThresholdSection({
  loaded,
  initial,
  loadError,
}: {
  loaded: boolean;
  initial: number;
  loadError: string | null;
}) {
  const [text, setText] = useState(String(initial));
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [shown, setShown] = useState(initial);
  if (shown !== initial) {
    setShown(initial);
    setText(String(initial));
  }

  const save = async () => {
    const value = parseThreshold(text);
    if (value === null) {
      setError("Threshold must be a positive number (or 0 to flag every cash withdrawal).");
      return;
    }
    setSaving(true);
    setError(null);
    try {
      await api.saveSettings({ large_cash_threshold: value });
      setSaved(savedAt());
    } catch (err) {
      setError((err instanceof Error && err.message) || "Save failed");
    } finally {
      setSaving(false);
    }
  };

  return (
    <Section
      title="Forensic Rules"
      intro="Thresholds that drive the forensic flags shown in the Money Flow view and on transaction rows."
    >
      <label className="field-label" htmlFor="large-cash">
        Large cash withdrawal threshold
      </label>
      <div className="row gap-sm">
        <input
          id="large-cash"
          className="input settings-number"
          type="number"
          min={0}
          step="any"
          placeholder="500"
          value={text}
          disabled={!loaded || saving}
          onChange={(e) => setText(e.target.value)}
        />
        <span className="muted">(statement currency)</span>
        <Button loading={saving} onClick={() => void save()}>
          {saving ? "Saving…" : "Save"}
        </Button>
      </div>
      <p className="field-help">
        ATM withdrawals at or above this amount are tagged with the <code>LARGE_CASH_WITHDRAWAL</code> forensic flag and
        rendered as a warning badge on the cash node in the Money Flow view.
      </p>
      <p className="field-help">
        The number is interpreted in <strong>the statement&apos;s native currency</strong> — set <strong>500</strong>{" "}
        for EUR statements, <strong>50000</strong> for JPY, etc.
      </p>
      <p className="field-help">
        <strong>Note:</strong> the change takes effect on the next import or re-categorise. Transactions you already
        imported keep their existing flags.
      </p>
      <SaveLine saved={saved} error={error ?? loadError} />
    </Section>
  );
}

export default function SettingsPage() {
  const navigate = useNavigateTo();
  const [params] = useSearchParams();
  const [loaded, setLoaded] = useState(false);
  const [threshold, setThreshold] = useState(DEFAULT_THRESHOLD);
  const [branding, setBranding] = useState<Branding>(brandingFrom(null));
  const [communitySync, setCommunitySync] = useState(true);
  const [loadError, setLoadError] = useState<string | null>(null);

  useEffect(() => {
    api.getSettings().then(
      (doc) => {
        const t = doc.large_cash_threshold;
        setThreshold(typeof t === "number" && Number.isFinite(t) ? t : DEFAULT_THRESHOLD);
        setBranding(brandingFrom(doc.report_branding));
        setCommunitySync(doc.allow_community_sync !== false);
        setLoaded(true);
      },
      (err) => setLoadError((err instanceof Error && err.message) || "Failed to load settings"),
    );
  }, []);

  useEffect(() => {
    const section = params.get("section");
    if (section !== "keyword-rules" && section !== "ai-model") return;
    const timer = setTimeout(
      () => document.getElementById(section)?.scrollIntoView({ behavior: "smooth", block: "start" }),
      SECTION_SCROLL_DELAY_MS,
    );
    return () => clearTimeout(timer);
  }, [params]);

  return (
    <div className="page" data-testid="settings-page">
      <PageHeader
        title="Settings"
        left={
          <IconButton label="Back" onClick={() => navigate(-1)}>
            <ArrowLeft size={18} />
          </IconButton>
        }
      />
      <main className="page-body settings-page">
        <ThresholdSection loaded={loaded} initial={threshold} loadError={loadError} />
        <ModelSection />
        <KeywordRules />
        <CommunitySection loaded={loaded} initial={communitySync} />
        <BrandingSection branding={branding} onChange={setBranding} loaded={loaded} />
        <Section
          title="AI Content Feedback"
          intro="Kestrova uses a local AI engine (Qwen 2.5) to categorise transactions and reconstruct forensic narratives. If you see AI-generated content that is incorrect, misleading, or inappropriate — or hit any other problem — send us a report below. Tickets reach our support team and are reviewed individually."
        >
          <SupportForm source="desktop-settings" />
          <p className="field-help">
            All AI processing happens locally on your device — your report includes only the text you type above (plus
            your app version and platform), never your transaction data.
          </p>
        </Section>
      </main>
    </div>
  );
}
