// The real identity backend over the cloud client library. It is loaded only
// when the build embeds a configuration, in a chunk of its own.
import { initializeApp } from "firebase/app";
import { getAuth, onAuthStateChanged, signInWithCustomToken, signInWithEmailAndPassword, signOut } from "firebase/auth";
import {
  addDoc,
  collection,
  deleteDoc,
  doc,
  getFirestore,
  onSnapshot,
  serverTimestamp,
  setDoc,
} from "firebase/firestore";
import type { CloudConfig, IdentityBackend } from "./backend";

export function firebaseBackend(config: CloudConfig): IdentityBackend {
  const app = initializeApp(config);
  const auth = getAuth(app);
  const db = getFirestore(app);
  const session = (id: string) => doc(db, "desktop_auth_sessions", id);
  return {
    onUserChanged: (handler) =>
      onAuthStateChanged(auth, (u) =>
        handler(u ? { uid: u.uid, email: u.email ?? null, displayName: u.displayName ?? null } : null),
      ),
    signInWithEmail: async (email, password) => {
      await signInWithEmailAndPassword(auth, email, password);
    },
    signInWithCustomToken: async (token) => {
      await signInWithCustomToken(auth, token);
    },
    signOut: () => signOut(auth),
    idToken: async () => (auth.currentUser ? auth.currentUser.getIdToken() : null),
    createHandshake: (id) => setDoc(session(id), { status: "pending", created_at: serverTimestamp() }),
    watchHandshake: (id, onToken, onError) =>
      onSnapshot(
        session(id),
        (snap) => {
          const data = snap.data();
          if (data?.status === "completed" && typeof data.custom_token === "string") onToken(data.custom_token);
        },
        (err) => onError(err),
      ),
    deleteHandshake: (id) => deleteDoc(session(id)),
    addTicket: async (ticket) => {
      await addDoc(collection(db, "support_tickets"), { ...ticket, created_at: serverTimestamp() });
    },
  };
}
