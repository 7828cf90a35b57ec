import { memo, useEffect, useRef, useState, type DragEvent } from "react";
import { useNavigateTo } from "../../app/navigation";
import { CheckCircle2, CircleAlert, FileText, FolderOpen, LifeBuoy, Pencil, Trash2, Upload, X } from "lucide-react";
import type { ModelStatus, WorkspaceAccount } from "../../api/types";
import { isInsideShell, openDialog, STATEMENT_FILTER } from "../../lib/shellBridge";
import { useCaseStore, type ImportQueueItem } from "../../store/caseStore";
import { Badge, Button, ChoiceButtons, IconButton, Spinner } from "../../ui";
import { UnreadableStatementFlow } from "../support/UnreadableStatementFlow";
import { ACCOUNT_TYPES, capitalise, type AccountKind } from "./accountForm";
import { isAccountType } from "../../lib/accountType";
import { unverifiedState } from "../../lib/verification";
import { refusalLine } from "../../lib/refusal";
import { refusedId } from "./importQueue";
import { engineNotInstalled, modelPercent, useModelStatus, type ModelStatusHook } from "./useModelStatus";

const NOT_INSTALLED_ALERT =
  "The local AI engine isn't installed yet, so statements can't be analysed. Retrying the download now — you'll be able to import as soon as it finishes.";
const NO_TEXT_LAYER =
  "Document authenticity: no text layer — likely a scan, photo, or forged statement, not an original bank export.";
const HELP_TIP =
  "Can't read this statement? Send us an anonymised copy and we'll add support — usually within 48 hours.";
export const SHELL_DROP_EVENT = "kestrova-drop";
const NO_HELP_CODES = new Set(["NO_TEXT_LAYER", "PASSWORD_REQUIRED", "PASSWORD_INCORRECT", "DUPLICATE"]);

// The hook as it stands once its first status has come.
function settledHook(hook: ModelStatusHook, status: ModelStatus | null): ModelStatusHook {
  return { ...hook, status, isReady: status?.state === "ready", stalled: false };
}

export interface AccountCardProps {
  account: WorkspaceAccount;
  addPaths: (accountId: string, paths: string[]) => void;
  addFiles: (accountId: string, files: File[]) => Promise<void>;
}

export function AccountCard({ account, addPaths, addFiles }: AccountCardProps) {
  const port = useCaseStore((s) => s.sidecarPort);
  const queue = useCaseStore((s) => s.fileQueue);
  const rows = queue.filter((q) => q.accountId === account.id);
  const model = useModelStatus();
  const notInstalled = engineNotInstalled(model);
  const pct = modelPercent(model.status);
  const picker = useRef<HTMLInputElement>(null);
  const zone = useRef<HTMLButtonElement>(null);
  const [editing, setEditing] = useState(false);
  const [dragOver, setDragOver] = useState(false);

  // Imports wait for the local model; a user who tries meanwhile is told why. Before the
  // first status the state is not known yet: the user's action waits for it.
  const allowed = async () => {
    const known = model.status !== null ? model : settledHook(model, await model.firstStatus());
    if (known.isReady) return true;
    if (engineNotInstalled(known)) {
      void model.retry();
      window.alert(NOT_INSTALLED_ALERT);
    } else {
      window.alert(
        `The AI engine is still being set up (${modelPercent(known.status)}% downloaded). Your import will be available as soon as that finishes. This only happens once.`,
      );
    }
    return false;
  };

  const browse = async () => {
    const inside = isInsideShell();
    if (inside && port === null) return;
    if (!(await allowed())) return;
    if (!inside) {
      picker.current?.click();
      return;
    }
    const chosen = await openDialog({ multiple: true, filters: [STATEMENT_FILTER] });
    if (chosen === null) return;
    addPaths(account.id, Array.isArray(chosen) ? chosen : [chosen]);
  };

  // Inside the shell a drop arrives as the shell's file-drop event with real
  // paths (the page handles it); the DOM drop only says where it landed.
  const onDrop = (e: DragEvent) => {
    e.preventDefault();
    setDragOver(false);
    if (isInsideShell()) return;
    // The drop's file list is emptied once the event is over.
    const files = [...e.dataTransfer.files];
    void allowed().then((ok) => (ok ? addFiles(account.id, files) : undefined));
  };

  // The page hands over paths the shell reported for a drop on this card.
  const onShellDrop = useRef<(paths: string[]) => void>(() => {});
  useEffect(() => {
    onShellDrop.current = (paths) => {
      if (port === null) return;
      void allowed().then((ok) => {
        if (ok) addPaths(account.id, paths);
      });
    };
  });
  useEffect(() => {
    const el = zone.current;
    if (!el) return;
    const handler = (e: Event) => onShellDrop.current((e as CustomEvent<string[]>).detail);
    el.addEventListener(SHELL_DROP_EVENT, handler);
    return () => el.removeEventListener(SHELL_DROP_EVENT, handler);
  }, []);

  const parsing = rows.some((q) => q.status === "parsing");
  let zoneTitle: string;
  let zoneText: string;
  if (parsing) {
    zoneTitle = "Processing statements…";
    zoneText = "";
  } else if (notInstalled) {
    zoneTitle = "AI engine not installed";
    zoneText = "Required to analyse statements — click to retry the download.";
  } else if (model.isReady) {
    zoneTitle = "Drop statements here";
    zoneText = "Click to browse PDFs";
  } else {
    zoneTitle = "Setting up AI engine…";
    zoneText = `Imports unlock when the AI engine finishes downloading (${pct}%).`;
  }
  const zoneTip = notInstalled
    ? "The local AI engine isn't installed — Kestrova can't analyse statements without it. Click to retry."
    : model.isReady
      ? undefined
      : `AI engine downloading (${pct}%) — imports will unlock automatically when it finishes.`;

  return (
    <section className="card account-card" data-account-id={account.id} aria-label={`${account.bankName} account`}>
      {editing ? (
        <AccountEditor account={account} onDone={() => setEditing(false)} />
      ) : (
        <header className="account-head">
          <div className="account-id">
            <h3 className="title-sm truncate" title={account.bankName}>
              {account.bankName}
            </h3>
            {account.accountHolder && (
              <span className="small truncate" title={account.accountHolder}>
                {account.accountHolder}
              </span>
            )}
            <span className="small muted mono truncate" title={account.accountNumber || undefined}>
              {account.accountNumber || "No Account Number"}
            </span>
          </div>
          <div className="account-tools">
            <Badge>{capitalise(account.accountType)}</Badge>
            <IconButton label="Edit account" onClick={() => setEditing(true)}>
              <Pencil size={16} />
            </IconButton>
            <IconButton
              label="Delete account"
              variant="danger"
              onClick={() => {
                const ok = window.confirm(
                  `Are you sure you want to delete the ${account.bankName} profile? All associated statements and data will be removed.`,
                );
                if (ok) useCaseStore.getState().removeBankAccount(account.id);
              }}
            >
              <Trash2 size={16} />
            </IconButton>
          </div>
        </header>
      )}

      <button
        ref={zone}
        type="button"
        className={["drop-zone", dragOver ? "drop-zone-over" : "", notInstalled ? "drop-zone-blocked" : ""].join(" ")}
        title={zoneTip}
        data-testid="drop-zone"
        onClick={() => void browse()}
        onDragOver={(e) => {
          e.preventDefault();
          setDragOver(true);
        }}
        onDragLeave={() => setDragOver(false)}
        onDrop={onDrop}
      >
        {parsing ? <Spinner /> : notInstalled ? <CircleAlert size={22} /> : <Upload size={22} />}
        <span className="drop-title">{zoneTitle}</span>
        {zoneText && <span className="small muted">{zoneText}</span>}
      </button>
      <input
        ref={picker}
        type="file"
        accept=".pdf"
        multiple
        hidden
        data-testid="file-input"
        onChange={(e) => {
          const files = [...(e.target.files ?? [])];
          e.target.value = "";
          void addFiles(account.id, files);
        }}
      />

      {rows.length > 0 && (
        <ul className="queue" aria-label={`${account.bankName} statements`}>
          {rows.map((q) => (
            <QueueRow key={q.path} item={q} />
          ))}
        </ul>
      )}
    </section>
  );
}

// A row draws again only when its own entry changed: an import updates the
// queue once per step, and a card may hold many rows.
const QueueRow = memo(function QueueRow({ item }: { item: ImportQueueItem }) {
  const navigate = useNavigateTo();
  const onOpen = () => navigate("/statements");
  const onMap = () => navigate("/map-pdf");
  const store = useCaseStore.getState;
  const [helping, setHelping] = useState(false);
  const remove = async () => {
    if (!item.statement) {
      store().removeQueueItem(item.path);
      // Removing a refused file's row removes it from the case.
      const refused = item.refusedId ?? refusedId(item.accountId, item.name);
      if (store().rejectedDocuments.some((d) => d.id === refused)) store().removeRejectedDocument(refused);
      return;
    }
    if (window.confirm("Permanently delete this statement from the workspace?")) {
      await store().removeStatement(item.statement.id);
    }
  };

  let detail: string | null = null;
  let title = item.name;
  // A statement whose balances do not reconcile says so on its row.
  const unverified = item.status === "done" ? unverifiedState(item.verification) : null;
  if (item.status === "done") detail = `${item.period} · ${item.txnCount} transactions`;
  if (item.status === "error") {
    if (item.manualMappingRequired) {
      title = item.errorCode === "RECONCILIATION_UNVERIFIED" ? "Balances couldn't be verified" : "Needs manual mapping";
      detail = item.errorCode === "RECONCILIATION_UNVERIFIED" ? (item.error ?? "") : null;
    } else if (item.errorCode === "NO_TEXT_LAYER") {
      detail = NO_TEXT_LAYER;
    } else {
      detail = refusalLine(item.errorCode, item.error);
    }
  }
  // A row rebuilt from the case's record has no file to send.
  const offerHelp =
    item.status === "error" &&
    !item.refusedId &&
    (item.manualMappingRequired || (item.errorCode && !NO_HELP_CODES.has(item.errorCode)));

  return (
    <li
      className={`queue-row queue-${item.status}${unverified ? " queue-unverified" : ""}`}
      data-status={item.status}
      data-verified={item.status === "done" ? String(!unverified) : undefined}
    >
      <span className="queue-icon" aria-hidden="true">
        {item.status === "done" && !unverified ? (
          <CheckCircle2 size={18} />
        ) : item.status === "error" || unverified ? (
          <CircleAlert size={18} />
        ) : item.status === "parsing" ? (
          <Spinner size="sm" />
        ) : (
          <FileText size={18} />
        )}
      </span>
      <span className="queue-text">
        {/* A file name is cut with an ellipsis and held whole in its tooltip; a status wraps between words. */}
        {title === item.name ? (
          <span className="queue-name truncate" title={item.name}>
            {title}
          </span>
        ) : (
          <span className="queue-name queue-status">{title}</span>
        )}
        {/* Every row names its file, whatever became of it. */}
        {title !== item.name && (
          <span className="queue-file small mono truncate" title={item.name}>
            {item.name}
          </span>
        )}
        {detail && (
          <span className="queue-detail small">
            {detail}
            {unverified && <span className="queue-state">{` · ${unverified}`}</span>}
          </span>
        )}
      </span>
      <span className="queue-actions">
        {item.status === "error" && item.manualMappingRequired && (
          <Button
            size="sm"
            variant="secondary"
            onClick={() => {
              store().setSelectedFilePath(item.path);
              onMap();
            }}
          >
            MAP
          </Button>
        )}
        {offerHelp && (
          <IconButton label={HELP_TIP} onClick={() => setHelping(true)}>
            <LifeBuoy size={16} />
          </IconButton>
        )}
        {helping && (
          <UnreadableStatementFlow
            file={{ path: item.path, name: item.name, error: item.error, errorCode: item.errorCode }}
            onClose={() => setHelping(false)}
          />
        )}
        {item.status === "done" && item.statement && (
          <IconButton
            label="Open statement"
            onClick={() => {
              store().setStatement(item.statement!, item.verification ?? null);
              onOpen();
            }}
          >
            <FolderOpen size={16} />
          </IconButton>
        )}
        <IconButton label="Delete statement" variant="danger" onClick={() => void remove()}>
          <Trash2 size={16} />
        </IconButton>
        <IconButton label="Remove" onClick={() => void remove()}>
          <X size={16} />
        </IconButton>
      </span>
    </li>
  );
});

function AccountEditor({ account, onDone }: { account: WorkspaceAccount; onDone: () => void }) {
  const [bankName, setBankName] = useState(account.bankName);
  const [number, setNumber] = useState(account.accountNumber);
  const [holder, setHolder] = useState(account.accountHolder);
  const [type, setType] = useState<AccountKind>(isAccountType(account.accountType) ? account.accountType : "personal");
  return (
    <form
      className="stack gap-sm account-editor"
      onSubmit={(e) => {
        e.preventDefault();
        useCaseStore.getState().updateBankAccount(account.id, {
          bankName,
          accountNumber: number.trim(),
          accountType: type,
          accountHolder: holder.trim(),
        });
        onDone();
      }}
    >
      <input className="input" aria-label="Bank name" value={bankName} onChange={(e) => setBankName(e.target.value)} />
      <input
        className="input"
        aria-label="Account Number / IBAN"
        placeholder="Account Number / IBAN"
        value={number}
        onChange={(e) => setNumber(e.target.value)}
      />
      <input
        className="input"
        aria-label="Account holder name"
        placeholder="Account holder name"
        value={holder}
        onChange={(e) => setHolder(e.target.value)}
      />
      <ChoiceButtons
        options={ACCOUNT_TYPES}
        value={type}
        onChange={setType}
        label="Account type"
        format={(t) => t.toUpperCase()}
      />
      <div className="row gap-sm end">
        <Button size="sm" variant="secondary" onClick={onDone}>
          Cancel
        </Button>
        <Button size="sm" type="submit">
          Save
        </Button>
      </div>
    </form>
  );
}
