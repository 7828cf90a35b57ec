import { useEffect, useRef, useState, type DragEvent, type RefObject } from "react";
import { CircleAlert, Upload } from "lucide-react";
import type { ModelStatus, WorkspaceAccount } from "../../api/types";
import { isInsideShell, openDialog, STATEMENT_FILTER } from "../../lib/shellBridge";
import { useCaseStore } from "../../store/caseStore";
import { Spinner } from "../../ui";
import { engineNotInstalled, modelPercent, useModelStatus, type ModelStatusHook } from "./useModelStatus";

export const SHELL_DROP_EVENT = "kestrova-drop";
const NOT_INSTALLED_ALERT =
  "The local AI engine isn't installed yet, so statements can't be analysed. Retrying the download now — you'll be able to import as soon as it finishes.";

// The hook as it stands once its first status has come.
function settledHook(hook: ModelStatusHook, status: ModelStatus | null): ModelStatusHook {
  return { ...hook, status, isReady: status?.state === "ready", stalled: false };
}

// Imports wait for the local model; a user who tries meanwhile is told why. Before the
// first status the state is not known yet: the user's action waits for it.
async function importAllowed(model: ModelStatusHook): Promise<boolean> {
  const known = model.status !== null ? model : settledHook(model, await model.firstStatus());
  if (known.isReady) return true;
  if (engineNotInstalled(known)) {
    void model.retry();
    window.alert(NOT_INSTALLED_ALERT);
  } else {
    window.alert(
      `The AI engine is still being set up (${modelPercent(known.status)}% downloaded). Your import will be available as soon as that finishes. This only happens once.`,
    );
  }
  return false;
}

interface ZoneWording {
  title: string;
  text: string;
  tip: string | undefined;
}

// What the zone says while the card's statements are read and while the model is not ready.
export function zoneWording(parsing: boolean, model: ModelStatusHook): ZoneWording {
  const notInstalled = engineNotInstalled(model);
  const pct = modelPercent(model.status);
  const tip = notInstalled
    ? "The local AI engine isn't installed — Kestrova can't analyse statements without it. Click to retry."
    : model.isReady
      ? undefined
      : `AI engine downloading (${pct}%) — imports will unlock automatically when it finishes.`;
  if (parsing) return { title: "Processing statements…", text: "", tip };
  if (notInstalled)
    return {
      title: "AI engine not installed",
      text: "Required to analyse statements — click to retry the download.",
      tip,
    };
  if (model.isReady) return { title: "Drop statements here", text: "Click to browse PDFs", tip };
  return {
    title: "Setting up AI engine…",
    text: `Imports unlock when the AI engine finishes downloading (${pct}%).`,
    tip,
  };
}

// The page hands over paths the shell reported for a drop on this zone; the
// latest handler is the one called.
function useShellDrop(zone: RefObject<HTMLButtonElement | null>, onPaths: (paths: string[]) => void): void {
  const latest = useRef(onPaths);
  useEffect(() => {
    latest.current = onPaths;
  });
  useEffect(() => {
    const el = zone.current;
    if (!el) return;
    const handler = (e: Event) => latest.current((e as CustomEvent<string[]>).detail);
    el.addEventListener(SHELL_DROP_EVENT, handler);
    return () => el.removeEventListener(SHELL_DROP_EVENT, handler);
  }, [zone]);
}

export interface DropZoneProps {
  account: WorkspaceAccount;
  parsing: boolean;
  addPaths: (accountId: string, paths: string[]) => void;
  addFiles: (accountId: string, files: File[]) => Promise<void>;
}

// Where statements reach a card: a drop, the shell's file dialog or the page's file picker.
export function DropZone({ account, parsing, addPaths, addFiles }: DropZoneProps) {
  const port = useCaseStore((s) => s.sidecarPort);
  const model = useModelStatus();
  const notInstalled = engineNotInstalled(model);
  const picker = useRef<HTMLInputElement>(null);
  const zone = useRef<HTMLButtonElement>(null);
  const [dragOver, setDragOver] = useState(false);

  const browse = async () => {
    const inside = isInsideShell();
    if (inside && port === null) return;
    if (!(await importAllowed(model))) return;
    if (!inside) {
      picker.current?.click();
      return;
    }
    const chosen = await openDialog({ multiple: true, filters: [STATEMENT_FILTER] });
    if (chosen === null) return;
    addPaths(account.id, Array.isArray(chosen) ? chosen : [chosen]);
  };

  // Inside the shell a drop arrives as the shell's file-drop event with real
  // paths (the page handles it); the DOM drop only says where it landed.
  const onDrop = (e: DragEvent) => {
    e.preventDefault();
    setDragOver(false);
    if (isInsideShell()) return;
    // The drop's file list is emptied once the event is over.
    const files = [...e.dataTransfer.files];
    void importAllowed(model).then((ok) => (ok ? addFiles(account.id, files) : undefined));
  };

  useShellDrop(zone, (paths) => {
    if (port === null) return;
    void importAllowed(model).then((ok) => {
      if (ok) addPaths(account.id, paths);
    });
  });

  const wording = zoneWording(parsing, model);
  return (
    <>
      <button
        ref={zone}
        type="button"
        className={["drop-zone", dragOver ? "drop-zone-over" : "", notInstalled ? "drop-zone-blocked" : ""].join(" ")}
        title={wording.tip}
        data-testid="drop-zone"
        onClick={() => void browse()}
        onDragOver={(e) => {
          e.preventDefault();
          setDragOver(true);
        }}
        onDragLeave={() => setDragOver(false)}
        onDrop={onDrop}
      >
        {parsing ? <Spinner /> : notInstalled ? <CircleAlert size={22} /> : <Upload size={22} />}
        <span className="drop-title">{wording.title}</span>
        {wording.text && <span className="small muted">{wording.text}</span>}
      </button>
      <input
        ref={picker}
        type="file"
        accept=".pdf"
        multiple
        hidden
        data-testid="file-input"
        onChange={(e) => {
          const files = [...(e.target.files ?? [])];
          e.target.value = "";
          void addFiles(account.id, files);
        }}
      />
    </>
  );
}
