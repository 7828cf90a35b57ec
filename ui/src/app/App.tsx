import { useEffect, useState } from "react";
import { BrowserRouter } from "react-router";
import { setSidecarPortForClient } from "../api/http";
import { IdentityProvider } from "../identity/IdentityProvider";
import { startPortDiscovery } from "../lib/portDiscovery";
import { getBridge } from "../lib/shellBridge";
import { useCaseStore } from "../store/caseStore";
import { ToastProvider } from "../ui";
import { AppRoutes } from "./routes";
import { ServiceLostNotice } from "./ServiceLostNotice";
import { Splash } from "./Splash";
import { UpdateNotice } from "./UpdateNotice";
import { WelcomeDialog } from "./WelcomeDialog";

// How long the splash stays once the port is known, so it never just flickers.
export const SPLASH_HOLD_MS = 1200;

function storePort(port: number) {
  setSidecarPortForClient(port);
  useCaseStore.getState().setSidecarPort(port);
}

export default function App() {
  // Inside the shell the interface waits behind the splash for the service;
  // outside it (a plain browser) it shows at once and talks to port 8000.
  const [insideShell] = useState(() => getBridge() !== null);
  const [revealed, setRevealed] = useState(!insideShell);
  const [engineError, setEngineError] = useState<string | null>(null);
  const sidecarPort = useCaseStore((s) => s.sidecarPort);

  useEffect(() => {
    useCaseStore.getState().setSelectedFilePath("");
  }, []);

  useEffect(() => {
    const bridge = getBridge();
    if (!insideShell || !bridge) return;
    return startPortDiscovery(bridge, { onPort: storePort, onError: setEngineError });
  }, [insideShell]);

  useEffect(() => {
    if (revealed || sidecarPort === null) return;
    const timer = setTimeout(() => setRevealed(true), SPLASH_HOLD_MS);
    return () => clearTimeout(timer);
  }, [revealed, sidecarPort]);

  return (
    <IdentityProvider>
      <BrowserRouter>
        <ToastProvider>
          {!revealed && <Splash engineError={engineError} />}
          <div
            className={insideShell ? "main-container main-fade-in" : "main-container"}
            hidden={!revealed}
            data-revealed={revealed}
          >
            {revealed && (
              <>
                <WelcomeDialog />
                <ServiceLostNotice />
                <UpdateNotice />
                <AppRoutes />
              </>
            )}
          </div>
        </ToastProvider>
      </BrowserRouter>
    </IdentityProvider>
  );
}
