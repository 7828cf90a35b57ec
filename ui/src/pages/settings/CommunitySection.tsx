import { useState } from "react";
import * as api from "../../api";
import { SaveLine, savedAt, Section } from "./parts";

// The user's consent to community sharing, which they can withdraw at any time.
export function CommunitySection({ loaded, initial }: { loaded: boolean; initial: boolean }) {
  const [allowed, setAllowed] = useState(initial);
  const [shown, setShown] = useState(initial);
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  if (shown !== initial) {
    setShown(initial);
    setAllowed(initial);
  }

  const change = async (next: boolean) => {
    setSaving(true);
    setError(null);
    try {
      const doc = await api.saveSettings({ allow_community_sync: next });
      setAllowed(doc.allow_community_sync !== false);
      setSaved(savedAt());
    } catch (err) {
      setError((err instanceof Error && err.message) || "Save failed");
    } finally {
      setSaving(false);
    }
  };

  return (
    <Section
      title="Community Learning"
      intro="When you correct a category and name the merchant, Kestrova can share that merchant pattern with the Kestrova community so that other users' imports get it right too."
    >
      <label className="row gap-sm">
        <input
          type="checkbox"
          checked={allowed}
          disabled={!loaded || saving}
          onChange={(e) => void change(e.target.checked)}
        />
        Share my merchant corrections with the community
      </label>
      <p className="field-help">
        What is shared: the merchant keyword you typed, its category and the description with account numbers and
        personal names removed. Never your statements, balances, amounts or account holders. When this is off, nothing
        about your corrections leaves this computer.
      </p>
      <SaveLine saved={saved} error={error} />
    </Section>
  );
}
