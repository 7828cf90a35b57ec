import { useState } from "react";
import type { Statement, WorkspaceEntity } from "../../api/types";
import { useCaseStore } from "../../store/caseStore";
import { Button } from "../../ui";

// The accounts without a holder of their own whose statements print none, or
// carry the case name that earlier versions stamped in its place: detection
// then has no holder's name, or looks for the case name's surname.
export function caseNameHolders(entity: WorkspaceEntity | null, statements: Statement[]): string[] {
  return [...new Set(holderless(entity, statements).map((s) => s.accountId!))];
}

function holderless(entity: WorkspaceEntity | null, statements: Statement[]): Statement[] {
  if (!entity) return [];
  const name = entity.holderName.trim();
  return statements.filter((s) => {
    const account = entity.accounts.find((a) => a.id === s.accountId);
    if (!account) return false;
    const given = account.accountHolder.trim();
    const printed = (s.account_holder ?? "").trim();
    return (given === "" || given === name) && (printed === "" || printed === name);
  });
}

// Says that detection used the case name, and asks for the holder's name,
// which undisclosed accounts and family transfers are found by.
export function HolderNotice({ onRescan }: { onRescan: () => void }) {
  const entity = useCaseStore((s) => s.activeEntity);
  const statements = useCaseStore((s) => s.allStatements);
  const [name, setName] = useState("");
  const accounts = caseNameHolders(entity, statements);
  if (!entity || accounts.length === 0) return null;
  const usedCaseName = holderless(entity, statements).some((s) => (s.account_holder ?? "").trim() !== "");
  const these = accounts.length === 1 ? "one account" : `${accounts.length} accounts`;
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
      <strong>
        {usedCaseName
          ? `Detection used the case name “${entity.holderName}” as the account holder`
          : "Detection had no account holder's name"}
      </strong>
      <p className="small">
        {usedCaseName
          ? `No account holder was given for ${these}, so the case name stood in for it.`
          : `No account holder was given for ${these}, and ${accounts.length === 1 ? "its" : "their"} statements print none.`}{" "}
        Undisclosed accounts and family transfers are found by the holder&apos;s name: enter the name on the statements
        to search for it.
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
