// What the interface needs of the cloud identity service, behind one
// interface: the real client library when the build embeds a cloud
// configuration, a scripted fake in tests, and nothing at all otherwise.

export interface CloudUser {
  uid: string;
  email: string | null;
  displayName: string | null;
}

export interface SupportTicket {
  type: string;
  message: string;
  uid: string | null;
  email: string | null;
  app_version: string;
  platform: string;
  status: "open";
  source: string;
}

export interface IdentityBackend {
  // Calls back with every sign-in state, the current one first.
  onUserChanged(handler: (user: CloudUser | null) => void): () => void;
  signInWithEmail(email: string, password: string): Promise<void>;
  signInWithCustomToken(token: string): Promise<void>;
  signOut(): Promise<void>;
  idToken(): Promise<string | null>;
  // The browser sign-in's handshake document.
  createHandshake(id: string): Promise<void>;
  watchHandshake(id: string, onToken: (token: string) => void, onError: (err: Error) => void): () => void;
  deleteHandshake(id: string): Promise<void>;
  // Support tickets; the server stamps the time.
  addTicket(ticket: SupportTicket): Promise<void>;
}

export interface CloudConfig {
  apiKey: string;
  authDomain: string;
  projectId: string;
  storageBucket?: string;
  messagingSenderId?: string;
  appId: string;
  measurementId?: string;
}

// The configuration the build embeds (VITE_KESTROVA_CLOUD_CONFIG, JSON), or
// null when there is none or it is unreadable.
export function embeddedConfig(text: string | undefined): CloudConfig | null {
  if (!text) return null;
  try {
    const c = JSON.parse(text) as Partial<CloudConfig>;
    return c && c.apiKey && c.authDomain && c.projectId && c.appId ? (c as CloudConfig) : null;
  } catch {
    return null;
  }
}
