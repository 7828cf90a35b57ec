// A scripted identity backend for tests: users sign in by e-mail with any
// password but "wrong", handshakes complete when the test says so, and
// tickets are kept. Builds made for browser tests (VITE_KESTROVA_IDENTITY=
// fake) expose it on the window so a test can drive it.
/* eslint-disable @typescript-eslint/require-await -- the fake keeps the cloud
   backend's async contract, so a throw in it arrives as a rejection, as there */
import type { CloudUser, IdentityBackend, SupportTicket } from "./backend";

export class FakeIdentityBackend implements IdentityBackend {
  user: CloudUser | null = null;
  tickets: SupportTicket[] = [];
  handshakes = new Map<string, { status: string; token?: string }>();
  offline = false;
  private handlers = new Set<(u: CloudUser | null) => void>();
  private watchers = new Map<string, (token: string) => void>();

  private emit(): void {
    for (const h of [...this.handlers]) h(this.user);
  }

  // An offline cloud never answers: writes hang as the real client's do.
  private reach<T>(value: T): Promise<T> {
    return this.offline ? new Promise<T>(() => {}) : Promise.resolve(value);
  }

  onUserChanged(handler: (u: CloudUser | null) => void): () => void {
    this.handlers.add(handler);
    queueMicrotask(() => handler(this.user));
    return () => this.handlers.delete(handler);
  }

  async signInWithEmail(email: string, password: string): Promise<void> {
    await this.reach(null);
    if (password === "wrong") throw new Error("Invalid email or password");
    this.signIn({ uid: `uid-${email.split("@")[0]}`, email, displayName: null });
  }

  async signInWithCustomToken(token: string): Promise<void> {
    this.signIn({
      uid: token.replace(/^token-/, ""),
      email: `${token.replace(/^token-/, "")}@example.com`,
      displayName: null,
    });
  }

  signIn(user: CloudUser): void {
    this.user = user;
    this.emit();
  }

  async signOut(): Promise<void> {
    this.user = null;
    this.emit();
  }

  async idToken(): Promise<string | null> {
    return this.user ? `id-token-${this.user.uid}` : null;
  }

  async createHandshake(id: string): Promise<void> {
    await this.reach(null);
    this.handshakes.set(id, { status: "pending" });
  }

  watchHandshake(id: string, onToken: (token: string) => void): () => void {
    this.watchers.set(id, onToken);
    return () => this.watchers.delete(id);
  }

  // What the sign-in web page does once the user has signed in there.
  completeHandshake(id: string, token: string): void {
    this.handshakes.set(id, { status: "completed", token });
    this.watchers.get(id)?.(token);
  }

  async deleteHandshake(id: string): Promise<void> {
    this.handshakes.delete(id);
  }

  async addTicket(ticket: SupportTicket): Promise<void> {
    await this.reach(null);
    this.tickets.push(ticket);
  }
}

declare global {
  interface Window {
    __identityFake?: FakeIdentityBackend;
  }
}
