import { useEffect, useState } from "react";
import { ArrowLeft, Settings } from "lucide-react";
import { useNavigateTo } from "../../app/navigation";
import { PageHeader } from "../../app/PageHeader";
import { useIdentity } from "../../identity/IdentityProvider";
import { Button, Card, IconButton } from "../../ui";
import "./account.css";

export default function AccountPage() {
  const { user, logout } = useIdentity();
  const navigate = useNavigateTo();
  const [leaving, setLeaving] = useState(false);

  useEffect(() => {
    if (!user && !leaving) navigate("/login", { replace: true });
  }, [user, leaving, navigate]);

  if (!user) return null;

  const signOut = async () => {
    if (!window.confirm("Sign out of Kestrova? Your locally-stored case data stays on this device.")) return;
    setLeaving(true);
    await logout();
    navigate("/login", { replace: true });
  };

  return (
    <div className="page" data-testid="account-page">
      <PageHeader
        title="My Account"
        left={
          <IconButton label="Back" onClick={() => navigate(-1)}>
            <ArrowLeft size={18} />
          </IconButton>
        }
        right={
          <IconButton
            label="Settings"
            title="Forensic rules + app preferences"
            round
            onClick={() => navigate("/settings")}
          >
            <Settings size={18} />
          </IconButton>
        }
      />
      <main className="page-body">
        <Card className="account-card-user">
          <span className="account-avatar" aria-hidden="true">
            {(user.email?.[0] ?? "?").toUpperCase()}
          </span>
          <div className="grow">
            <strong>{user.displayName || user.email || "Signed-in user"}</strong>
            {user.email && <div className="muted small">{user.email}</div>}
          </div>
          <Button variant="secondary" loading={leaving} onClick={() => void signOut()}>
            {leaving ? "Signing out…" : "Sign out"}
          </Button>
        </Card>
      </main>
    </div>
  );
}
