import { useState } from "react";
import type { Statement, WorkspaceEntity } from "../../api/types";
import { useCaseStore } from "../../store/caseStore";
import { Button } from "../../ui";

// The accounts whose statements carry the case name as their holder because
// no holder was given: detection then looks for the case name's surname.
export function caseNameHolders(entity: WorkspaceEntity | null, statements: Statement[]): string[] {
  if (!entity) return [];
  const name = entity.holderName.trim();
  const ids = new Set<string>();
  for (const s of statements) {
    const account = entity.accounts.find((a) => a.id === s.accountId);
    if (!account) continue;
    const given = account.accountHolder.trim();
    if ((given === "" || given === name) && (s.account_holder ?? "").trim() === name) ids.add(account.id);
  }
  return [...ids];
}

// Says that detection used the case name, and asks for the holder's name,
// which undisclosed accounts and family transfers are found by.
export function HolderNotice({ onRescan }: { onRescan: () => void }) {
  const entity = useCaseStore((s) => s.activeEntity);
  const statements = useCaseStore((s) => s.allStatements);
  const [name, setName] = useState("");
  const accounts = caseNameHolders(entity, statements);
  if (!entity || accounts.length === 0) return null;
  const apply = () => {
    const holder = name.trim();
    if (!holder) return;
    for (const id of accounts) useCaseStore.getState().updateBankAccount(id, { accountHolder: holder });
    setName("");
    onRescan();
  };
  return (
    <form
      className="missing-box missing-box-warning stack gap-sm"
      data-testid="holder-notice"
      onSubmit={(e) => {
        e.preventDefault();
        apply();
      }}
    >
      <strong>Detection used the case name “{entity.holderName}” as the account holder</strong>
      <p className="small">
        No account holder was given for {accounts.length === 1 ? "one account" : `${accounts.length} accounts`}, so the
        case name stood in for it. Undisclosed accounts and family transfers are found by the holder&apos;s name: enter
        the name on the statements to search for it.
      </p>
      <div className="row gap-sm">
        <input
          className="input grow"
          aria-label="Account holder's name"
          placeholder="e.g. Ottmar Falk"
          value={name}
          onChange={(e) => setName(e.target.value)}
        />
        <Button type="submit" size="sm" disabled={name.trim() === ""}>
          Use this name and re-scan
        </Button>
      </div>
    </form>
  );
}
