import { useEffect, useState } from "react";
import { useNavigateTo } from "../../app/navigation";
import { Flag, ShieldCheck, UserRound } from "lucide-react";
import { PageHeader } from "../../app/PageHeader";
import { SettingsButton } from "../../app/AnalysisNav";
import { isInsideShell, onFileDrop } from "../../lib/shellBridge";
import { noun } from "../../lib/words";
import { useCaseStore } from "../../store/caseStore";
import { Button, IconButton } from "../../ui";
import { CaseSwitcher } from "../cases/CaseSwitcher";
import { AiContentDialog } from "../support/AiContentDialog";
import { DemoBanner } from "../cases/DemoBanner";
import { AccountCard } from "./AccountCard";
import { SHELL_DROP_EVENT } from "./DropZone";
import { AddAccountTile } from "./AddAccountTile";
import { EngineChip, ModelBanner } from "./ModelBanner";
import { NewCaseForm } from "./NewCaseForm";
import { AccountPrompt } from "./AccountPrompt";
import { PasswordPrompt } from "./PasswordPrompt";
import { mergeIntoCase, readyEntries, saveEntries } from "./saveAndOpen";
import { useImportQueue } from "./useImportQueue";

export default function HomePage() {
  const navigate = useNavigateTo();
  const port = useCaseStore((s) => s.sidecarPort);
  const entity = useCaseStore((s) => s.activeEntity);
  const { passwordRequest, answerPassword, accountQuestion, answerAccount, addPaths, addFiles } = useImportQueue();
  const engineReady = port !== null || !isInsideShell();
  const [reporting, setReporting] = useState(false);

  // Files dropped on the window come from the shell with their paths; the
  // card under the drop point takes them.
  useEffect(() => {
    if (!isInsideShell()) return;
    let unlisten: (() => void) | null = null;
    let live = true;
    onFileDrop((drop) => {
      const card = document.elementFromPoint(drop.x, drop.y)?.closest<HTMLElement>("[data-account-id]");
      card
        ?.querySelector<HTMLElement>("[data-testid=drop-zone]")
        ?.dispatchEvent(new CustomEvent(SHELL_DROP_EVENT, { detail: drop.paths }));
    }).then(
      (u) => (live ? (unlisten = u) : u()),
      (err) => console.warn("Listening for dropped files failed:", err),
    );
    return () => {
      live = false;
      unlisten?.();
    };
  }, []);

  return (
    <div className="page" data-testid="home">
      <PageHeader
        left={null}
        right={
          <>
            <EngineChip serviceReady={engineReady} />
            <IconButton label="Report AI-generated content" onClick={() => setReporting(true)}>
              <Flag size={18} />
              <span className="sr-only">Report AI content</span>
            </IconButton>
            <SettingsButton />
            <IconButton label="My Account" round onClick={() => navigate("/account")}>
              <UserRound size={18} />
            </IconButton>
          </>
        }
        title={
          <span className="row gap-md">
            Kestrova
            <CaseSwitcher />
          </span>
        }
      />
      <ModelBanner />
      <div className="privacy-badge">
        <ShieldCheck size={14} aria-hidden="true" /> Zero-Touch Local Privacy
      </div>
      <main className="page-body">
        {entity ? (
          <>
            <DemoBanner />
            <div className="case-title">
              <h1 className="title-lg truncate" title={entity.holderName}>
                {entity.holderName}
              </h1>
              <p className="muted"> Import statements for this case</p>
            </div>
            <div className="account-grid">
              {entity.accounts.map((a) => (
                <AccountCard key={a.id} account={a} addPaths={addPaths} addFiles={addFiles} />
              ))}
              <AddAccountTile />
            </div>
          </>
        ) : (
          <NewCaseForm />
        )}
      </main>
      {entity && <QueueBar />}
      <PasswordPrompt request={passwordRequest} onAnswer={answerPassword} />
      <AccountPrompt question={accountQuestion} onAnswer={answerAccount} />
      <AiContentDialog open={reporting} onClose={() => setReporting(false)} />
    </div>
  );
}

// The bar under the cards; it alone follows the queue's every step, so an
// import does not draw the whole page again for each file.
function QueueBar() {
  const navigate = useNavigateTo();
  const queue = useCaseStore((s) => s.fileQueue);
  const allStatements = useCaseStore((s) => s.allStatements);
  if (queue.length === 0) return null;
  const ready = readyEntries(queue);
  const doneCount = queue.filter((q) => q.status === "done").length;
  const categorised = allStatements.some((s) => s.transactions.some((t) => t.category));
  const open = async (path: string, save: boolean) => {
    if (ready.length === 0) return;
    if (save) {
      const moved = await saveEntries(ready);
      if (moved) window.alert(moved);
      void useCaseStore.getState().refreshEntitiesList();
    }
    mergeIntoCase(ready);
    navigate(path);
  };

  return (
    <footer className="bottom-bar">
      <span>
        <strong>{doneCount}</strong> {noun(doneCount, "statement")} ready to analyse
      </span>
      <div className="row gap-sm">
        {categorised && (
          <Button variant="secondary" disabled={ready.length === 0} onClick={() => void open("/report", false)}>
            View Reports
          </Button>
        )}
        <Button variant="secondary" disabled={ready.length === 0} onClick={() => void open("/statements", false)}>
          View Only
        </Button>
        <Button disabled={ready.length === 0} onClick={() => void open("/statements", true)}>
          Save & View{" "}
        </Button>
      </div>
    </footer>
  );
}
