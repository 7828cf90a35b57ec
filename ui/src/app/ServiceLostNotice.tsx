import { useEffect, useState } from "react";
import { onServiceLost, serviceLost } from "../api/serviceLost";
import { Commands, invoke, isInsideShell } from "../lib/shellBridge";
import { Alert, Button } from "../ui";

// Inside the shell a reload alone would reconnect to the same lost service and show an empty
// case: the shell first starts a new service for this window (or says why it could not).
async function restartServiceAndReload(): Promise<void> {
  if (isInsideShell()) await invoke(Commands.restartSidecar);
  window.location.reload();
}

export function ServiceLostNotice() {
  const [lost, setLost] = useState(serviceLost);
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  useEffect(() => onServiceLost(() => setLost(true)), []);
  if (!lost) return null;
  const reload = () => {
    setBusy(true);
    setFailure(null);
    restartServiceAndReload().catch((err: unknown) => {
      setFailure(err instanceof Error ? err.message : String(err));
      setBusy(false);
    });
  };
  return (
    <div className="service-lost-notice">
      <Alert
        variant="error"
        title="This window has lost its analysis service"
        action={
          <Button size="sm" autoFocus disabled={busy} onClick={reload}>
            Reload window
          </Button>
        }
      >
        The service was restarted or stopped, so nothing you do here can be saved. Reload the window to reconnect;
        changes since the last save may be lost.
        {failure !== null && <p>The analysis service could not be started: {failure}</p>}
      </Alert>
    </div>
  );
}
