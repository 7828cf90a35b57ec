import { useEffect, useState } from "react";
import { X } from "lucide-react";
import { checkForUpdate, downloadAndInstall, isInsideShell, restartApp, type UpdateInfo } from "../lib/shellBridge";
import { Button, IconButton, Progress } from "../ui";
import { nextCount, START_COUNT, updateErrorMessage } from "./updateProgress";

// Waits a little after start so the check never competes with the first view.
export const UPDATE_CHECK_DELAY_MS = 5000;

export function UpdateNotice() {
  const [update, setUpdate] = useState<UpdateInfo | null>(null);
  const [hidden, setHidden] = useState(false);
  const [installing, setInstalling] = useState(false);
  const [percent, setPercent] = useState(0);
  const [failure, setFailure] = useState<string | null>(null);

  useEffect(() => {
    if (!isInsideShell()) return;
    let live = true;
    const timer = setTimeout(() => {
      checkForUpdate().then(
        (found) => live && setUpdate(found),
        (err) => console.warn("Update check failed:", err),
      );
    }, UPDATE_CHECK_DELAY_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, []);

  if (!update || hidden) return null;

  const install = async () => {
    setFailure(null);
    setInstalling(true);
    setPercent(0);
    let count = START_COUNT;
    try {
      await downloadAndInstall(update, (event) => {
        count = nextCount(count, event);
        setPercent(count.percent);
      });
      await restartApp();
    } catch (err) {
      console.error("[Kestrova updater] downloadAndInstall failed:", err);
      setFailure(`Update failed: ${updateErrorMessage(err)}`);
      setInstalling(false);
    }
  };

  return (
    <div className="update-notice card card-padded" role="alert">
      <div className="row between">
        <strong>Kestrova update available</strong>
        <IconButton label="Dismiss update notice" onClick={() => setHidden(true)} disabled={installing}>
          <X size={16} />
        </IconButton>
      </div>
      <p className="small">
        {"A new signed version v" +
          update.version +
          " is available. The update is verified before install and the app will relaunch automatically."}
      </p>
      {failure && <p className="error-line">{failure}</p>}
      {installing ? (
        <div className="stack gap-xs">
          <Progress value={percent} label="Update download" />
          <span className="small muted">
            {percent >= 100 ? "Installing & relaunching…" : `Downloading… ${percent}%`}
          </span>
        </div>
      ) : (
        <div className="row gap-sm end">
          <Button variant="ghost" size="sm" onClick={() => setHidden(true)}>
            Later
          </Button>
          <Button size="sm" onClick={() => void install()}>
            Update now
          </Button>
        </div>
      )}
    </div>
  );
}
