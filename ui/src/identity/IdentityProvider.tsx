import { createContext, useContext, useEffect, useMemo, type ReactNode } from "react";
import { isInsideShell } from "../lib/shellBridge";
import { useCaseStore } from "../store/caseStore";

// Who is signed in, as the pages see it. Without a cloud configuration nobody
// can sign in: the state is settled at once (so the route guard never waits)
// and the workspace scope is the anonymous one.
export interface Identity {
  loading: boolean;
  user: { uid: string } | null;
  // The signed-in user's ID token, or null when nobody is signed in.
  getIdToken: () => Promise<string | null>;
}

const anonymous: Identity = { loading: false, user: null, getIdToken: async () => null };
const IdentityContext = createContext<Identity>(anonymous);

export const ANONYMOUS_SCOPE = "anonymous";

export function IdentityProvider({ children }: { children: ReactNode }) {
  const port = useCaseStore((s) => s.sidecarPort);
  const reachable = port !== null || !isInsideShell();
  const scope = ANONYMOUS_SCOPE;

  useEffect(() => {
    if (!reachable) return;
    void useCaseStore.getState().initializeWorkspace(scope);
  }, [reachable, scope]);

  const value = useMemo(() => anonymous, []);
  return <IdentityContext.Provider value={value}>{children}</IdentityContext.Provider>;
}

export function useIdentity(): Identity {
  return useContext(IdentityContext);
}
