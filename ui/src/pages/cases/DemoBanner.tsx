import { useState } from "react";
import { CheckCircle2, Download, X } from "lucide-react";
import { openInBrowser } from "../../lib/shellBridge";
import { useCaseStore } from "../../store/caseStore";
import { Button, IconButton } from "../../ui";
import { DEMO_ENTITY_ID } from "./texts";

// Where the demo statements are published; the build may point elsewhere.
const DEMO_FILES_URL: string = import.meta.env.VITE_KESTROVA_DEMO_FILES_URL || "https://kestrova.app/demo/";

const DEMO_FILES: Record<string, string> = {
  "demo-account-joint": "TEST_Joint.pdf",
  "demo-account-mira-holt": "TEST_Mira_Holt.pdf",
  "demo-account-ruben-falk": "TEST_Ruben_Falk.pdf",
};

// Guides the user through importing the demo case's three statements.
export function DemoBanner() {
  const entity = useCaseStore((s) => s.activeEntity);
  const statements = useCaseStore((s) => s.allStatements);
  const [dismissed, setDismissed] = useState(false);
  if (dismissed || !entity || entity.id !== DEMO_ENTITY_ID) return null;
  const loaded = (accountId: string) => statements.some((s) => s.accountId === accountId);
  if (entity.accounts.every((a) => loaded(a.id))) return null;

  return (
    <section className="demo-banner card card-padded" aria-label="Demo case">
      <div className="row between">
        <strong>Welcome to your demo case — finish it in 3 quick imports</strong>
        <IconButton
          label="Hide this banner (it stays hidden until you reload the demo case)"
          onClick={() => setDismissed(true)}
        >
          <X size={16} />
        </IconButton>
      </div>
      <p className="small">
        {
          "We've created the demo entity with three empty accounts (Joint, Mira Holt, Ruben Falk).  Download each statement below from Kestrova's server, then drag-drop the PDF onto its account card.  The drag-drop import flow you're using here is the same one you'll use with your real bank statements — getting familiar with it is part of the demo."
        }
      </p>
      <p className="small muted">
        The very first import on a fresh install can take ~30 seconds while the on-device AI engine warms up. If a row
        doesn't turn green or the numbers look off, just drag the same PDF onto its card again to re-import.
      </p>
      <ul className="demo-rows">
        {entity.accounts.map((a) => {
          const file = DEMO_FILES[a.id];
          return (
            <li key={a.id} className="row between gap-sm">
              <span>
                <strong>{`${a.accountHolder} · ${a.bankName}`}</strong>
                <br />
                {loaded(a.id) ? (
                  <span className="small success-text">
                    <CheckCircle2 size={14} aria-hidden="true" /> Loaded — drag-drop import successful
                  </span>
                ) : (
                  <span className="small muted">{`Download ${file ?? "(unknown)"} · then drop it onto the ${a.accountHolder} account card below`}</span>
                )}
              </span>
              {!loaded(a.id) && file && (
                <Button
                  size="sm"
                  variant="secondary"
                  icon={<Download size={14} />}
                  title={`Open ${file} in your browser to download it`}
                  onClick={() => void openInBrowser(DEMO_FILES_URL + file)}
                >
                  Download
                </Button>
              )}
            </li>
          );
        })}
      </ul>
    </section>
  );
}
