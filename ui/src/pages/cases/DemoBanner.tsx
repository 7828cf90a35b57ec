import { useState } from "react";
import { CheckCircle2, Download, X } from "lucide-react";
import { saveDemoStatement } from "../../api/exports";
import { useCaseStore } from "../../store/caseStore";
import { Button, IconButton } from "../../ui";
import { chooseSavePath, PDF_FILTER } from "../export/savePath";
import { DEMO_ENTITY_ID, errorText } from "./texts";

const DEMO_FILES: Record<string, string> = {
  "demo-account-joint": "TEST_Joint.pdf",
  "demo-account-mira-holt": "TEST_Mira_Holt.pdf",
  "demo-account-ruben-falk": "TEST_Ruben_Falk.pdf",
};

// What became of a statement's copy the user asked for.
type Copy = { state: "saving" } | { state: "saved"; path: string } | { state: "failed"; error: string };

// The statements ship with the service: "Download" writes a copy of one where
// the user chooses, for the user to drop onto its card.
function useDemoCopies() {
  const [copies, setCopies] = useState<Record<string, Copy>>({});
  const download = async (file: string) => {
    const path = await chooseSavePath(file, PDF_FILTER);
    if (!path) return;
    const set = (c: Copy) => setCopies((all) => ({ ...all, [file]: c }));
    set({ state: "saving" });
    try {
      const reply = await saveDemoStatement(file, path);
      set(reply.success ? { state: "saved", path: reply.path } : { state: "failed", error: reply.error });
    } catch (err) {
      set({ state: "failed", error: errorText(err, "Unknown error") });
    }
  };
  return { copies, download };
}

function rowLine(file: string | undefined, holder: string, copy: Copy | undefined) {
  if (copy?.state === "saved") {
    return (
      <span className="small muted">{`Saved to ${copy.path} · now drop it onto the ${holder} account card below`}</span>
    );
  }
  if (copy?.state === "failed")
    return <span className="small danger-text">{`Couldn't save ${file}: ${copy.error}`}</span>;
  return (
    <span className="small muted">{`Download ${file ?? "(unknown)"} · then drop it onto the ${holder} account card below`}</span>
  );
}

// Guides the user through importing the demo case's three statements.
export function DemoBanner() {
  const entity = useCaseStore((s) => s.activeEntity);
  const statements = useCaseStore((s) => s.allStatements);
  const [dismissed, setDismissed] = useState(false);
  const { copies, download } = useDemoCopies();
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
          "We've created the demo entity with three empty accounts (Joint, Mira Holt, Ruben Falk).  Download each statement below (they ship with Kestrova), then drag-drop the PDF onto its account card.  The drag-drop import flow you're using here is the same one you'll use with your real bank statements — getting familiar with it is part of the demo."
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
                  rowLine(file, a.accountHolder, file ? copies[file] : undefined)
                )}
              </span>
              {!loaded(a.id) && file && (
                <Button
                  size="sm"
                  variant="secondary"
                  icon={<Download size={14} />}
                  title={`Save a copy of ${file}, shipped with Kestrova`}
                  disabled={copies[file]?.state === "saving"}
                  onClick={() => void download(file)}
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
