import { useState } from "react";
import * as api from "../../api";
import { SUPPORT_EMAIL } from "../../app/config";
import { useIdentity } from "../../identity/IdentityProvider";
import { Button, Dialog, Field, Spinner } from "../../ui";
import { appVersion, platformOf } from "./platform";
import "./support.css";

export interface UnreadableFile {
  path: string;
  name: string;
  error?: string;
  errorCode?: string;
}

type Step = "intro" | "anonymising" | "password" | "cannot" | "review" | "sending" | "done" | "error";

type Copy = api.AnonymisedCopy & { token: string };

export const MAX_NOTE = 2000;

export function sizeKb(bytes: number | undefined): number {
  return Math.max(1, Math.round((bytes ?? 0) / 1024));
}

const message = (err: unknown, fallback: string) => (err instanceof Error && err.message) || fallback;

// Has the service make an anonymised copy of a statement that did not
// import, shows it to the user and, on approval, sends only that copy.
export function UnreadableStatementFlow({ file, onClose }: { file: UnreadableFile; onClose: () => void }) {
  const { user } = useIdentity();
  const [step, setStep] = useState<Step>("intro");
  const [copy, setCopy] = useState<Copy | null>(null);
  const [reason, setReason] = useState<string | null>(null);
  const [password, setPassword] = useState("");
  const [passwordError, setPasswordError] = useState<string | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const [email, setEmail] = useState(user?.email ?? "");
  const [extra, setExtra] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [sentTo, setSentTo] = useState<string | null>(null);

  const anonymise = async (pw: string | null) => {
    setStep("anonymising");
    setPasswordError(null);
    try {
      const reply = await api.anonymiseForSupport(file.path, pw);
      if (reply.ok && typeof reply.token === "string") {
        setCopy({ ...reply, token: reply.token });
        setStep("review");
      } else if (reply.reason === "password_required") {
        if (pw) setPasswordError("That password didn't open the PDF. Please try again.");
        setStep("password");
      } else {
        setReason(typeof reply.reason === "string" ? reply.reason : null);
        setStep("cannot");
      }
    } catch (err) {
      setError(message(err, "Could not create the anonymised copy."));
      setStep("error");
    }
  };

  const openCopy = async () => {
    if (!copy) return;
    const fallback = () =>
      setNote(
        copy.preview_path
          ? `Couldn't open it automatically. You'll find it here:\n${copy.preview_path}`
          : "Couldn't open the preview automatically.",
      );
    try {
      const reply = await api.openSupport(copy.token);
      if (!reply.ok) fallback();
    } catch {
      fallback();
    }
  };

  const send = async () => {
    if (!copy) return;
    setStep("sending");
    const contact = email.trim() || user?.email || "";
    const record: api.SupportSubmission = {
      token: copy.token,
      original_filename: file.name,
      app_version: await appVersion(),
      platform: platformOf(navigator.userAgent),
      parser_error: file.error ?? null,
      parser_error_code: file.errorCode ?? null,
    };
    if (contact) record.contact_email = contact;
    if (extra.trim()) record.note = extra.trim().slice(0, MAX_NOTE);
    if (user) record.uid = user.uid;
    try {
      const reply = await api.submitSupport(record);
      if (reply.ok) {
        setSentTo(contact || null);
        setStep("done");
      } else {
        setError(
          typeof reply.error === "string" && reply.error
            ? reply.error
            : "The upload didn't go through. Please try again.",
        );
        setStep("error");
      }
    } catch (err) {
      setError(message(err, "Network error — please try again."));
      setStep("error");
    }
  };

  const busy = (title: string, text: string) => (
    <div className="support-busy">
      <Spinner size="lg" />
      <strong>{title}</strong>
      <p className="muted small">{text}</p>
    </div>
  );

  let body;
  let footer = null;
  switch (step) {
    case "intro":
      body = (
        <>
          <h3 className="support-title">We couldn&apos;t read this statement</h3>
          <p className="mono small">{file.name}</p>
          <p className="small">
            Banks regularly change their statement layouts, and this one may use a template our parser hasn&apos;t
            learned yet.
          </p>
          <p className="small">
            We can create an <strong>anonymised copy</strong> of this statement on your device — every name, account
            number and address replaced with fakes, while the dates and amounts are kept so we can reproduce the layout.
            You review it first; with your approval we send<strong> only that anonymised copy</strong> to our technical
            team and get back to you with an update that reads this statement, usually <strong>within 48 hours</strong>.
          </p>
          <p className="small success-text">Your original statement never leaves your computer.</p>
        </>
      );
      footer = (
        <>
          <Button variant="secondary" onClick={onClose}>
            No thank you
          </Button>
          <Button onClick={() => void anonymise(null)}>Yes, obfuscate &amp; show me first</Button>
        </>
      );
      break;
    case "anonymising":
      body = busy("Creating an anonymised copy…", "Replacing every name and account number with fakes.");
      break;
    case "password":
      body = (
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
            value={password}
            onChange={(e) => setPassword(e.target.value)}
          />
          {passwordError && <p className="error-line">{passwordError}</p>}
        </>
      );
      footer = (
        <>
          <Button variant="secondary" onClick={onClose}>
            Cancel
          </Button>
          <Button disabled={!password} onClick={() => void anonymise(password)}>
            Continue
          </Button>
        </>
      );
      break;
    case "cannot":
      body =
        reason === "file_missing" ? (
          <>
            <h3 className="support-title">We can&apos;t find this file</h3>
            <p className="small">This file is no longer on disk — please re-add it and try again.</p>
          </>
        ) : (
          <>
            <h3 className="support-title">Couldn&apos;t create a safe copy</h3>
            <p className="small">
              We couldn&apos;t safely anonymise this particular PDF — it may be a scan or photo rather than a digital
              statement, so we can&apos;t reliably remove personal details. To protect your privacy,{" "}
              <strong>nothing was sent</strong>. If you&apos;d still like help, email {SUPPORT_EMAIL} and we&apos;ll
              arrange a secure way to share it.
            </p>
          </>
        );
      footer = <Button onClick={onClose}>Close</Button>;
      break;
    case "review":
      body = (
        <>
          <h3 className="support-title">Review the anonymised copy</h3>
          <p className="small">
            Names, account numbers and addresses have been replaced with fakes; dates and amounts are unchanged so we
            can reproduce the layout. Please open it and check that no real personal details remain.{" "}
            <strong>Nothing has been sent yet.</strong>
          </p>
          <Button variant="secondary" onClick={() => void openCopy()}>
            Open the anonymised copy{" "}
            <span className="muted">
              · {copy?.page_count ?? 0} pages · {sizeKb(copy?.size_bytes)} KB
            </span>
          </Button>
          {note && <p className="small support-note">{note}</p>}
          <Field
            label={
              <>
                Your email <span className="muted">(where we&apos;ll reply)</span>
              </>
            }
            type="email"
            placeholder="you@example.com"
            value={email}
            onChange={(e) => setEmail(e.target.value)}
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
            value={extra}
            onChange={(e) => setExtra(e.target.value.slice(0, MAX_NOTE))}
          />
        </>
      );
      footer = (
        <>
          <Button variant="secondary" onClick={onClose}>
            Cancel
          </Button>
          <Button onClick={() => void send()}>Approve &amp; send to support</Button>
        </>
      );
      break;
    case "sending":
      body = busy("Sending to our support team…", `Uploading only the anonymised copy to ${SUPPORT_EMAIL}.`);
      break;
    case "done":
      body = (
        <>
          <h3 className="support-title">Thank you — we&apos;ve received it</h3>
          <p className="small">
            Your anonymised statement has been sent to our support team ({SUPPORT_EMAIL}). We&apos;ll add support for
            this layout and{sentTo ? ` reply to ${sentTo}` : " get back to you"}, usually within 48 hours.
          </p>
        </>
      );
      footer = <Button onClick={onClose}>Done</Button>;
      break;
    case "error":
      body = (
        <>
          <h3 className="support-title">Something went wrong</h3>
          <p className="small">{error || "Please try again."}</p>
        </>
      );
      footer = (
        <>
          <Button variant="secondary" onClick={onClose}>
            Close
          </Button>
          <Button onClick={() => (copy ? setStep("review") : void anonymise(null))}>Try again</Button>
        </>
      );
      break;
  }

  return (
    <Dialog open title="Help us support this statement" onClose={onClose} footer={footer} width={540}>
      <div className="stack gap-sm" data-step={step}>
        {body}
      </div>
    </Dialog>
  );
}
