import { useState } from "react";
import { Button, Dialog } from "../../ui";

export interface PasswordRequest {
  fileName: string;
  error?: string;
}

// Asks for the password of an encrypted statement; null answers "cancel".
export function PasswordPrompt({
  request,
  onAnswer,
}: {
  request: PasswordRequest | null;
  onAnswer: (password: string | null) => void;
}) {
  return request ? (
    <PasswordForm key={`${request.fileName}|${request.error ?? ""}`} request={request} onAnswer={onAnswer} />
  ) : null;
}

function PasswordForm({
  request,
  onAnswer,
}: {
  request: PasswordRequest;
  onAnswer: (password: string | null) => void;
}) {
  const [password, setPassword] = useState("");
  return (
    <Dialog
      open
      title="Password-protected PDF"
      onClose={() => onAnswer(null)}
      footer={
        <>
          <Button variant="secondary" onClick={() => onAnswer(null)}>
            Cancel
          </Button>
          <Button type="submit" form="pdf-password-form" disabled={password === ""}>
            Unlock
          </Button>
        </>
      }
    >
      <form
        id="pdf-password-form"
        className="stack gap-sm"
        onSubmit={(e) => {
          e.preventDefault();
          if (password !== "") onAnswer(password);
        }}
      >
        <p className="file-name" title={request.fileName}>
          {request.fileName}
        </p>
        <p className="small muted">
          This statement is encrypted. Enter the password supplied by your bank to open it. The password is used on your
          device only and is never uploaded.
        </p>
        <input
          className="input"
          type="password"
          placeholder="PDF password"
          aria-label="PDF password"
          autoComplete="off"
          value={password}
          onChange={(e) => setPassword(e.target.value)}
        />
        {request.error && <p className="error-line">{request.error}</p>}
      </form>
    </Dialog>
  );
}
