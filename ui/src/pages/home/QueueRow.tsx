import { memo, useState } from "react";
import { CheckCircle2, CircleAlert, FileText, FolderOpen, LifeBuoy, Trash2, X } from "lucide-react";
import { useNavigateTo } from "../../app/navigation";
import { refusalLine } from "../../lib/refusal";
import { unverifiedState } from "../../lib/verification";
import { useCaseStore, type ImportQueueItem } from "../../store/caseStore";
import { Button, IconButton, Spinner } from "../../ui";
import { UnreadableStatementFlow } from "../support/UnreadableStatementFlow";
import { refusedId } from "./importQueue";

const NO_TEXT_LAYER =
  "Document authenticity: no text layer — likely a scan, photo, or forged statement, not an original bank export.";
const HELP_TIP =
  "Can't read this statement? Send us an anonymised copy and we'll add support — usually within 48 hours.";
const NO_HELP_CODES = new Set(["NO_TEXT_LAYER", "PASSWORD_REQUIRED", "PASSWORD_INCORRECT", "DUPLICATE"]);

interface RowWording {
  title: string;
  detail: string | null;
  // Set when a read statement's balances do not reconcile.
  unverified: string | null;
}

// What a row says of its entry: the file's name or what became of it, and a line of detail.
function rowWording(item: ImportQueueItem): RowWording {
  // A statement whose balances do not reconcile says so on its row.
  const unverified = item.status === "done" ? unverifiedState(item.verification) : null;
  if (item.status === "done")
    return { title: item.name, detail: `${item.period} · ${item.txnCount} transactions`, unverified };
  if (item.status !== "error") return { title: item.name, detail: null, unverified };
  if (item.manualMappingRequired) {
    const unreconciled = item.errorCode === "RECONCILIATION_UNVERIFIED";
    return {
      title: unreconciled ? "Balances couldn't be verified" : "Needs manual mapping",
      detail: unreconciled ? (item.error ?? "") : null,
      unverified,
    };
  }
  const detail = item.errorCode === "NO_TEXT_LAYER" ? NO_TEXT_LAYER : refusalLine(item.errorCode, item.error);
  return { title: item.name, detail, unverified };
}

// A row rebuilt from the case's record has no file to send.
function offersHelp(item: ImportQueueItem): boolean {
  return (
    item.status === "error" &&
    !item.refusedId &&
    Boolean(item.manualMappingRequired || (item.errorCode && !NO_HELP_CODES.has(item.errorCode)))
  );
}

function QueueIcon({ status, unverified }: { status: ImportQueueItem["status"]; unverified: string | null }) {
  return (
    <span className="queue-icon" aria-hidden="true">
      {status === "done" && !unverified ? (
        <CheckCircle2 size={18} />
      ) : status === "error" || unverified ? (
        <CircleAlert size={18} />
      ) : status === "parsing" ? (
        <Spinner size="sm" />
      ) : (
        <FileText size={18} />
      )}
    </span>
  );
}

function QueueText({ name, wording }: { name: string; wording: RowWording }) {
  const { title, detail, unverified } = wording;
  return (
    <span className="queue-text">
      {/* A file name is cut with an ellipsis and held whole in its tooltip; a status wraps between words. */}
      {title === name ? (
        <span className="queue-name truncate" title={name}>
          {title}
        </span>
      ) : (
        <span className="queue-name queue-status">{title}</span>
      )}
      {/* Every row names its file, whatever became of it. */}
      {title !== name && (
        <span className="queue-file small mono truncate" title={name}>
          {name}
        </span>
      )}
      {detail && (
        <span className="queue-detail small">
          {detail}
          {unverified && <span className="queue-state">{` · ${unverified}`}</span>}
        </span>
      )}
    </span>
  );
}

function QueueActions({ item }: { item: ImportQueueItem }) {
  const navigate = useNavigateTo();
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
  return (
    <span className="queue-actions">
      {item.status === "error" && item.manualMappingRequired && (
        <Button
          size="sm"
          variant="secondary"
          onClick={() => {
            store().setSelectedFilePath(item.path);
            navigate("/map-pdf");
          }}
        >
          MAP
        </Button>
      )}
      {offersHelp(item) && (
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
            navigate("/statements");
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
  );
}

// A row draws again only when its own entry changed: an import updates the
// queue once per step, and a card may hold many rows.
export const QueueRow = memo(function QueueRow({ item }: { item: ImportQueueItem }) {
  const wording = rowWording(item);
  return (
    <li
      className={`queue-row queue-${item.status}${wording.unverified ? " queue-unverified" : ""}`}
      data-status={item.status}
      data-verified={item.status === "done" ? String(!wording.unverified) : undefined}
    >
      <QueueIcon status={item.status} unverified={wording.unverified} />
      <QueueText name={item.name} wording={wording} />
      <QueueActions item={item} />
    </li>
  );
});
