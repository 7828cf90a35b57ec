// What the unreadable-statement dialog shows at each step, and the buttons
// that lead on from it.
import type { ReactNode } from "react";
import { SUPPORT_EMAIL } from "../../app/config";
import { Button, Field, Spinner } from "../../ui";
import { MAX_NOTE, type UnreadableFile, type UnreadableFlow } from "./useUnreadableFlow";

export function sizeKb(bytes: number | undefined): number {
  return Math.max(1, Math.round((bytes ?? 0) / 1024));
}

function Busy({ title, text }: { title: string; text: string }) {
  return (
    <div className="support-busy">
      <Spinner size="lg" />
      <strong>{title}</strong>
      <p className="muted small">{text}</p>
    </div>
  );
}

function Intro({ file }: { file: UnreadableFile }) {
  return (
    <>
      <h3 className="support-title">We couldn&apos;t read this statement</h3>
      <p className="mono small">{file.name}</p>
      <p className="small">
        Banks regularly change their statement layouts, and this one may use a template our parser hasn&apos;t learned
        yet.
      </p>
      <p className="small">
        We can create an <strong>anonymised copy</strong> of this statement on your device — every name, account number
        and address replaced with fakes, while the dates and amounts are kept so we can reproduce the layout. You review
        it first; with your approval we send<strong> only that anonymised copy</strong> to our technical team and get
        back to you with an update that reads this statement, usually <strong>within 48 hours</strong>.
      </p>
      <p className="small success-text">Your original statement never leaves your computer.</p>
    </>
  );
}

function PasswordAsked({ flow }: { flow: UnreadableFlow }) {
  return (
    <>
      <h3 className="support-title">This PDF is password-protected</h3>
      <p className="small">
        Enter the password so we can open the statement and build the anonymised copy. It&apos;s used on your device
        only and is never uploaded.
      </p>
      <input
        className="input"
        type="password"
        aria-label="PDF password"
        placeholder="PDF password"
        value={flow.password}
        onChange={(e) => flow.setPassword(e.target.value)}
      />
      {flow.passwordError && <p className="error-line">{flow.passwordError}</p>}
    </>
  );
}

function CannotCopy({ reason }: { reason: string | null }) {
  if (reason === "file_missing") {
    return (
      <>
        <h3 className="support-title">We can&apos;t find this file</h3>
        <p className="small">This file is no longer on disk — please re-add it and try again.</p>
      </>
    );
  }
  return (
    <>
      <h3 className="support-title">Couldn&apos;t create a safe copy</h3>
      <p className="small">
        We couldn&apos;t safely anonymise this particular PDF — it may be a scan or photo rather than a digital
        statement, so we can&apos;t reliably remove personal details. To protect your privacy,{" "}
        <strong>nothing was sent</strong>. If you&apos;d still like help, email {SUPPORT_EMAIL} and we&apos;ll arrange a
        secure way to share it.
      </p>
    </>
  );
}

function ReviewCopy({ flow }: { flow: UnreadableFlow }) {
  return (
    <>
      <h3 className="support-title">Review the anonymised copy</h3>
      <p className="small">
        Names, account numbers and addresses have been replaced with fakes; dates and amounts are unchanged so we can
        reproduce the layout. Please open it and check that no real personal details remain.{" "}
        <strong>Nothing has been sent yet.</strong>
      </p>
      <Button variant="secondary" onClick={() => void flow.openCopy()}>
        Open the anonymised copy{" "}
        <span className="muted">
          · {flow.copy?.page_count ?? 0} pages · {sizeKb(flow.copy?.size_bytes)} KB
        </span>
      </Button>
      {flow.note && <p className="small support-note">{flow.note}</p>}
      <Field
        label={
          <>
            Your email <span className="muted">(where we&apos;ll reply)</span>
          </>
        }
        type="email"
        placeholder="you@example.com"
        value={flow.email}
        onChange={(e) => flow.setEmail(e.target.value)}
      />
      <label className="field-label" htmlFor="support-extra">
        Anything else? <span className="muted">(optional)</span>
      </label>
      <textarea
        id="support-extra"
        className="input"
        rows={2}
        maxLength={MAX_NOTE}
        placeholder="e.g. which bank this is, or what looked wrong."
        value={flow.extra}
        onChange={(e) => flow.setExtra(e.target.value.slice(0, MAX_NOTE))}
      />
    </>
  );
}

function Received({ sentTo }: { sentTo: string | null }) {
  return (
    <>
      <h3 className="support-title">Thank you — we&apos;ve received it</h3>
      <p className="small">
        Your anonymised statement has been sent to our support team ({SUPPORT_EMAIL}). We&apos;ll add support for this
        layout and{sentTo ? ` reply to ${sentTo}` : " get back to you"}, usually within 48 hours.
      </p>
    </>
  );
}

function Failed({ error }: { error: string | null }) {
  return (
    <>
      <h3 className="support-title">Something went wrong</h3>
      <p className="small">{error || "Please try again."}</p>
    </>
  );
}

// A step's leading-on buttons: a way out, then the step's own action if it has one.
function Leave({ label, onClose, children }: { label: string; onClose: () => void; children?: ReactNode }) {
  if (!children) return <Button onClick={onClose}>{label}</Button>;
  return (
    <>
      <Button variant="secondary" onClick={onClose}>
        {label}
      </Button>
      {children}
    </>
  );
}

export function stepView(
  flow: UnreadableFlow,
  file: UnreadableFile,
  onClose: () => void,
): { body: ReactNode; footer: ReactNode } {
  switch (flow.step) {
    case "intro":
      return {
        body: <Intro file={file} />,
        footer: (
          <Leave label="No thank you" onClose={onClose}>
            <Button onClick={() => void flow.anonymise(null)}>Yes, obfuscate &amp; show me first</Button>
          </Leave>
        ),
      };
    case "anonymising":
      return {
        body: <Busy title="Creating an anonymised copy…" text="Replacing every name and account number with fakes." />,
        footer: null,
      };
    case "password":
      return {
        body: <PasswordAsked flow={flow} />,
        footer: (
          <Leave label="Cancel" onClose={onClose}>
            <Button disabled={!flow.password} onClick={() => void flow.anonymise(flow.password)}>
              Continue
            </Button>
          </Leave>
        ),
      };
    case "cannot":
      return { body: <CannotCopy reason={flow.reason} />, footer: <Leave label="Close" onClose={onClose} /> };
    case "review":
      return {
        body: <ReviewCopy flow={flow} />,
        footer: (
          <Leave label="Cancel" onClose={onClose}>
            <Button onClick={() => void flow.send()}>Approve &amp; send to support</Button>
          </Leave>
        ),
      };
    case "sending":
      return {
        body: (
          <Busy title="Sending to our support team…" text={`Uploading only the anonymised copy to ${SUPPORT_EMAIL}.`} />
        ),
        footer: null,
      };
    case "done":
      return { body: <Received sentTo={flow.sentTo} />, footer: <Leave label="Done" onClose={onClose} /> };
    case "error":
      return {
        body: <Failed error={flow.error} />,
        footer: (
          <Leave label="Close" onClose={onClose}>
            <Button onClick={flow.retry}>Try again</Button>
          </Leave>
        ),
      };
  }
}
