import { useState } from "react";
import { NOT_AVAILABLE, useIdentity } from "../../identity/IdentityProvider";
import { Button, Field } from "../../ui";
import { appVersion, platformOf } from "./platform";

export const MAX_MESSAGE = 5000;

// Reports go through the cloud sign-in service; a build without it cannot send one.
export const CANNOT_SEND = `${NOT_AVAILABLE} Reports can't be sent from this copy of Kestrova.`;

const CATEGORIES = [
  ["ai_content", "AI-generated content issue"],
  ["bug", "Bug report"],
  ["feature", "Feature request"],
  ["other", "Other"],
] as const;

function TicketSent({ sentTo, onAnother }: { sentTo: string | null; onAnother: () => void }) {
  return (
    <div className="support-done" data-testid="support-done">
      <strong>Report submitted — thank you.</strong>
      <p className="small">Our support team will review it{sentTo ? ` and may follow up at ${sentTo}` : ""}.</p>
      <button type="button" className="link-btn" onClick={onAnother}>
        Submit another report
      </button>
    </div>
  );
}

function CategorySelect({ id, value, onChange }: { id: string; value: string; onChange: (v: string) => void }) {
  return (
    <div className="field">
      <label className="field-label" htmlFor={id}>
        Category
      </label>
      <select id={id} className="input" value={value} onChange={(e) => onChange(e.target.value)}>
        {CATEGORIES.map(([v, l]) => (
          <option key={v} value={v}>
            {l}
          </option>
        ))}
      </select>
    </div>
  );
}

export function SupportForm({ source = "desktop", category = "ai_content" }: { source?: string; category?: string }) {
  const { user, submitTicket, available } = useIdentity();
  const [type, setType] = useState(category);
  const [message, setMessage] = useState("");
  // Until the user types, the signed-in user's address stands in.
  const [typed, setEmail] = useState<string | null>(null);
  const email = typed ?? user?.email ?? "";
  const [sending, setSending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [sentTo, setSentTo] = useState<string | null | undefined>(undefined);

  const submit = async () => {
    const text = message.trim();
    if (!text) {
      setError("Please describe the issue before submitting.");
      return;
    }
    setSending(true);
    setError(null);
    const replyTo = email.trim() || user?.email || null;
    try {
      await submitTicket({
        type,
        message: text.slice(0, MAX_MESSAGE),
        uid: user?.uid ?? null,
        email: replyTo,
        app_version: await appVersion(),
        platform: platformOf(navigator.userAgent),
        status: "open",
        source,
      });
      setMessage("");
      setSentTo(replyTo);
    } catch (err) {
      console.error("Failed to submit support ticket:", err);
      setError("Could not submit your report. Please check your connection and try again.");
    } finally {
      setSending(false);
    }
  };

  if (sentTo !== undefined) return <TicketSent sentTo={sentTo} onAnother={() => setSentTo(undefined)} />;

  return (
    <div className="stack gap-md support-form">
      <CategorySelect id={`support-type-${source}`} value={type} onChange={setType} />
      <div className="field">
        <label className="field-label" htmlFor={`support-message-${source}`}>
          Describe the issue
        </label>
        <textarea
          id={`support-message-${source}`}
          className="input"
          rows={5}
          maxLength={MAX_MESSAGE}
          placeholder="What happened? For AI content, tell us where you saw it, what the AI generated, and what it should have been."
          value={message}
          onChange={(e) => setMessage(e.target.value)}
        />
        <span className="muted small support-count">
          {message.length}/{MAX_MESSAGE}
        </span>
      </div>
      <Field
        label={
          <>
            Your email <span className="muted">(optional — so we can reply)</span>
          </>
        }
        type="email"
        placeholder="you@example.com"
        value={email}
        onChange={(e) => setEmail(e.target.value)}
      />
      {error && <p className="error-line">{error}</p>}
      {!available && (
        <p className="small muted" data-testid="support-unavailable">
          {CANNOT_SEND}
        </p>
      )}
      <div>
        <Button
          loading={sending}
          disabled={!available || sending || message.trim() === ""}
          onClick={() => void submit()}
        >
          {sending ? "Submitting…" : "Submit report"}
        </Button>
      </div>
    </div>
  );
}
