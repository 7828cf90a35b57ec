import { useDeferredValue, useState } from "react";
import type { WorkspaceAccount } from "../../api/types";
import { useCaseStore } from "../../store/caseStore";
import { AccountEditor } from "./AccountEditor";
import { AccountHead } from "./AccountHead";
import { DropZone } from "./DropZone";
import { QueueRow } from "./QueueRow";

// A card of years of statements draws its first rows with the page and the others in a drawing
// that follows, in slices between the window's other work: 480 rows in one drawing kept the
// window busy for a quarter of a second.
const FIRST_ROWS = 12;

export interface AccountCardProps {
  account: WorkspaceAccount;
  addPaths: (accountId: string, paths: string[]) => void;
  addFiles: (accountId: string, files: File[]) => Promise<void>;
}

// One account of the case: its head (or its editor), the zone its statements are dropped on,
// and a row for each of its files.
export function AccountCard({ account, addPaths, addFiles }: AccountCardProps) {
  const queue = useCaseStore((s) => s.fileQueue);
  const rows = queue.filter((q) => q.accountId === account.id);
  const [editing, setEditing] = useState(false);
  const parsing = rows.some((q) => q.status === "parsing");
  const allRows = useDeferredValue(true, false);
  const shown = allRows ? rows : rows.slice(0, FIRST_ROWS);

  return (
    <section className="card account-card" data-account-id={account.id} aria-label={`${account.bankName} account`}>
      {editing ? (
        <AccountEditor account={account} onDone={() => setEditing(false)} />
      ) : (
        <AccountHead account={account} onEdit={() => setEditing(true)} />
      )}

      <DropZone account={account} parsing={parsing} addPaths={addPaths} addFiles={addFiles} />

      {rows.length > 0 && (
        <ul className="queue" aria-label={`${account.bankName} statements`}>
          {shown.map((q) => (
            <QueueRow key={q.path} item={q} />
          ))}
        </ul>
      )}
    </section>
  );
}
