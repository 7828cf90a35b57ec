// The state of the unreadable-statement flow: the anonymised copy the service
// made, the password it asked for, the reply address and note, and the
// requests that make, open and send that copy.
import { useState } from "react";
import * as api from "../../api";
import type { CloudUser } from "../../identity/backend";
import { useIdentity } from "../../identity/IdentityProvider";
import { appVersion, platformOf } from "./platform";
import { errorText } from "../cases/texts";

export interface UnreadableFile {
  path: string;
  name: string;
  error?: string;
  errorCode?: string;
}

export type Step = "intro" | "anonymising" | "password" | "cannot" | "review" | "sending" | "done" | "error";

type Copy = api.AnonymisedCopy & { token: string };

export const MAX_NOTE = 2000;

// What is sent with the copy: the statement's name and why it did not
// import, the app it came from, and whatever the user chose to add.
async function submission(
  copy: Copy,
  file: UnreadableFile,
  contact: string,
  extra: string,
  user: CloudUser | null,
): Promise<api.SupportSubmission> {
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
  return record;
}

export function useUnreadableFlow(file: UnreadableFile) {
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

  const fail = (text: string) => {
    setError(text);
    setStep("error");
  };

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
      fail(errorText(err, "Could not create the anonymised copy."));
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
    const record = await submission(copy, file, contact, extra, user);
    try {
      const reply = await api.submitSupport(record);
      if (reply.ok) {
        setSentTo(contact || null);
        setStep("done");
      } else {
        fail(
          typeof reply.error === "string" && reply.error
            ? reply.error
            : "The upload didn't go through. Please try again.",
        );
      }
    } catch (err) {
      fail(errorText(err, "Network error — please try again."));
    }
  };

  const retry = () => (copy ? setStep("review") : void anonymise(null));

  return {
    step,
    copy,
    reason,
    password,
    setPassword,
    passwordError,
    note,
    email,
    setEmail,
    extra,
    setExtra,
    error,
    sentTo,
    anonymise,
    openCopy,
    send,
    retry,
  };
}

export type UnreadableFlow = ReturnType<typeof useUnreadableFlow>;
