import { useEffect, useState, type FormEvent } from "react";
import { X } from "lucide-react";
import { useLocation } from "react-router";
import { useNavigateTo } from "../../app/navigation";
import { NOT_AVAILABLE, useIdentity } from "../../identity/IdentityProvider";
import { Alert, Button, Field, IconButton, Logo } from "../../ui";
import "./account.css";

export default function LoginPage() {
  const { user, available, loginWithEmail, loginWithGoogle } = useIdentity();
  const navigate = useNavigateTo();
  const location = useLocation();
  const from = (location.state as { from?: string } | null)?.from ?? "/";
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState<"email" | "google" | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (user) navigate(from, { replace: true });
  }, [user, from, navigate]);

  const signIn = async (e: FormEvent) => {
    e.preventDefault();
    if (!email || !password) return;
    setBusy("email");
    setError(null);
    try {
      await loginWithEmail(email, password);
    } catch (err) {
      setError((err instanceof Error && err.message) || "Invalid email or password");
    } finally {
      setBusy(null);
    }
  };

  const google = async () => {
    setBusy("google");
    setError(null);
    try {
      await loginWithGoogle();
    } catch (err) {
      setError((err instanceof Error && err.message) || "Google sign-in failed. Try again.");
    } finally {
      setBusy(null);
    }
  };

  return (
    <div className="login-page" data-testid="login-page">
      <div className="card card-padded login-card">
        <IconButton
          className="login-close"
          label="Close login"
          title="Close login and continue without signing in"
          onClick={() => navigate("/")}
        >
          <X size={18} />
        </IconButton>
        <div className="login-brand">
          <Logo size={44} />
          <h1 className="title-lg">Kestrova</h1>
          <p className="muted">Secure local financial intelligence hub.</p>
        </div>
        {!available && <Alert variant="info">{NOT_AVAILABLE}</Alert>}
        {error && <Alert variant="error">{error}</Alert>}
        <form className="stack gap-md" onSubmit={(e) => void signIn(e)}>
          <Field
            label="Email Address"
            type="email"
            placeholder="name@example.com"
            required
            value={email}
            onChange={(e) => setEmail(e.target.value)}
          />
          <Field
            label="Password"
            type="password"
            placeholder="••••••••"
            required
            value={password}
            onChange={(e) => setPassword(e.target.value)}
          />
          <Button type="submit" loading={busy === "email"} disabled={busy !== null || !available}>
            Sign In
          </Button>
        </form>
        <div className="login-or">
          <span>Or</span>
        </div>
        <Button
          variant="secondary"
          loading={busy === "google"}
          disabled={busy !== null || !available}
          onClick={() => void google()}
        >
          {busy === "google" ? "Waiting for browser sign-in…" : "Sign in with Google"}
        </Button>
        <p className="login-foot small muted">Secure Handshake · AES-256 Encrypted Local Bridge</p>
      </div>
    </div>
  );
}
