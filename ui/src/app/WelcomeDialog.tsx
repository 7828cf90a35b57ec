import { useState } from "react";
import { FileCheck2, Scale, ShieldCheck, X } from "lucide-react";
import { openInBrowser } from "../lib/shellBridge";
import { Button, Dialog, IconButton, Logo } from "../ui";
import { PRODUCT_SITE_URL } from "./config";

export const ONBOARDING_KEY = "kestrova.onboarding_seen_v1";

function seenBefore(): boolean {
  try {
    return window.localStorage.getItem(ONBOARDING_KEY) !== null;
  } catch {
    return true; // storage we cannot read shows nothing
  }
}

const FEATURES = [
  {
    icon: <ShieldCheck size={20} />,
    lead: "Zero data leaves your device.",
    text: " Statements are parsed locally — no cloud uploads.",
  },
  {
    icon: <FileCheck2 size={20} />,
    lead: "Verifies every balance.",
    text: " Catches missing pages, doctored totals, hidden accounts.",
  },
  { icon: <Scale size={20} />, lead: "Court-ready reports.", text: " Export to Excel or PDF for legal proceedings." },
];

// Shown once per installation, on the first start.
export function WelcomeDialog() {
  const [open, setOpen] = useState(() => !seenBefore());
  const close = () => {
    try {
      window.localStorage.setItem(ONBOARDING_KEY, String(Date.now()));
    } catch {
      // it shows again next time
    }
    setOpen(false);
  };
  return (
    <Dialog
      open={open}
      title="Kestrova"
      onClose={close}
      header={
        <div className="welcome-header">
          <Logo size={36} />
          <span className="welcome-name">Kestrova</span>
          <IconButton label="Close" className="welcome-close" onClick={close}>
            <X size={18} />
          </IconButton>
        </div>
      }
      footer={
        <>
          <Button variant="ghost" onClick={() => void openInBrowser(PRODUCT_SITE_URL)}>
            Learn more
          </Button>
          <Button onClick={close}>Get started →</Button>
        </>
      }
    >
      <ul className="welcome-features">
        {FEATURES.map((f) => (
          <li key={f.lead}>
            <span className="welcome-icon">{f.icon}</span>
            <span>
              <strong>{f.lead}</strong>
              {f.text}
            </span>
          </li>
        ))}
      </ul>
    </Dialog>
  );
}
