import { useEffect, useState } from "react";
import { onServiceLost, serviceLost } from "../api/serviceLost";
import { Alert, Button } from "../ui";

export function ServiceLostNotice() {
  const [lost, setLost] = useState(serviceLost);
  useEffect(() => onServiceLost(() => setLost(true)), []);
  if (!lost) return null;
  return (
    <div className="service-lost-notice">
      <Alert
        variant="error"
        title="This window has lost its analysis service"
        action={
          <Button size="sm" autoFocus onClick={() => window.location.reload()}>
            Reload window
          </Button>
        }
      >
        The service was restarted or stopped, so nothing you do here can be saved. Reload the window to reconnect;
        changes since the last save may be lost.
      </Alert>
    </div>
  );
}
