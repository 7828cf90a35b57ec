import { X } from "lucide-react";
import { Button, Progress } from "../../ui";
import type { ToastState } from "./useUndoToast";

// A categorisation run's progress, and the last failure.
export function RunStatus({
  busy,
  progress,
  error,
}: {
  busy: boolean;
  progress: { current: number; total: number } | null;
  error: string | null;
}) {
  return (
    <>
      {busy && (
        <div className="overview-progress">
          <span className="small">
            {progress ? `Categorising ${progress.current}/${progress.total}…` : "Analysing…"}
          </span>
          <Progress value={progress ? (progress.current / progress.total) * 100 : null} label="Categorising" />
        </div>
      )}
      {error && (
        <div className="analysis-error" role="alert">
          {error}
        </div>
      )}
    </>
  );
}

// The notice after a change, with its undo while it lasts.
export function AnalysisToast({
  toast,
  undoing,
  onUndo,
  onDismiss,
}: {
  toast: ToastState;
  undoing: boolean;
  onUndo: () => void;
  onDismiss: () => void;
}) {
  return (
    <div className="analysis-toast toast" role="status" data-testid="analysis-toast">
      <span>{toast.message}</span>
      {toast.undo && (
        <Button size="sm" variant="secondary" loading={undoing} onClick={onUndo}>
          {undoing ? "Undoing…" : "Undo"}
        </Button>
      )}
      <button type="button" className="toast-close" aria-label="Dismiss" onClick={onDismiss}>
        <X size={14} />
      </button>
    </div>
  );
}
