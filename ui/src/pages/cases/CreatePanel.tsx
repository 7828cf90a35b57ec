import { useState } from "react";
import { X } from "lucide-react";
import { useCaseStore } from "../../store/caseStore";
import { Button, IconButton } from "../../ui";
import { CASE_NAME_PLACEHOLDER, errorText } from "./texts";

export function CreatePanel({ onClose }: { onClose: () => void }) {
  const [name, setName] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const create = async () => {
    const trimmed = name.trim();
    if (!trimmed) {
      setError("Case name is required");
      return;
    }
    setBusy(true);
    setError(null);
    try {
      await useCaseStore.getState().createAndSwitchEntity(trimmed);
      setName("");
      onClose();
    } catch (err) {
      console.error("Failed to create entity:", err);
      setError(errorText(err, "Create failed"));
    } finally {
      setBusy(false);
    }
  };

  return (
    <form
      className="stack gap-sm create-panel"
      onSubmit={(e) => {
        e.preventDefault();
        void create();
      }}
    >
      <div className="row between">
        <strong>New Case</strong>
        <IconButton label="Close" onClick={onClose}>
          <X size={16} />
        </IconButton>
      </div>
      <label className="field-label" htmlFor="create-panel-name">
        Case name
      </label>
      <input
        id="create-panel-name"
        className="input"
        placeholder={CASE_NAME_PLACEHOLDER}
        value={name}
        autoFocus
        onChange={(e) => setName(e.target.value)}
      />
      {error && <p className="error-line">{error}</p>}
      <div className="row gap-sm end">
        <Button size="sm" variant="secondary" onClick={onClose}>
          Cancel
        </Button>
        <Button size="sm" type="submit" disabled={busy || name.trim() === ""}>
          {busy ? "Creating…" : "Create"}
        </Button>
      </div>
    </form>
  );
}
