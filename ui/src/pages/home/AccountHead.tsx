import { Pencil, Trash2 } from "lucide-react";
import type { WorkspaceAccount } from "../../api/types";
import { useCaseStore } from "../../store/caseStore";
import { Badge, IconButton } from "../../ui";
import { capitalise } from "./accountForm";

// The card's head: the account as the case holds it, with its edit and delete buttons.
export function AccountHead({ account, onEdit }: { account: WorkspaceAccount; onEdit: () => void }) {
  return (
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
        <IconButton label="Edit account" onClick={onEdit}>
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
  );
}
