import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { PRODUCT_SITE_URL } from "../app/config";
import { isInsideShell, openInBrowser } from "../lib/shellBridge";
import { useCaseStore } from "../store/caseStore";
import { embeddedConfig, type CloudUser, type IdentityBackend, type SupportTicket } from "./backend";
import { FakeIdentityBackend } from "./fakeBackend";

// Who is signed in, as the pages see it. Sign-in is optional; without a cloud
// configuration nobody can sign in, the state is settled at once (so the
// route guard never waits) and the workspace scope is the anonymous one.
export interface Identity {
  loading: boolean;
  user: CloudUser | null;
  // False when this build has no cloud identity at all.
  available: boolean;
  loginWithEmail: (email: string, password: string) => Promise<void>;
  loginWithGoogle: () => Promise<void>;
  logout: () => Promise<void>;
  // The signed-in user's ID token, or null when nobody is signed in.
  getToken: () => Promise<string | null>;
  getIdToken: () => Promise<string | null>;
  submitTicket: (ticket: SupportTicket) => Promise<void>;
}

export const ANONYMOUS_SCOPE = "anonymous";
export const NOT_AVAILABLE = "Sign-in is not available in this build.";
// The browser sign-in waits this long for the web page to finish.
export const HANDSHAKE_TIMEOUT_MS = 300_000;
// A cloud write that has not been acknowledged by then counts as failed.
export const CLOUD_WRITE_TIMEOUT_MS = 15_000;
// The first sign-in state normally comes from local storage at once; the
// splash never waits longer than this for it.
const FIRST_STATE_LIMIT_MS = 10_000;

const unavailable = () => Promise.reject(new Error(NOT_AVAILABLE));
const anonymous: Identity = {
  loading: false,
  user: null,
  available: false,
  loginWithEmail: unavailable,
  loginWithGoogle: unavailable,
  logout: async () => {},
  getToken: () => Promise.resolve(null),
  getIdToken: () => Promise.resolve(null),
  submitTicket: unavailable,
};
const IdentityContext = createContext<Identity>(anonymous);

export function withTimeout<T>(work: Promise<T>, ms: number, message: string): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(message)), ms);
    work.then(
      (v) => {
        clearTimeout(timer);
        resolve(v);
      },
      (e) => {
        clearTimeout(timer);
        // eslint-disable-next-line @typescript-eslint/prefer-promise-reject-errors -- the work's own reason, passed on as it came
        reject(e);
      },
    );
  });
}

// A handshake id nobody can guess: whoever knows it can read the token.
export function handshakeId(): string {
  if (typeof crypto.randomUUID === "function") return crypto.randomUUID();
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  return [...bytes].map((b) => b.toString(16).padStart(2, "0")).join("");
}

export type BackendSource = () => IdentityBackend | Promise<IdentityBackend | null> | null;

// The backend this build has: the fake in builds made for browser tests, the
// real client library when a configuration is embedded, else none.
export const defaultBackend: BackendSource = () => {
  if (import.meta.env.VITE_KESTROVA_IDENTITY === "fake") {
    const fake = new FakeIdentityBackend();
    window.__identityFake = fake;
    return fake;
  }
  const config = embeddedConfig(import.meta.env.VITE_KESTROVA_CLOUD_CONFIG);
  if (!config) return null;
  return import("./firebaseBackend").then(
    (m) => m.firebaseBackend(config),
    (err) => {
      console.warn("Cloud identity could not start:", err);
      return null;
    },
  );
};

export function IdentityProvider({
  children,
  backend: source = defaultBackend,
}: {
  children: ReactNode;
  backend?: BackendSource;
}) {
  const [started] = useState(() => {
    try {
      return source();
    } catch (err) {
      console.warn("Cloud identity could not start:", err);
      return null;
    }
  });
  const [backend, setBackend] = useState<IdentityBackend | null>(started instanceof Promise ? null : started);
  const [loading, setLoading] = useState(started !== null);
  const [user, setUser] = useState<CloudUser | null>(null);

  useEffect(() => {
    if (!(started instanceof Promise)) return;
    let live = true;
    void started.then((b) => {
      if (!live) return;
      setBackend(b);
      if (!b) setLoading(false);
    });
    return () => {
      live = false;
    };
  }, [started]);

  useEffect(() => {
    if (!backend) return;
    const limit = setTimeout(() => setLoading(false), FIRST_STATE_LIMIT_MS);
    let unsubscribe: () => void = () => {};
    try {
      unsubscribe = backend.onUserChanged((u) => {
        clearTimeout(limit);
        setUser(u);
        setLoading(false);
      });
    } catch (err) {
      console.warn("Cloud identity could not start:", err);
      clearTimeout(limit);
      void Promise.resolve().then(() => setLoading(false));
    }
    return () => {
      clearTimeout(limit);
      unsubscribe();
    };
  }, [backend]);

  // The workspace follows the signed-in user, once the service can be reached
  // and never twice in a row for the same scope.
  const port = useCaseStore((s) => s.sidecarPort);
  const reachable = port !== null || !isInsideShell();
  const scope = user?.uid ?? ANONYMOUS_SCOPE;
  const lastScope = useRef<string | null>(null);
  useEffect(() => {
    if (loading || !reachable || lastScope.current === scope) return;
    lastScope.current = scope;
    useCaseStore
      .getState()
      .initializeWorkspace(scope)
      .catch((err) => console.error("Failed to initialise workspace for scope", scope, err));
  }, [loading, reachable, scope]);

  const loginWithGoogle = useCallback(async () => {
    if (!backend) throw new Error(NOT_AVAILABLE);
    const id = handshakeId();
    try {
      await withTimeout(backend.createHandshake(id), CLOUD_WRITE_TIMEOUT_MS, "timed out");
    } catch (err) {
      console.error("Failed to create auth session:", err);
      throw new Error("Could not start sign-in. Please check your network.", { cause: err });
    }
    await openInBrowser(`${PRODUCT_SITE_URL}/desktop-auth?session=${encodeURIComponent(id)}`);
    let stop: () => void = () => {};
    let timer: ReturnType<typeof setTimeout> | undefined;
    try {
      const token = await new Promise<string>((resolve, reject) => {
        timer = setTimeout(() => reject(new Error("Sign-in timed out. Please try again.")), HANDSHAKE_TIMEOUT_MS);
        stop = backend.watchHandshake(id, resolve, reject);
      });
      await backend.signInWithCustomToken(token);
    } finally {
      clearTimeout(timer);
      stop();
      backend.deleteHandshake(id).catch((err) => console.warn("Failed to delete auth session doc:", err));
    }
  }, [backend]);

  const value = useMemo<Identity>(() => {
    if (!backend) return { ...anonymous, loading };
    const token = () => (user ? backend.idToken() : Promise.resolve(null));
    return {
      loading,
      user,
      available: true,
      loginWithEmail: async (email, password) => {
        try {
          await backend.signInWithEmail(email, password);
        } catch (err) {
          console.warn("Email login failed:", err);
          throw err;
        }
      },
      loginWithGoogle,
      logout: async () => {
        try {
          await backend.signOut();
        } catch (err) {
          console.error("Logout failed:", err);
        }
      },
      getToken: token,
      getIdToken: token,
      submitTicket: (ticket) => withTimeout(backend.addTicket(ticket), CLOUD_WRITE_TIMEOUT_MS, "timed out"),
    };
  }, [backend, loading, user, loginWithGoogle]);

  return <IdentityContext.Provider value={value}>{children}</IdentityContext.Provider>;
}

export function useIdentity(): Identity {
  return useContext(IdentityContext);
}
